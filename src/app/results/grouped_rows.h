#pragma once

#include <QAbstractProxyModel>
#include <vector>

namespace velkin::app {

class HitsModel;
class HitsSortProxy;

// The results as the list shows them: the sorted and filtered rows with one header row above
// each app's rows. A header row carries the app's name, version, icon, the number and size of
// its items and a tick for all of them; its path is the bundle's. Rows of the sort proxy come
// and go as layout changes here, so the view keeps its place and its current row.
class GroupedRows : public QAbstractProxyModel {
    Q_OBJECT

public:
    enum Role {
        IsHeaderRole = Qt::UserRole + 100,  // true on an app's header row
        AppVersionRole,                     // the app's version, or empty
        AppSummaryRole,                     // "3 items, 75.3 KB"
        AppWarningRole,                     // "Running", or empty
        AppOriginRole,                      // "installed by the package …", or empty
    };

    GroupedRows(HitsSortProxy* sorted, HitsModel* hits, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // As rowCount says: the rows here change only once the sorted rows' change is done.
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Each row is its own: a header has no row in the source to stand for it.
    QModelIndex buddy(const QModelIndex& index) const override { return index; }

    bool isHeader(int row) const;
    // The app of a row, header or item.
    int appAt(int row) const;
    // The header row of an app, or -1 while none of its rows shows.
    int headerRow(int app) const;
    // The HitsModel rows shown here (not the headers), in view order.
    std::vector<size_t> shownHitRows() const;

private:
    struct Row {
        int app;
        int sorted;  // row in the sort proxy; -1 on a header
    };

    void prepare();
    void finish();
    void rebuild();

    HitsSortProxy* sorted_;
    HitsModel* hits_;
    std::vector<Row> rows_;
    std::vector<int> fromSorted_;  // sort proxy row -> row here
    std::vector<int> headerOf_;    // app -> header row, -1 when not shown
    // Held between the sort proxy's "about to" and "done" signals.
    int changing_ = 0;
    QModelIndexList before_;
    std::vector<Row> beforeRows_;
    std::vector<QPersistentModelIndex> beforeSorted_;
};

// "3 items, 75.3 KB"; "1 item, 12 B".
QString itemsAndSize(qint64 items, qint64 bytes);

}  // namespace velkin::app
