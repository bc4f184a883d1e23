#include "app/putback/put_back_items_model.h"

#include <algorithm>

#include "app/plain_tooltip.h"
#include "app/results/hits_model.h"
#include "core/format.h"
#include "core/fs/paths.h"
#include "core/scan/hit.h"
#include "core/trash/put_back.h"

namespace velkin::app {

namespace {


}  // namespace

PutBackItemsModel::PutBackItemsModel(QObject* parent) : QAbstractListModel(parent) {}

int PutBackItemsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant PutBackItemsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= rows_.size()) {
        return {};
    }
    const Row& row = rows_[static_cast<size_t>(index.row())];
    const MovedItem& item = row.record.item;
    const QString name = QString::fromStdString(baseName(item.originalPath));
    switch (role) {
        case Qt::DisplayRole:
        case HitsModel::NameRole:
            switch (row.state) {
                case ItemState::PutBack:
                    return name + QStringLiteral(" \u2014 put back");
                case ItemState::Gone:
                    return name + QStringLiteral(" \u2014 no longer in the Trash");
                case ItemState::InTrash:
                    break;
            }
            return name;
        case Qt::CheckStateRole:
            return row.selected ? Qt::Checked : Qt::Unchecked;
        case Qt::ToolTipRole:
            if (row.state == ItemState::InTrash) {
                return plainToolTip(QString::fromStdString(
                    item.originalPath + "\nIn the Trash as " + baseName(item.trashPath)));
            }
            return plainToolTip(QString::fromStdString(item.originalPath));
        case HitsModel::PathRole:
            // A click on the path shows the item where it is now.
            return QString::fromStdString(row.state == ItemState::InTrash ? item.trashPath
                                                                          : item.originalPath);
        case HitsModel::KindTextRole:
            // As the journal keeps them: the words.
            return QString::fromStdString(velkin::kindLabel(item.kind, item.scope));
        case HitsModel::SizeTextRole:
            return QString::fromStdString(formatBytes(item.sizeBytes));
        case HitsModel::DisplayPathRole:
            return tildePath(item.originalPath, homeFolder());
        default:
            return {};
    }
}

bool PutBackItemsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() < 0 ||
        static_cast<size_t>(index.row()) >= rows_.size()) {
        return false;
    }
    Row& row = rows_[static_cast<size_t>(index.row())];
    if (row.state != ItemState::InTrash) {
        return false;
    }
    const bool selected = value.value<Qt::CheckState>() == Qt::Checked;
    if (row.selected != selected) {
        row.selected = selected;
        emit dataChanged(index, index, {Qt::CheckStateRole});
        emit ticksChanged();
    }
    return true;
}

Qt::ItemFlags PutBackItemsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= rows_.size()) {
        return Qt::NoItemFlags;
    }
    if (rows_[static_cast<size_t>(index.row())].state != ItemState::InTrash) {
        return Qt::ItemNeverHasChildren;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
           Qt::ItemNeverHasChildren;
}

void PutBackItemsModel::setItems(std::vector<JournalRecord> items,
                                 const std::vector<ItemState>& states)
{
    std::vector<Row> rows;
    rows.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        JournalRecord& r = items[i];
        const ItemState state = i < states.size() ? states[i] : r.state;
        rows.push_back(
            Row{.record = std::move(r), .state = state, .selected = state == ItemState::InTrash});
    }
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    emit ticksChanged();
}

void PutBackItemsModel::selectAll()
{
    setAllSelected(true);
}

void PutBackItemsModel::setAllSelected(bool selected)
{
    setSelected([](const Row& row) { return row.state == ItemState::InTrash; }, selected);
}

void PutBackItemsModel::setSelected(const std::function<bool(const Row&)>& which, bool selected)
{
    bool changed = false;
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].selected != selected && which(rows_[i])) {
            rows_[i].selected = selected;
            const QModelIndex at = index(static_cast<int>(i));
            emit dataChanged(at, at, {Qt::CheckStateRole});
            changed = true;
        }
    }
    if (changed) {
        emit ticksChanged();
    }
}

std::vector<uint64_t> PutBackItemsModel::unticked() const
{
    std::vector<uint64_t> out;
    for (const Row& row : rows_) {
        if (row.state == ItemState::InTrash && !row.selected) {
            out.push_back(row.record.seq);
        }
    }
    return out;
}

void PutBackItemsModel::keepUnticked(const std::vector<uint64_t>& seqs)
{
    setSelected(
        [&seqs](const Row& row) {
            return std::find(seqs.begin(), seqs.end(), row.record.seq) != seqs.end();
        },
        false);
}

PutBackItemsModel::Totals PutBackItemsModel::totals() const
{
    Totals t;
    for (const Row& row : rows_) {
        if (row.state != ItemState::InTrash) {
            continue;
        }
        ++t.rows;
        if (row.selected) {
            ++t.ticked;
            t.tickedBytes += row.record.item.sizeBytes;
        }
    }
    return t;
}

std::vector<JournalRecord> PutBackItemsModel::selected() const
{
    std::vector<JournalRecord> out;
    for (const Row& row : rows_) {
        if (row.selected && row.state == ItemState::InTrash) {
            out.push_back(row.record);
        }
    }
    return out;
}

}  // namespace velkin::app
