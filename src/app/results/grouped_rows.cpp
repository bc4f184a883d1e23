#include "app/results/grouped_rows.h"

#include "app/plain_tooltip.h"
#include "app/results/hits_model.h"
#include "app/results/hits_sort.h"
#include "core/format.h"

namespace velkin::app {

QString itemsAndSize(qint64 items, qint64 bytes)
{
    return QStringLiteral("%1 %2, %3")
        .arg(items)
        .arg(items == 1 ? QStringLiteral("item") : QStringLiteral("items"))
        .arg(QString::fromStdString(formatBytes(bytes)));
}

GroupedRows::GroupedRows(HitsSortProxy* sorted, HitsModel* hits, QObject* parent)
    : QAbstractProxyModel(parent), sorted_(sorted), hits_(hits)
{
    setSourceModel(sorted);
    // Every change of the sorted rows is a change of layout here: headers come and go with
    // their apps' rows, and the view keeps its place.
    for (auto about : {&QAbstractItemModel::rowsAboutToBeInserted,
                       &QAbstractItemModel::rowsAboutToBeRemoved}) {
        connect(sorted, about, this, [this] { prepare(); });
    }
    for (auto done : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(sorted, done, this, [this] { finish(); });
    }
    connect(sorted, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { prepare(); });
    connect(sorted, &QAbstractItemModel::layoutChanged, this, [this] { finish(); });
    connect(sorted, &QAbstractItemModel::modelAboutToBeReset, this, [this] { prepare(); });
    connect(sorted, &QAbstractItemModel::modelReset, this, [this] { finish(); });
    // Ticks: the rows and their apps' headers. Large changes repaint all that shows.
    connect(sorted, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
                if (rows_.empty()) {
                    return;
                }
                if (first.row() == last.row() && first.row() >= 0 &&
                    static_cast<size_t>(first.row()) < fromSorted_.size()) {
                    const int row = fromSorted_[static_cast<size_t>(first.row())];
                    emit dataChanged(index(row, 0), index(row, 0), roles);
                    const int header = headerRow(rows_[static_cast<size_t>(row)].app);
                    if (header >= 0) {
                        emit dataChanged(index(header, 0), index(header, 0));
                    }
                    return;
                }
                emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, 0));
            });
    connect(hits, &HitsModel::appChanged, this, [this](int app) {
        const int header = headerRow(app);
        if (header >= 0) {
            emit dataChanged(index(header, 0), index(header, 0));
        }
    });
    rebuild();
}

void GroupedRows::prepare()
{
    if (changing_++ > 0) {
        return;
    }
    emit layoutAboutToBeChanged();
    before_ = persistentIndexList();
    beforeRows_.clear();
    beforeSorted_.clear();
    for (const QModelIndex& index : before_) {
        const Row row = index.row() >= 0 && static_cast<size_t>(index.row()) < rows_.size()
                            ? rows_[static_cast<size_t>(index.row())]
                            : Row{-1, -1};
        beforeRows_.push_back(row);
        beforeSorted_.emplace_back(row.sorted >= 0 ? sorted_->index(row.sorted, 0)
                                                   : QModelIndex());
    }
}

void GroupedRows::finish()
{
    if (changing_ == 0 || --changing_ > 0) {
        return;
    }
    rebuild();
    QModelIndexList after;
    after.reserve(before_.size());
    for (qsizetype i = 0; i < before_.size(); ++i) {
        const Row& was = beforeRows_[static_cast<size_t>(i)];
        int row = -1;
        if (was.sorted < 0 && was.app >= 0) {
            row = headerRow(was.app);
        } else if (const QPersistentModelIndex& s = beforeSorted_[static_cast<size_t>(i)];
                   s.isValid()) {
            row = fromSorted_[static_cast<size_t>(s.row())];
        }
        after.append(row >= 0 ? index(row, 0) : QModelIndex());
    }
    changePersistentIndexList(before_, after);
    before_.clear();
    beforeRows_.clear();
    beforeSorted_.clear();
    emit layoutChanged();
}

void GroupedRows::rebuild()
{
    const int count = sorted_->rowCount();
    rows_.clear();
    rows_.reserve(static_cast<size_t>(count) + 8);
    fromSorted_.assign(static_cast<size_t>(count), -1);
    headerOf_.assign(static_cast<size_t>(hits_->appCount()), -1);
    // In the delivered order with nothing filtered out, the sort proxy's rows are the model's:
    // 100,000 rows then cost no index mapping.
    const bool same = sorted_->keepsSourceOrder() && hits_->rowCount() == count;
    int last = -1;
    for (int r = 0; r < count; ++r) {
        const auto source =
            same ? static_cast<size_t>(r)
                 : static_cast<size_t>(sorted_->mapToSource(sorted_->index(r, 0)).row());
        const int app = hits_->appOf(source);
        if (app != last || rows_.empty()) {
            headerOf_[static_cast<size_t>(app)] = static_cast<int>(rows_.size());
            rows_.push_back({app, -1});
            last = app;
        }
        fromSorted_[static_cast<size_t>(r)] = static_cast<int>(rows_.size());
        rows_.push_back({app, r});
    }
}

