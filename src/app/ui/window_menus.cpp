// The window's menus and which keys stay with a text field.

#include "app/ui/main_window.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "app/results/hits_sort.h"
#include "app/ui/list_footer.h"
#include "app/ui/message_queue.h"

namespace velkin::app {

namespace {

QAction* addNamed(QMenu* menu, QWidget* window, const QString& text, const char* name,
                  const QKeySequence& keys = {})
{
    auto* action = new QAction(text, window);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(keys);
    menu->addAction(action);
    // The window's own, too: elsewhere than the Mac the menu bar is built but not shown.
    window->addAction(action);
    return action;
}

}  // namespace

void MainWindow::buildMenus(QAction* findAction)
{
    QMenuBar* bar = menuBar();
    // On the Mac, Qt moves About, Settings and Quit into the application menu by their roles:
    // there they start the File menu, since a menu of their own would stay behind, empty.
#if defined(Q_OS_MACOS)
    QMenu* appMenu = bar->addMenu(QStringLiteral("File"));
#else
    QMenu* appMenu = bar->addMenu(QStringLiteral("Velkin"));
#endif
    appMenu->setObjectName(QStringLiteral("appMenu"));
    QAction* about = addNamed(appMenu, this, QStringLiteral("About Velkin"), "aboutAction");
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, [this] {
        const QString version = QCoreApplication::applicationVersion();
        messages_->information(
            QStringLiteral("About Velkin"),
            QStringLiteral("Velkin%1\nRemoves an app together with what it left behind. "
                           "Everything it moves to the Trash can be put back.")
                .arg(version.isEmpty() ? QString() : QStringLiteral(" ") + version));
    });
    makeKeepActions();
    // What is never listed.
    QAction* settings = addNamed(appMenu, this, QStringLiteral("Settings\u2026"),
                                 "settingsAction", QKeySequence::Preferences);
    settings->setMenuRole(QAction::PreferencesRole);
    connect(settings, &QAction::triggered, this, &MainWindow::onSettings);
    settingsAction_ = settings;
#if !defined(Q_OS_MACOS)
    appMenu->addSeparator();
#endif
    QAction* quit =
        addNamed(appMenu, this, QStringLiteral("Quit Velkin"), "quitAction", QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    // Through the close intercept, so that running jobs stop as when the window closes.
    connect(quit, &QAction::triggered, qApp, &QApplication::closeAllWindows);

#if defined(Q_OS_MACOS)
    QMenu* fileMenu = appMenu;
#else
    QMenu* fileMenu = bar->addMenu(QStringLiteral("File"));
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
#endif
    fileMenu->addAction(openAction_);
    fileMenu->addSeparator();
    fileMenu->addAction(moveAction_);
    fileMenu->addAction(putBackAction_);
    fileMenu->addAction(orphansAction_);
    fileMenu->addAction(resetAction_);
    fileMenu->addSeparator();
    fileMenu->addAction(exportAction_);
    fileMenu->addSeparator();
    QAction* closeWindow = addNamed(fileMenu, this, QStringLiteral("Close Window"),
                                    "closeAction", QKeySequence::Close);
    connect(closeWindow, &QAction::triggered, this, &QWidget::close);

    QMenu* editMenu = bar->addMenu(QStringLiteral("Edit"));
    editMenu->setObjectName(QStringLiteral("editMenu"));
    editMenu->addAction(undoAction_);
    editMenu->addSeparator();
    editMenu->addAction(selectAllAction_);
    editMenu->addAction(selectNoneAction_);
    editMenu->addSeparator();
    editMenu->addAction(copyListAction_);
    editMenu->addSeparator();
    editMenu->addAction(findAction);

    // The same orders as the footer's "Sort by", kept in step with it both ways.
    QMenu* viewMenu = bar->addMenu(QStringLiteral("View"));
    viewMenu->setObjectName(QStringLiteral("viewMenu"));
    auto* sortGroup = new QActionGroup(this);
    auto* sortBox = footer_->findChild<QComboBox*>(QStringLiteral("sortBox"));
    const QStringList names = sortKeyNames();
    for (int key = 0; key < names.size(); ++key) {
        QAction* sortBy = viewMenu->addAction(QStringLiteral("Sort by ") + names[key]);
        sortBy->setObjectName(QStringLiteral("sortBy") + names[key] + QStringLiteral("Action"));
        sortBy->setCheckable(true);
        sortBy->setChecked(sortBox && sortBox->currentIndex() == key);
        sortGroup->addAction(sortBy);
        connect(sortBy, &QAction::triggered, this, [sortBox, key] {
            if (sortBox) {
                sortBox->setCurrentIndex(key);
            }
        });
    }
    connect(footer_, &ListFooter::sortKeyChanged, this, [sortGroup](SortKey key) {
        const auto index = static_cast<qsizetype>(key);
        if (index < sortGroup->actions().size()) {
            sortGroup->actions()[index]->setChecked(true);
        }
    });

    QMenu* windowMenu = bar->addMenu(QStringLiteral("Window"));
    windowMenu->setObjectName(QStringLiteral("windowMenu"));
    connect(addNamed(windowMenu, this, QStringLiteral("Minimize"), "minimizeAction",
                     QKeySequence(Qt::CTRL | Qt::Key_M)),
            &QAction::triggered, this, &QWidget::showMinimized);
    connect(addNamed(windowMenu, this, QStringLiteral("Zoom"), "zoomAction"), &QAction::triggered,
            this, [this] { isMaximized() ? showNormal() : showMaximized(); });

    QMenu* helpMenu = bar->addMenu(QStringLiteral("Help"));
    helpMenu->setObjectName(QStringLiteral("helpMenu"));
    connect(addNamed(helpMenu, this, QStringLiteral("Velkin Help"), "helpAction"),
            &QAction::triggered, this, [this] {
                messages_->information(
                    QStringLiteral("Velkin Help"),
                    QStringLiteral(
                        "Drop an app on the window, or choose it with Open\u2026. Velkin lists "
                        "what the app left in the Library folders; the ticked items shown move "
                        "to the Trash after you confirm. Put Back\u2026 returns them where they "
                        "were."));
            });
#if !defined(Q_OS_MACOS)
    // The Mac shows it in its own bar; here the window keeps the room for the list.
    bar->hide();
#endif
}

bool MainWindow::keepsKeyInField(QObject* target, const QKeyEvent* key) const
{
    const bool field = qobject_cast<QLineEdit*>(target) || qobject_cast<QTextEdit*>(target) ||
                       qobject_cast<QPlainTextEdit*>(target) ||
                       qobject_cast<QAbstractSpinBox*>(target);
    if (!field) {
        return false;
    }
    // Moving and putting back act on the list, never on what is typed: Cmd+Backspace erases,
    // Cmd+Z undoes the typing.
    const QKeySequence pressed(key->keyCombination());
    for (const QAction* action : {moveAction_, undoAction_, putBackAction_}) {
        for (const QKeySequence& keys : action->shortcuts()) {
            if (keys.matches(pressed) == QKeySequence::ExactMatch) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace velkin::app
