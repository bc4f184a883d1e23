#include "app/results/hits_sort.h"

#include <string_view>

#include "app/results/hits_model.h"
#include "app/results/kind_words.h"
#include "core/scan/hit.h"

namespace velkin::app {

namespace {

std::string_view nameOf(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

char foldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Letter case aside for ASCII, byte order otherwise; on a tie, plain byte order.
int compareNames(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(foldAscii(a[i]));
        const auto cb = static_cast<unsigned char>(foldAscii(b[i]));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    return a.compare(b);
}

}  // namespace

QStringList sortKeyNames()
{
    return {QStringLiteral("App"), QStringLiteral("Kind"), QStringLiteral("Size"),
            QStringLiteral("Name"), QStringLiteral("Path")};
}

HitsSortProxy::HitsSortProxy(HitsModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), source_(source)
{
    setSourceModel(source);
    // Ticks never reorder the list.
    setSortRole(HitsModel::SizeTextRole);
}

void HitsSortProxy::setSortKey(SortKey key, Qt::SortOrder order)
{
    if (key == SortKey::App) {
        order = Qt::AscendingOrder;
    }
    const SortKey before = key_;
    key_ = key;
    // Column -1 is the source's own order. sort() does nothing when asked for the column and
    // order it already sorts by, though the key behind them has changed.
    const int column = key == SortKey::App ? -1 : 0;
    if (column == sortColumn() && order == sortOrder() && before != key) {
        invalidate();
    } else {
        sort(column, order);
    }
    emit orderChanged();
}

void HitsSortProxy::setFilterText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == filter_) {
        return;
    }
    filter_ = trimmed;
    invalidateFilter();
}

bool HitsSortProxy::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    if (filter_.isEmpty()) {
        return true;
    }
    const auto row = static_cast<std::size_t>(sourceRow);
    const Hit& hit = source_->hits()[row];
    return QString::fromStdString(hit.Path).contains(filter_, Qt::CaseInsensitive) ||
           kindWords(hit.Kind, hit.Scope, hit.Path).contains(filter_, Qt::CaseInsensitive) ||
           app::kindLabel(hit).contains(filter_, Qt::CaseInsensitive) ||
           source_->appFacts(source_->appOf(row)).name.contains(filter_, Qt::CaseInsensitive);
}

bool HitsSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const auto& hits = source_->hits();
    const auto l = static_cast<std::size_t>(left.row());
    const auto r = static_cast<std::size_t>(right.row());
    // An app's rows stay together, the apps in the order they were listed: a descending sort
    // asks with the sides swapped, so the apps' order is turned here to come out unturned.
    if (source_->appOf(l) != source_->appOf(r)) {
        return (source_->appOf(l) < source_->appOf(r)) == (sortOrder() == Qt::AscendingOrder);
    }
    const Hit& a = hits[l];
    const Hit& b = hits[r];
    switch (key_) {
        case SortKey::Kind:
            return hitOrderLess(a, b);
        case SortKey::Size:
            // Largest first, as Finder has it.
            return a.SizeBytes > b.SizeBytes;
        case SortKey::Name:
            return compareNames(nameOf(a.Path), nameOf(b.Path)) < 0;
        case SortKey::Path:
            return a.Path < b.Path;
        case SortKey::App:
            break;
    }
    return left.row() < right.row();
}

}  // namespace velkin::app
