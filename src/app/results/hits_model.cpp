#include "app/results/hits_model.h"

#include <unordered_set>

#include "app/shorten_path.h"
#include "core/format.h"
#include "core/fs/paths.h"

namespace velkin::app {

namespace {

constexpr std::size_t kDisplayPathMax = 60;

}  // namespace

QString kindLabel(const Hit& hit)
{
    return QString::fromStdString(velkin::kindLabel(hit));
}

HitsModel::HitsModel(QObject* parent) : QAbstractListModel(parent) {}

int HitsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(hits_.size());
}

QVariant HitsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= hits_.size()) {
        return {};
    }
    const Hit& hit = hits_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case NameRole:
            return QString::fromStdString(baseName(hit.Path));
        case Qt::CheckStateRole:
            return hit.Selected ? Qt::Checked : Qt::Unchecked;
        case Qt::ToolTipRole:
            // The full path, and why the scan took the item for the app's.
            if (!hit.Reason.empty()) {
                return QString::fromStdString(hit.Path + "\n" + hit.Reason);
            }
            return QString::fromStdString(hit.Path);
        case PathRole:
            return QString::fromStdString(hit.Path);
        case KindTextRole:
            return app::kindLabel(hit);
        case SizeTextRole:
            return QString::fromStdString(formatBytes(hit.SizeBytes));
        case DisplayPathRole:
            return QString::fromStdString(shortenPathMiddle(hit.Path, kDisplayPathMax));
        default:
            return {};
    }
}

bool HitsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // A tick that arrives for a row which is gone by now is dropped.
    if (role != Qt::CheckStateRole || locked_ || !index.isValid() || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= hits_.size()) {
        return false;
    }
    const bool selected = value.value<Qt::CheckState>() == Qt::Checked;
    const auto row = static_cast<std::size_t>(index.row());
    if (hits_[row].Selected != selected) {
        setTicked(row, selected);
        emit dataChanged(index, index, {Qt::CheckStateRole});
        emit totalsChanged();
    }
    return true;
}

Qt::ItemFlags HitsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (!locked_) {
        flags |= Qt::ItemIsUserCheckable;
    }
    return flags;
}

void HitsModel::track(std::size_t first)
{
    for (std::size_t row = first; row < hits_.size(); ++row) {
        const Hit& hit = hits_[row];
        ids_.push_back(nextId_++);
        Group& group = byPath_.try_emplace(hit.Path, Group{hit.SizeBytes, 0, 0}).first->second;
        ++group.rows;
        groups_.push_back(&group);
        ++totals_.rows;
        if (hit.Selected) {
            ++totals_.ticked;
            if (group.ticked++ == 0) {
                totals_.tickedBytes += group.sizeBytes;
            }
        }
    }
}

void HitsModel::untrack(std::size_t row)
{
    Group& group = *groups_[row];
    --totals_.rows;
    if (hits_[row].Selected) {
        --totals_.ticked;
        if (--group.ticked == 0) {
            totals_.tickedBytes -= group.sizeBytes;
        }
    }
    if (--group.rows == 0) {
        byPath_.erase(hits_[row].Path);
    }
}

void HitsModel::setTicked(std::size_t row, bool selected)
{
    Group& group = *groups_[row];
    hits_[row].Selected = selected;
    if (selected) {
        ++totals_.ticked;
        if (group.ticked++ == 0) {
            totals_.tickedBytes += group.sizeBytes;
        }
    } else {
        --totals_.ticked;
        if (--group.ticked == 0) {
            totals_.tickedBytes -= group.sizeBytes;
        }
    }
}

void HitsModel::setHits(std::vector<Hit> hits)
{
    emit cleared();
    beginResetModel();
    hits_ = std::move(hits);
    ids_.clear();
    groups_.clear();
    byPath_.clear();
    totals_ = {};
    ids_.reserve(hits_.size());
    groups_.reserve(hits_.size());
    track(0);
    endResetModel();
    if (!hits_.empty()) {
        emit rowsAdded(0, hits_.size());
    }
    emit totalsChanged();
}

