// The window's frame around the list: the toolbar with the compact header and the filter, and
// the count of what the filter shows.
#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolBar>
#include <QToolButton>

#include "app/header.h"
#include "app/results/hits_model.h"
#include "app/results/hits_sort.h"
#include "app/results/results_view.h"
#include "app/results/sort_header.h"
#include "app/ui/list_footer.h"
#include "app/ui/main_window.h"

namespace velkin::app {

void MainWindow::buildToolbar()
{
    toolbar_ = new QToolBar(QStringLiteral("Toolbar"), this);
    toolbar_->setObjectName(QStringLiteral("toolbar"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    // Nothing to hide it with: the filter lives there.
    toolbar_->toggleViewAction()->setVisible(false);
    toolbar_->setContextMenuPolicy(Qt::PreventContextMenu);

    // The compact header comes with the first results (setCompactHeader), before the spacer.
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    spacerAction_ = toolbar_->addWidget(spacer);

    // In a box of its own: the footer hides and shows the field, which a toolbar's own widgets
    // leave to their actions.
    auto* filterBox = new QWidget;
    filterBox->setObjectName(QStringLiteral("filterBox"));
    auto* filterRow = new QHBoxLayout(filterBox);
    filterRow->setContentsMargins(0, 0, 0, 0);
    QLineEdit* filter = footer_->filterField();
    filter->setMinimumWidth(160);
    // The field keeps its width and the box what the spacer leaves: the field at the very right.
    filterRow->addStretch(1);
    filterRow->addWidget(filter);
    filterAction_ = toolbar_->addWidget(filterBox);

    // Hidden before it joins the window, which then lays out no room for it.
    toolbar_->hide();
    addToolBar(Qt::TopToolBarArea, toolbar_);
    setUnifiedTitleAndToolBarOnMac(true);
}

void MainWindow::setCompactHeader(bool compact)
{
    if (compact && compactHeader_ == nullptr) {
        // Made when first needed: the window's first frame has neither.
        auto* box = new QWidget;
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(makeCompactHeader(QStringLiteral("Velkin"),
                                         QStringLiteral("Drop an app here, or")));
        auto* open = new QToolButton;
        open->setObjectName(QStringLiteral("compactOpenButton"));
        open->setDefaultAction(openAction_);
        open->setToolButtonStyle(Qt::ToolButtonTextOnly);
        row->addWidget(open);
        auto* apps = new QToolButton;
        apps->setObjectName(QStringLiteral("compactAppsButton"));
        apps->setDefaultAction(appsAction_);
        apps->setToolButtonStyle(Qt::ToolButtonTextOnly);
        row->addWidget(apps);
        compactHeader_ = toolbar_->insertWidget(spacerAction_, box);

        auto* headings = new SortHeader(sorted_);
        static_cast<ResultsView*>(list_)->setColumnHeader(headings);
        connect(headings, &SortHeader::keyChosen, this, [this](SortKey key) {
            if (auto* box = footer_->findChild<QComboBox*>(QStringLiteral("sortBox"))) {
                box->setCurrentIndex(static_cast<int>(key));
            }
        });
    }
    bigHeader_->setVisible(!compact);
    if (compactHeader_ != nullptr) {
        compactHeader_->setVisible(compact);
    }
    // Empty, the toolbar would be a bare strip above the big header; a filter with text stays
    // in view, so that it can be cleared.
    toolbar_->setVisible(compact || !footer_->filterField()->text().isEmpty());
}

void MainWindow::updateShownCount()
{
    footer_->showShownCount(sorted_->rowCount(), hits_->rowCount());
}

}  // namespace velkin::app
