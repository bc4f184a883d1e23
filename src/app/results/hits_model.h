#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/app_facts.h"
#include "app/results/prepared_rows.h"
#include "core/scan/hit.h"

namespace velkin::app {

class Worker;

// The results list `hits`, one row per Hit, owned by the UI thread. Row i always shows element
// i; rows stay in the order the scans delivered them (a view sorts through a proxy). The tick
// box is Qt::CheckStateRole; the delegate reads the row's texts through the roles below.
//
// Every row carries an id of its own, never reused, so that work done elsewhere on a copy of
// the paths (the background pass) can name rows without caring how the list changed meanwhile.
class HitsModel : public QAbstractListModel {
    Q_OBJECT

public:
    using RowId = uint64_t;

    enum Role {
        KindTextRole = Qt::UserRole + 1,  // "Cache (User)", or the kind alone
        SizeTextRole,                     // formatBytes of the size measured by the scan
        NameRole,                         // last element of the path, never shortened
        PathRole,                         // the full path
        DisplayPathRole,                  // the path with ~ for the home; the view elides it
        AppRole,                          // index of the app the row was found for
        AppNameRole,                      // that app's name, as its bundle is named
        NoteRole,  // for a removed app's rows: why it is listed, shortly; else empty
    };

    // What the line below the list says: "12 of 15 selected, 1.2 GB".
    struct Totals {
        int64_t rows = 0;
        int64_t ticked = 0;
        // Of the ticked items, each path counted once: an item listed for two bundles is one
        // item on disk.
        int64_t tickedBytes = 0;

        friend bool operator==(const Totals&, const Totals&) = default;
    };

    explicit HitsModel(QObject* parent = nullptr);
    // Waits a little at most for rows still being freed (Worker::kJoinLimit).
    ~HitsModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const std::vector<Hit>& hits() const { return hits_; }
    RowId idAt(size_t row) const { return ids_[row]; }
    int appOf(size_t row) const { return appOf_[row]; }
    Totals totals() const { return totals_; }

    // The dropped apps the rows were found for, by bundle path, in the order they came; an
    // app stays known when its rows go. Index 0 is there from the start, for rows given
    // without an app.
    int addApp(const std::string& appPath);
    int findApp(const std::string& appPath) const;
    const std::string& appPath(int app) const;
    int appCount() const { return static_cast<int>(apps_.size()); }
    // An app's rows now: how many, how many ticked, and their size.
    struct AppTotals {
        int64_t rows = 0;
        int64_t ticked = 0;
        int64_t bytes = 0;
    };
    AppTotals appTotals(int app) const;
    // Ticked, not ticked, or partly.
    Qt::CheckState appCheckState(int app) const;
    // Name, version and icon, read on a worker; a warning such as "Running" for its header.
    void setAppFacts(int app, AppFacts facts);
    const AppFacts& appFacts(int app) const;
    void setAppWarning(int app, const QString& warning);
    QString appWarning(int app) const;
    // Ticks or unticks every row of the app. Does nothing while locked.
    void setAppSelected(int app, bool selected);

    // The app's new finds in place of its old rows, where those stood (at the end when it had
    // none): an app scanned again is never listed twice. Rows prepared on a worker cost the UI
    // thread no work per row; when the app's rows are all the list's, many of them, the list is
    // reset with the new ones and the old ones are freed on a worker (and the memory given back
    // to the system, on Linux), so a large list dropped again never stalls the window.
    void replaceAppHits(int app, PreparedRows rows);
    void replaceAppHits(int app, std::vector<Hit> hits);
    // Ticks (or unticks) every element. Does nothing while locked.
    void setAllSelected(bool selected);
    // The same for the given rows only.
    void setRowsSelected(const std::vector<size_t>& rows, bool selected);
    // Why the row is listed, as its tooltip tells it; allowed while locked.
    void setReason(size_t row, std::string reason);
    // Keeps the elements whose flag in `keep` (one per row) is set, in order, and returns how
    // many went. Rows leave in runs, so the view keeps its place.
    size_t keepRows(const std::vector<char>& keep);
    // Removes the rows with these ids, wherever they are now; unknown ids are ignored.
    size_t removeIds(const std::vector<RowId>& ids);

    // While locked (a move is running) no tick can change: the boxes are not checkable.
    void setLocked(bool locked);
    bool locked() const { return locked_; }

signals:
    // Ticks changed, or rows came or went.
    void totalsChanged();
    // For observers that mirror the rows by id: every row that comes or goes is told here, in
    // addition to Qt's own signals.
    // The rows' ids run from idAt(first) up by one; `paths` holds their paths.
    void rowsAdded(size_t first, size_t count,
                   const std::shared_ptr<const velkin::app::RowPaths>& paths);
    void rowsLeaving(const std::vector<velkin::app::HitsModel::RowId>& ids);
    // An app's facts or warning changed.
    void appChanged(int app);

private:
    void insertAt(size_t at, PreparedRows rows, int app);
    // replaceAppHits when the app's rows are every row.
    void replaceAll(int app, PreparedRows rows);
    void untrack(size_t row);
    void setTicked(size_t row, bool selected);

    std::vector<Hit> hits_;
    std::vector<RowId> ids_;
    std::vector<PathGroup*> groups_;  // per row: the rows listing the same path
    std::vector<int> appOf_;      // per row: index into apps_
    struct App {
        std::string path;
        AppFacts facts;
        QString warning;
        AppTotals totals;
    };
    App& appAt(int app);
    const App& appAt(int app) const;

    std::vector<App> apps_{App{}};
    std::string home_;            // shown as ~ in paths
    std::unordered_map<uint64_t, PathGroup> byPath_;  // by pathKey
    Totals totals_;
    RowId nextId_ = 1;
    bool locked_ = false;
    std::vector<std::unique_ptr<Worker>> freeing_;  // old rows being freed, memory given back
    QTimer* trim_ = nullptr;
};

// The kind column, as the core words it.
QString kindLabel(const Hit& hit);
// The home folder as paths begin with it (HOME, cleaned), or empty where there is none.
std::string homeFolder();
// `path` with `home` (no trailing slash) shown as ~.
QString tildePath(const std::string& path, const std::string& home);
// The name of an app as Finder shows its bundle: the file name without ".app".
QString appDisplayName(const std::string& appPath);

}  // namespace velkin::app
