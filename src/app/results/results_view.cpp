/*
 * Builds a list view around a model the caller supplies and gives it a HitsDelegate that can later
 * be fetched back from the view.
 */
#include "app/results/results_view.h"

#include <QListView>

#include "app/results/hits_delegate.h"

namespace velkin::app {

QListView* makeResultsView(QAbstractItemModel* model, const char* objectName)
{
    auto* view = new QListView;
    view->setObjectName(QLatin1String(objectName));
    view->setModel(model);
    // The view does not take ownership of its delegate, so parenting it here is what deletes it.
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
