// The window's first page: the installed apps, whose chosen ones are scanned as a drop of them.

#include "app/ui/main_window.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolBar>
#include <utility>

#include "app/apps/apps_view.h"
#include "app/results/hits_model.h"
#include "app/ui/list_footer.h"

namespace velkin::app {

QWidget* MainWindow::makeAppsPage()
{
    appsView_ = new AppsView;
    // Exactly what a drop of them does, refusals included.
    connect(appsView_, &AppsView::showLeftovers, this, &MainWindow::onDrop);
    appsBtn_ = new QPushButton;
    appsBtn_->setObjectName(QStringLiteral("appsButton"));
    appsBtn_->setAutoDefault(false);
    // The same switch for the compact header, which stands in for the big one once results
    // are listed.
    appsAction_ = new QAction(this);
    appsAction_->setObjectName(QStringLiteral("appsAction"));
    connect(appsAction_, &QAction::triggered, this, [this] {
        if (center_->currentWidget() == appsView_) {
            showList(true);
        } else {
            showAppsPage();
        }
    });
    connect(appsBtn_, &QPushButton::clicked, appsAction_, &QAction::trigger);
    listApps();
    return appsView_;
}

void MainWindow::listApps()
{
    appsView_->list(CatalogOptions{.roots = backend_.roots},
                    backend_.lastOpened ? backend_.lastOpened
                                        : systemLastOpened(backend_.roots.home),
                    backend_.checks);
}

void MainWindow::leaveAppsPage()
{
    if (center_->currentWidget() == appsView_) {
        center_->setCurrentWidget(placeholder_);
    }
}

void MainWindow::showAppsPage()
{
    center_->setCurrentWidget(appsView_);
    syncAppsPage();
}

void MainWindow::syncAppsPage()
{
    if (appsView_ == nullptr || selectNoneBtn_ == nullptr) {
        return;  // still being made
    }
    const bool apps = center_->currentWidget() == appsView_;
    if (apps && !appsShown_ && !closed_) {
        listApps();
    }
    appsShown_ = apps;
    const bool anyResults = !hits_->hits().empty();
    // Results kept behind the apps page are out of reach there: nothing acts on rows out of
    // sight. A job's progress still shows.
    const bool results = !apps || busy() || !anyResults;
    footer_->setVisible(results);
    selectAllBtn_->setVisible(results);
    selectNoneBtn_->setVisible(results);
    moveBtn_->setVisible(results);
    // Their keys too: Cmd+Backspace must not move, nor Cmd+Shift+A untick, what is not shown.
    if (!results) {
        moveAction_->setEnabled(false);
        selectAllAction_->setEnabled(false);
        selectNoneAction_->setEnabled(false);
    }
    const bool wasHidden = std::exchange(resultsHidden_, !results);
    if (wasHidden && results) {
        updateControls();  // gives the keys back; calls here again, with nothing to change
    }
    appsBtn_->setText(apps ? QStringLiteral("Back to Results")
                           : QStringLiteral("Installed Apps"));
    appsBtn_->setToolTip(apps ? QStringLiteral("Show what was found for the apps scanned")
                              : QStringLiteral("Choose among the installed apps"));
    appsBtn_->setVisible(!apps || anyResults);
    appsAction_->setText(appsBtn_->text());
    appsAction_->setToolTip(appsBtn_->toolTip());
    appsAction_->setVisible(!apps || anyResults);
    // The toolbar's filter is the results' own: not on the apps page, which has its search.
    if (filterAction_ != nullptr) {
        filterAction_->setVisible(!apps);
    }
    updateLeftoversHeading();  // a heading of the results, not of the apps
}

void MainWindow::focusSearch()
{
    if (center_->currentWidget() == appsView_) {
        appsView_->searchField()->setFocus(Qt::ShortcutFocusReason);
        appsView_->searchField()->selectAll();
    } else {
        toolbar_->show();  // the filter's place, also before anything is listed
        footer_->focusFilter();
    }
}

AppsView* MainWindow::appsView() const
{
    return appsView_;
}

}  // namespace velkin::app
