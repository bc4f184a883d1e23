#pragma once

#include <QListView>

class QAbstractItemModel;
class QHeaderView;

namespace velkin::app {

class HitsDelegate;

// The list of found or moved items, one look wherever it shows: the window's results, the Put
// Back view's items. Rows of one height drawn by a HitsDelegate (so 100,000 rows cost what the
// visible ones cost), no frame, no horizontal scroll bar (paths elide instead), one row
// selected at a time, ticks by click or Space, no editing. A click on a path asks the
// delegate to reveal it.
class ResultsView : public QListView {
    Q_OBJECT

public:
    using QListView::QListView;

    // Column headings above the rows, as a table has them: they stay while the rows scroll.
    void setColumnHeader(QHeaderView* header);
    QHeaderView* columnHeader() const { return header_; }

protected:
    void updateGeometries() override;
    void changeEvent(QEvent* event) override;

private:
    QHeaderView* header_ = nullptr;
};

ResultsView* makeResultsView(QAbstractItemModel* model, const char* objectName);
HitsDelegate* resultsDelegate(QListView* view);

}  // namespace velkin::app
