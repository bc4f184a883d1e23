#include "app/hits_model.h"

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
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= hits_.size()) {
        return false;
    }
    const bool selected = value.value<Qt::CheckState>() == Qt::Checked;
    Hit& hit = hits_[static_cast<std::size_t>(index.row())];
    if (hit.Selected != selected) {
        hit.Selected = selected;
        emit dataChanged(index, index, {Qt::CheckStateRole});
    }
    return true;
}

Qt::ItemFlags HitsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
           Qt::ItemNeverHasChildren;
}

void HitsModel::setHits(std::vector<Hit> hits)
{
    beginResetModel();
    hits_ = std::move(hits);
    ++generation_;
    endResetModel();
}

void HitsModel::selectAll()
{
    if (hits_.empty()) {
        return;
    }
    for (Hit& hit : hits_) {
        hit.Selected = true;
    }
    emit dataChanged(index(0), index(static_cast<int>(hits_.size()) - 1), {Qt::CheckStateRole});
}

std::size_t HitsModel::keepRows(const std::vector<char>& keep)
{
    if (keep.size() != hits_.size()) {
        return 0;
    }
    std::size_t runs = 0;
    for (std::size_t i = 0; i < keep.size(); ++i) {
        if (!keep[i] && (i == 0 || keep[i - 1])) {
            ++runs;
        }
    }
    if (runs == 0) {
        return 0;
    }
    const std::size_t before = hits_.size();
    // Items that vanish together usually sit together (one folder, one kind), so a few runs of
    // removed rows are the common case and keep the view's scroll position and selection. Many
    // scattered runs would cost one erase each; then the list is compacted once and reset.
    constexpr std::size_t kMaxRuns = 32;
    if (runs > kMaxRuns) {
        beginResetModel();
        std::size_t out = 0;
        for (std::size_t i = 0; i < hits_.size(); ++i) {
            if (keep[i]) {
                if (out != i) {
                    hits_[out] = std::move(hits_[i]);
                }
                ++out;
            }
        }
        hits_.erase(hits_.begin() + static_cast<std::ptrdiff_t>(out), hits_.end());
        ++generation_;
        endResetModel();
        return before - hits_.size();
    }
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
        hits_.erase(hits_.begin() + static_cast<std::ptrdiff_t>(first),
                    hits_.begin() + static_cast<std::ptrdiff_t>(end));
        ++generation_;
        endRemoveRows();
        end = first;
    }
    return before - hits_.size();
}

}  // namespace velkin::app
