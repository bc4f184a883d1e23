#include "app/putback/put_back_items_model.h"

#include <algorithm>

#include "app/plain_tooltip.h"
#include "app/results/grouped_rows.h"
#include "app/results/hits_model.h"
#include "app/results/kind_words.h"
#include "core/format.h"
#include "core/fs/paths.h"
#include "core/scan/hit.h"
#include "core/trash/put_back.h"

namespace velkin::app {

PutBackItemsModel::PutBackItemsModel(QObject* parent) : QAbstractListModel(parent) {}

int PutBackItemsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

bool PutBackItemsModel::isHeader(int row) const
{
    return row >= 0 && static_cast<size_t>(row) < shown_.size() &&
           shown_[static_cast<size_t>(row)].item < 0;
}

Qt::CheckState PutBackItemsModel::groupState(const Group& group) const
{
    size_t inTrash = 0;
    size_t ticked = 0;
    for (const size_t i : group.items) {
        inTrash += rows_[i].state == ItemState::InTrash;
        ticked += rows_[i].selected;
    }
    if (ticked == 0) {
        return Qt::Unchecked;
    }
    return ticked == inTrash ? Qt::Checked : Qt::PartiallyChecked;
}

QVariant PutBackItemsModel::headerData(const Group& group, size_t at, int role) const
{
    int64_t bytes = 0;
    int64_t inTrash = 0;
    for (const size_t i : group.items) {
        bytes += rows_[i].record.item.sizeBytes;
        inTrash += rows_[i].state == ItemState::InTrash;
    }
    const auto items = static_cast<int64_t>(group.items.size());
    switch (role) {
        case GroupedRows::IsHeaderRole:
            return true;
        case Qt::DisplayRole:
        case HitsModel::NameRole:
        case HitsModel::AppNameRole:
        case Qt::AccessibleTextRole:
            return group.name;
        case Qt::CheckStateRole:
            return groupState(group);
        case HitsModel::AppRole:
            return static_cast<int>(at);
        case GroupedRows::AppSummaryRole: {
            QString summary = itemsAndSize(items, bytes);
            if (inTrash < items) {
                summary += QStringLiteral(", %1 in the Trash").arg(inTrash);
            }
            return summary;
        }
        default:
            return {};
    }
}

QVariant PutBackItemsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= shown_.size()) {
        return {};
    }
    const Shown& at = shown_[static_cast<size_t>(index.row())];
    if (at.item < 0) {
        return headerData(groups_[at.group], at.group, role);
    }
    if (role == GroupedRows::IsHeaderRole) {
        return false;
    }
    const Row& row = rows_[static_cast<size_t>(at.item)];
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
            // From the words the journal keeps, as the window words them.
            return kindWords(item.kind, item.scope, item.originalPath);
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
        static_cast<size_t>(index.row()) >= shown_.size()) {
        return false;
    }
    const bool selected = value.value<Qt::CheckState>() == Qt::Checked;
    const Shown& at = shown_[static_cast<size_t>(index.row())];
    if (at.item < 0) {
        // The app's tick: all of its items that can still go back.
        const Group& group = groups_[at.group];
        if (!(flags(index) & Qt::ItemIsUserCheckable)) {
            return false;
        }
        setSelected(
            [this, &group](const Row& row) {
                const auto i = static_cast<size_t>(&row - rows_.data());
                return row.state == ItemState::InTrash &&
                       std::ranges::find(group.items, i) != group.items.end();
            },
            selected);
        return true;
    }
    Row& row = rows_[static_cast<size_t>(at.item)];
    if (row.state != ItemState::InTrash) {
        return false;
    }
    if (row.selected != selected) {
        row.selected = selected;
        // The app's header row shows its items' ticks too.
        emit dataChanged(this->index(0), this->index(rowCount() - 1), {Qt::CheckStateRole});
        emit ticksChanged();
    }
    return true;
}

Qt::ItemFlags PutBackItemsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= shown_.size()) {
        return Qt::NoItemFlags;
    }
    const Shown& at = shown_[static_cast<size_t>(index.row())];
    if (at.item < 0) {
        const Group& group = groups_[at.group];
        const bool any = std::ranges::any_of(
            group.items, [this](size_t i) { return rows_[i].state == ItemState::InTrash; });
        return any ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                         Qt::ItemNeverHasChildren
                   : Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    }
    if (rows_[static_cast<size_t>(at.item)].state != ItemState::InTrash) {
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
    // Apps in the order the run first lists them; what was listed for no app last.
    std::vector<Group> groups;
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string& app = rows[i].record.item.app;
        auto found = std::ranges::find_if(groups, [&](const Group& g) { return g.app == app; });
        if (found == groups.end()) {
            groups.push_back(Group{.app = app,
                                   .name = app.empty() ? QStringLiteral("Other items")
                                                       : QString::fromStdString(app),
                                   .items = {}});
            found = groups.end() - 1;
        }
        found->items.push_back(i);
    }
    std::ranges::stable_partition(groups, [](const Group& g) { return !g.app.empty(); });
    std::vector<Shown> shown;
    shown.reserve(rows.size() + groups.size());
    for (size_t g = 0; g < groups.size(); ++g) {
        shown.push_back(Shown{.group = g, .item = -1});
        for (const size_t i : groups[g].items) {
            shown.push_back(Shown{.group = g, .item = static_cast<int>(i)});
        }
    }
    beginResetModel();
    rows_ = std::move(rows);
    groups_ = std::move(groups);
    shown_ = std::move(shown);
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
    for (Row& row : rows_) {
        if (row.selected != selected && which(row)) {
            row.selected = selected;
            changed = true;
        }
    }
    if (changed) {
        // Items and the headers that sum them up.
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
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
    for (const Shown& at : shown_) {
        if (at.item < 0) {
            continue;
        }
        const Row& row = rows_[static_cast<size_t>(at.item)];
        if (row.selected && row.state == ItemState::InTrash) {
            out.push_back(row.record);
        }
    }
    return out;
}

}  // namespace velkin::app
