#pragma once

#include <QHeaderView>

#include "app/results/hits_sort.h"

class QStandardItemModel;

namespace velkin::app {

// The clickable column headings above the results: Kind, Size and Name over the columns the
// rows draw (hitsRowLayout), the tick box's column without one. A click on a heading sorts by
// it, within each app's rows; a second click on the same heading turns the order round. The
// arrow shows the proxy's key and order, however they were chosen (the "Sort by" menu too).
class SortHeader : public QHeaderView {
    Q_OBJECT

public:
    explicit SortHeader(HitsSortProxy* proxy, QWidget* parent = nullptr);

    // The heading's section of a key; -1 for App, which has none.
    static int sectionOf(SortKey key);
    // Sizes the sections to the rows' columns at the list's font.
    void fitColumns(const QFont& rowFont);

signals:
    // A heading asked for a key other than the proxy's: the window's "Sort by" menu takes it,
    // so that the menu and the headings agree.
    void keyChosen(velkin::app::SortKey key);

private:
    void onClicked(int section);
    void showOrder();

    HitsSortProxy* proxy_;
    QStandardItemModel* headings_;
};

}  // namespace velkin::app
