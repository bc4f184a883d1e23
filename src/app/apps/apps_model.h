#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/scan/app_catalog.h"

namespace velkin::app {

// An AppRow's size until it is measured, and when it could not be.
inline constexpr int64_t kMeasuring = -1;
inline constexpr int64_t kUnmeasured = -2;

// One installed app as the apps view lists it.
struct AppRow {
    CatalogApp app;
    QImage icon{};  // read on the worker; made a pixmap on the UI thread, then let go
    int64_t bytes = kMeasuring;  // the bundle's size once measured
    QString warning{};          // why it should not be removed now: it runs, macOS keeps it
};

// The installed apps, one row each, in the order they were listed: name (with the icon),
// version, size, where it came from, last opened. Rows arrive in batches from the catalogue's
// worker and their sizes and dates later, each batch one change of the model, so that filling
// in 300 sizes costs the UI thread a few signals.
class AppsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Name, Version, Size, Source, LastOpenedColumn, ColumnCount };
    enum Role {
        SortRole = Qt::UserRole + 1,  // what a column sorts by: name folded, bytes, time
        SearchRole,                   // the name and the identifier, for the search field
        PathRole,
        IdentifierRole,
    };

    explicit AppsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Empties the list for a new listing.
    void clear();
    void addRows(std::vector<AppRow> rows);
    // By row number, as the rows were added.
    void setSizes(const std::vector<std::pair<int, int64_t>>& sizes);
    void setLastOpened(const std::vector<std::pair<int, LastOpened>>& when);
    void setWarnings(const std::vector<std::pair<int, QString>>& warnings);

    const AppRow& row(int row) const { return rows_[static_cast<size_t>(row)]; }
    // Bundles whose size is still being measured.
    int unsized() const { return unsized_; }

    // The date, or "—" when nothing tells; "(preferences)" after a date that only the
    // preferences tell while the column speaks of the system's record of use.
    QString lastOpenedText(const LastOpened& when) const;
    // Whether any date comes from the system's record of use: the column is "Last Opened"
    // then, else "Preferences Changed", so that a guess is never taken for a launch.
    bool knowsUse() const { return used_ > 0; }

private:
    void changedRows(int first, int last, int column);

    std::vector<AppRow> rows_;
    std::vector<QIcon> icons_;
    int unsized_ = 0;
    int used_ = 0;  // rows dated by the system's record of use
};

}  // namespace velkin::app