void HitsModel::appendHits(std::vector<Hit> hits)
{
    if (hits.empty()) {
        return;
    }
    const std::size_t first = hits_.size();
    beginInsertRows(QModelIndex(), static_cast<int>(first),
                    static_cast<int>(first + hits.size() - 1));
    hits_.insert(hits_.end(), std::make_move_iterator(hits.begin()),
                 std::make_move_iterator(hits.end()));
    track(first);
    endInsertRows();
    emit rowsAdded(first, hits_.size() - first);
    emit totalsChanged();
}

void HitsModel::setAllSelected(bool selected)
{
    if (locked_ || hits_.empty()) {
        return;
    }
    for (std::size_t row = 0; row < hits_.size(); ++row) {
        if (hits_[row].Selected != selected) {
            setTicked(row, selected);
        }
    }
    emit dataChanged(index(0), index(static_cast<int>(hits_.size()) - 1), {Qt::CheckStateRole});
    emit totalsChanged();
}

std::size_t HitsModel::removeIds(const std::vector<RowId>& ids)
{
    if (ids.empty()) {
        return 0;
    }
    const std::unordered_set<RowId> gone(ids.begin(), ids.end());
    std::vector<char> keep(hits_.size());
    for (std::size_t row = 0; row < hits_.size(); ++row) {
        keep[row] = gone.contains(ids_[row]) ? 0 : 1;
    }
    return keepRows(keep);
}

std::size_t HitsModel::keepRows(const std::vector<char>& keep)
{
    if (keep.size() != hits_.size()) {
        return 0;
    }
    std::vector<RowId> leaving;
    std::size_t runs = 0;
    for (std::size_t i = 0; i < keep.size(); ++i) {
        if (!keep[i]) {
            leaving.push_back(ids_[i]);
            if (i == 0 || keep[i - 1]) {
                ++runs;
            }
        }
    }
    if (runs == 0) {
        return 0;
    }
    emit rowsLeaving(leaving);
    const std::size_t before = hits_.size();
    const auto eraseRange = [this](std::size_t first, std::size_t end) {
        for (std::size_t row = first; row < end; ++row) {
            untrack(row);
        }
        const auto a = static_cast<std::ptrdiff_t>(first);
        const auto b = static_cast<std::ptrdiff_t>(end);
        hits_.erase(hits_.begin() + a, hits_.begin() + b);
        ids_.erase(ids_.begin() + a, ids_.begin() + b);
        groups_.erase(groups_.begin() + a, groups_.begin() + b);
    };
    // Items that vanish together usually sit together (one folder, one kind), so a few runs of
    // removed rows are the common case and keep the view's scroll position and selection. Many
    // scattered runs would cost one erase each; then the list is compacted once and reset.
    constexpr std::size_t kMaxRuns = 32;
    if (runs > kMaxRuns) {
        beginResetModel();
        std::size_t out = 0;
        for (std::size_t i = 0; i < hits_.size(); ++i) {
            if (!keep[i]) {
                untrack(i);
                continue;
            }
            if (out != i) {
                hits_[out] = std::move(hits_[i]);
                ids_[out] = ids_[i];
                groups_[out] = groups_[i];
            }
            ++out;
        }
        hits_.resize(out);
        ids_.resize(out);
        groups_.resize(out);
        endResetModel();
    } else {
        // From the back, so the row numbers of the runs still ahead stay valid.
        std::size_t end = hits_.size();
        while (end > 0) {
            if (keep[end - 1]) {
                --end;
                continue;
            }
            std::size_t first = end - 1;
            while (first > 0 && !keep[first - 1]) {
                --first;
            }
            beginRemoveRows(QModelIndex(), static_cast<int>(first), static_cast<int>(end - 1));
            eraseRange(first, end);
            endRemoveRows();
            end = first;
        }
    }
    emit totalsChanged();
    return before - hits_.size();
}

void HitsModel::setLocked(bool locked)
{
    if (locked_ == locked || hits_.empty()) {
        locked_ = locked;
        return;
    }
    locked_ = locked;
    // The tick boxes are drawn anew, as not checkable or checkable again.
    emit dataChanged(index(0), index(static_cast<int>(hits_.size()) - 1), {Qt::CheckStateRole});
}

}  // namespace velkin::app
