/*
 * Turns clicks on column headings into a sort key and order on the proxy, and draws the arrow from
 * what the proxy then holds. The header keeps no order of its own: a click reaches the proxy
 * directly or by way of keyChosen, and the proxy's orderChanged leads back to showOrder. Its model
 * has four labels and no rows.
 */
#include "app/results/sort_header.h"

#include <QStandardItemModel>

#include "app/results/kind_words.h"

namespace velkin::app {

namespace {

constexpr int kCheckSection = 0;
constexpr int kKindSection = 1;
constexpr int kSizeSection = 2;
constexpr int kNameSection = 3;

// App doubles as "sorts nothing": the tick box's column and unknown sections give it, and
// onClicked tests for it.
SortKey keyOf(int section)
{
    switch (section) {
        case kKindSection:
            return SortKey::Kind;
        case kSizeSection:
            return SortKey::Size;
        case kNameSection:
            return SortKey::Name;
        default:
            return SortKey::App;
    }
}

}  // namespace

SortHeader::SortHeader(HitsSortProxy* proxy, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), proxy_(proxy), headings_(new QStandardItemModel(0, 4, this))
{
    setObjectName(QStringLiteral("sortHeader"));
    headings_->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("Kind"), QStringLiteral("Size"), QStringLiteral("Name")});
    headings_->horizontalHeaderItem(kSizeSection)
        ->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setModel(headings_);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSectionsClickable(true);
    setSortIndicatorShown(true);
    setHighlightSections(false);
    setSectionResizeMode(QHeaderView::Fixed);
    // Name takes the width the fixed sections leave: in 400 with Kind at 120, that is 400 - 32 -
    // 120 - 80 = 168.
    setSectionResizeMode(kNameSection, QHeaderView::Stretch);
    setAccessibleName(QStringLiteral("Sort by column"));
    connect(this, &QHeaderView::sectionClicked, this, &SortHeader::onClicked);
    connect(proxy_, &HitsSortProxy::orderChanged, this, &SortHeader::showOrder);
    fitColumns(font());
    showOrder();
}

int SortHeader::sectionOf(SortKey key)
{
    switch (key) {
        case SortKey::Kind:
            return kKindSection;
        case SortKey::Size:
            return kSizeSection;
        case SortKey::Name:
            return kNameSection;
        case SortKey::App:
        case SortKey::Path:
            break;
    }
    // App and Path have no heading; setSortIndicator takes -1 as no arrow at all.
    return -1;
}

void SortHeader::fitColumns(const QFont& rowFont)
{
    resizeSection(kCheckSection, 32);
    resizeSection(kKindSection, kindColumnWidth(rowFont));
    resizeSection(kSizeSection, 80);
}

void SortHeader::onClicked(int section)
{
    const SortKey key = keyOf(section);
    if (key == SortKey::App) {
        // QHeaderView has already moved its arrow to the clicked section, so it is put back from
        // the proxy.
        showOrder();  // the tick box's column sorts nothing: the arrow stays where it was
        return;
    }
    if (key == proxy_->sortKey()) {
        proxy_->setSortKey(key, proxy_->sortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                          : Qt::AscendingOrder);
    } else {
        emit keyChosen(key);
        // Slots connected directly to keyChosen have run by now, so the proxy's key tells whether
        // one of them took it.
        if (proxy_->sortKey() != key) {  // nobody took it: the proxy is told itself
            proxy_->setSortKey(key);
        }
    }
}

void SortHeader::showOrder()
{
    const int section = sectionOf(proxy_->sortKey());
    // Size's first order is largest first, which the arrow draws as descending.
    Qt::SortOrder order = proxy_->sortOrder();
    if (proxy_->sortKey() == SortKey::Size) {
        // Only the arrow is turned, not the proxy's order: Size ascending shows as descending, and
        // after a second click the other way round.
        order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
    setSortIndicator(section, order);
}

}  // namespace velkin::app
