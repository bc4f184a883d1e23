#pragma once

#include <QAbstractListModel>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/scan/hit.h"

namespace velkin::app {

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
        DisplayPathRole,                  // the path shortened in the middle to 60 characters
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

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const std::vector<Hit>& hits() const { return hits_; }
    RowId idAt(size_t row) const { return ids_[row]; }
    Totals totals() const { return totals_; }

    // Replaces the whole list.
    void setHits(std::vector<Hit> hits);
    // Adds rows at the end, ticked as they come.
    void appendHits(std::vector<Hit> hits);
    // Ticks (or unticks) every element. Does nothing while locked.
    void setAllSelected(bool selected);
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
    void cleared();
    void rowsAdded(size_t first, size_t count);
    void rowsLeaving(const std::vector<velkin::app::HitsModel::RowId>& ids);

private:
    struct Group {
        int64_t sizeBytes = 0;
        int rows = 0;
        int ticked = 0;
    };

    void track(size_t first);
    void untrack(size_t row);
    void setTicked(size_t row, bool selected);

    std::vector<Hit> hits_;
    std::vector<RowId> ids_;
    std::vector<Group*> groups_;  // per row: the rows listing the same path
    std::unordered_map<std::string, Group> byPath_;
    Totals totals_;
    RowId nextId_ = 1;
    bool locked_ = false;
};

// The kind column, as the core words it.
QString kindLabel(const Hit& hit);

}  // namespace velkin::app
