/*
 * Keeps a row of column headings in a margin above a scrolling list, and builds that list with its
 * fixed settings. Qt's own layout calls, a new header and a font change meet in updateGeometries,
 * so the headings' place and widths are set in one spot. Without a header the list lays out as a
 * plain QListView.
 */
#include "app/results/results_view.h"

#include <QEvent>
#include <QHeaderView>

#include "app/results/hits_delegate.h"
#include "app/results/sort_header.h"

namespace velkin::app {

void ResultsView::setColumnHeader(QHeaderView* header)
{
    header_ = header;
    header_->setParent(this);
    // Giving a widget a new parent hides it, so it has to be shown again.
    header_->show();
    updateGeometries();
}

void ResultsView::updateGeometries()
{
    if (header_ != nullptr) {
        const int height = header_->sizeHint().height();
        if (viewportMargins().top() != height) {  // a change lays the viewport out again
            setViewportMargins(0, height, 0, 0);
        }
        const QRect area = viewport()->geometry();
        // The viewport begins below the margin: with a height of 24 and no frame its top is 24,
        // and the header lands at 0.
        header_->setGeometry(area.left(), area.top() - height, area.width(), height);
        if (auto* sort = qobject_cast<SortHeader*>(header_)) {
            sort->fitColumns(font());
        }
    }
    QListView::updateGeometries();
}

void ResultsView::changeEvent(QEvent* event)
{
    QListView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometries();  // the kind column follows the font
    }
}

ResultsView* makeResultsView(QAbstractItemModel* model, const char* objectName)
{
    auto* view = new ResultsView;
    view->setObjectName(QLatin1String(objectName));
    view->setModel(model);
    view->setItemDelegate(new HitsDelegate(view));
    view->setUniformItemSizes(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setFrameShape(QFrame::NoFrame);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return view;
}

HitsDelegate* resultsDelegate(QListView* view)
{
    return qobject_cast<HitsDelegate*>(view->itemDelegate());
}

}  // namespace velkin::app