QModelIndex GroupedRows::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || column != 0 || row < 0 || static_cast<size_t>(row) >= rows_.size()) {
        return {};
    }
    return createIndex(row, column);
}

QModelIndex GroupedRows::parent(const QModelIndex&) const
{
    return {};
}

int GroupedRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

bool GroupedRows::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

int GroupedRows::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QModelIndex GroupedRows::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid() || static_cast<size_t>(proxyIndex.row()) >= rows_.size()) {
        return {};
    }
    const Row& row = rows_[static_cast<size_t>(proxyIndex.row())];
    return row.sorted < 0 ? QModelIndex() : sorted_->index(row.sorted, 0);
}

QModelIndex GroupedRows::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid() || static_cast<size_t>(sourceIndex.row()) >= fromSorted_.size()) {
        return {};
    }
    return index(fromSorted_[static_cast<size_t>(sourceIndex.row())], 0);
}

bool GroupedRows::isHeader(int row) const
{
    return row >= 0 && static_cast<size_t>(row) < rows_.size() &&
           rows_[static_cast<size_t>(row)].sorted < 0;
}

int GroupedRows::appAt(int row) const
{
    return row >= 0 && static_cast<size_t>(row) < rows_.size() ? rows_[static_cast<size_t>(row)].app
                                                               : -1;
}

int GroupedRows::headerRow(int app) const
{
    return app >= 0 && static_cast<size_t>(app) < headerOf_.size()
               ? headerOf_[static_cast<size_t>(app)]
               : -1;
}

std::vector<size_t> GroupedRows::shownHitRows() const
{
    std::vector<size_t> out;
    out.reserve(rows_.size());
    for (const Row& row : rows_) {
        if (row.sorted >= 0) {
            out.push_back(
                static_cast<size_t>(sorted_->mapToSource(sorted_->index(row.sorted, 0)).row()));
        }
    }
    return out;
}

QVariant GroupedRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || static_cast<size_t>(index.row()) >= rows_.size()) {
        return {};
    }
    const Row& row = rows_[static_cast<size_t>(index.row())];
    if (row.sorted >= 0) {
        return role == IsHeaderRole ? QVariant(false) : mapToSource(index).data(role);
    }
    const AppFacts& facts = hits_->appFacts(row.app);
    const HitsModel::AppTotals totals = hits_->appTotals(row.app);
    const QString path = QString::fromStdString(hits_->appPath(row.app));
    switch (role) {
        case IsHeaderRole:
            return true;
        case Qt::DisplayRole:
        case HitsModel::NameRole:
        case HitsModel::AppNameRole:
        case Qt::AccessibleTextRole:
            return facts.name;
        case Qt::DecorationRole:
            return facts.icon;
        case Qt::CheckStateRole:
            return hits_->appCheckState(row.app);
        case HitsModel::PathRole:
            return path;
        case Qt::ToolTipRole:
            return plainToolTip(path);
        case HitsModel::AppRole:
            return row.app;
        case AppVersionRole:
            return facts.version;
        case AppSummaryRole:
            return itemsAndSize(totals.rows, totals.bytes);
        case AppWarningRole:
            return hits_->appWarning(row.app);
        case AppOriginRole:
            return facts.origin;
        case Qt::AccessibleDescriptionRole: {
            QStringList parts{facts.name};
            if (!facts.version.isEmpty()) {
                parts << QStringLiteral("version ") + facts.version;
            }
            parts << itemsAndSize(totals.rows, totals.bytes)
                  << QStringLiteral("%1 of %2 will move to the Trash")
                         .arg(totals.ticked)
                         .arg(totals.rows);
            if (const QString warning = hits_->appWarning(row.app); !warning.isEmpty()) {
                parts << warning;
            }
            if (!facts.origin.isEmpty()) {
                parts << facts.origin;
            }
            return parts.join(QStringLiteral(", "));
        }
        default:
            return {};
    }
}

bool GroupedRows::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || static_cast<size_t>(index.row()) >= rows_.size()) {
        return false;
    }
    const Row& row = rows_[static_cast<size_t>(index.row())];
    if (row.sorted >= 0) {
        return sorted_->setData(mapToSource(index), value, role);
    }
    if (role != Qt::CheckStateRole || hits_->locked()) {
        return false;
    }
    hits_->setAppSelected(row.app, value.value<Qt::CheckState>() == Qt::Checked);
    return true;
}

Qt::ItemFlags GroupedRows::flags(const QModelIndex& index) const
{
    if (!index.isValid() || static_cast<size_t>(index.row()) >= rows_.size()) {
        return Qt::NoItemFlags;
    }
    if (rows_[static_cast<size_t>(index.row())].sorted >= 0) {
        return mapToSource(index).flags();
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (!hits_->locked()) {
        flags |= Qt::ItemIsUserCheckable;
    }
    return flags;
}

}  // namespace velkin::app
