#pragma once

class QAbstractItemModel;
class QListView;

namespace velkin::app {

class HitsDelegate;

// The list of found or moved items, one look wherever it shows: the window's results, the Put
// Back view's items. Rows of one height drawn by a HitsDelegate (so 100,000 rows cost what the
// visible ones cost), no frame, no horizontal scroll bar (paths elide instead), one row
// selected at a time, ticks by click or Space, no editing. A click on a path asks the
// delegate to reveal it.
QListView* makeResultsView(QAbstractItemModel* model, const char* objectName);
HitsDelegate* resultsDelegate(QListView* view);

}  // namespace velkin::app
