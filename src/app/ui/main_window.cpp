#include "app/ui/main_window.h"

#include <algorithm>

#include <QAction>
#include <QGuiApplication>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/apps/apps_view.h"
#include "app/header.h"
#include "core/scan/scan_cache.h"
#include "app/jobs/worker.h"
#include "app/putback/put_back_dialog.h"
#include "app/results/grouped_rows.h"
#include "app/results/hits_delegate.h"
#include "app/results/hits_model.h"
#include "app/results/hits_sort.h"
#include "app/results/primary_button.h"
#include "app/results/results_view.h"
#include "app/reveal.h"
#include "core/fs/privacy_access.h"
#include "app/ui/list_footer.h"
#include "app/ui/message_queue.h"
#include "app/ui/status_texts.h"
#include "app/ui/trash_offer.h"

namespace velkin::app {

namespace {

const QString kDropText = QStringLiteral("Drop an app here.");
const QString kInfoText = QStringLiteral(
    "Note: For security and privacy reasons, macOS does not allow full automatic "
    "uninstallation.\nSome related items may still need to be removed manually in Finder.");

// A few times a second is lively enough, and costs the UI thread next to nothing.
constexpr int kProgressIntervalMs = 250;

}  // namespace

MainWindow::MainWindow(Backend backend, QWidget* parent)
    : QMainWindow(parent), backend_(std::move(backend))
{
    // Kept for the window's life: a drop after the first reads again only what changed.
    backend_.roots.cache = backend_.orphanRoots.cache = std::make_shared<ScanCache>();
    setWindowTitle(QStringLiteral("Velkin"));
    setAcceptDrops(true);
    setCentralWidget(makeUI());
    startWatching();
    // Bundles opened from the Dock or with "Open With" come to the application, not the window.
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow()
{
    // The workers first: each waits a little at most, and none reaches back into the window.
    offerScans_.clear();
    scanJob_.reset();
    moveJob_.reset();
    orphanJob_.reset();
    recheck_.reset();
    facts_.clear();
    delete putBack_.data();
}

QWidget* MainWindow::makeUI()
{
    hits_ = new HitsModel(this);
    sorted_ = new HitsSortProxy(hits_, this);
    grouped_ = new GroupedRows(sorted_, hits_, this);
    messages_ = new MessageQueue(this);

    list_ = makeResultsView(grouped_, "hitsList");
    list_->setAccessibleName(QStringLiteral("Results"));
    list_->setAccessibleDescription(
        QStringLiteral("What was found for the dropped apps, by app; ticked items move to the "
                       "Trash"));
    HitsDelegate* delegate = resultsDelegate(list_);
    connect(delegate, &HitsDelegate::revealRequested, this, &revealInFinder);
    // Cmd+A in the list ticks all, as the button does, rather than selecting every row.
    list_->installEventFilter(this);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QListView::customContextMenuRequested, this, &MainWindow::showContextMenu);

    QLabel* dropLabel = makeDropLabel(kDropText);
    dropLabel->setObjectName(QStringLiteral("dropLabel"));
    QLabel* infoLabel = makeInfoLabel(kInfoText);
    infoLabel->setObjectName(QStringLiteral("infoLabel"));

    // For the keyboard, VoiceOver and those who would rather not drag.
    openAction_ = new QAction(QStringLiteral("Open\u2026"), this);
    openAction_->setObjectName(QStringLiteral("openAction"));
    openAction_->setShortcut(QKeySequence::Open);
    connect(openAction_, &QAction::triggered, this, &MainWindow::onOpen);
    addAction(openAction_);
    openBtn_ = new QPushButton(openAction_->text());
    openBtn_->setObjectName(QStringLiteral("openButton"));
    openBtn_->setAutoDefault(false);
    openBtn_->setToolTip(QStringLiteral("Choose apps to scan (%1)")
                             .arg(openAction_->shortcut().toString(QKeySequence::NativeText)));
    openBtn_->setAccessibleDescription(QStringLiteral("Choose apps to scan for what they left"));
    connect(openBtn_, &QPushButton::clicked, openAction_, &QAction::trigger);

    auto* promptRow = new QHBoxLayout;
    promptRow->addStretch(1);
    promptRow->addWidget(dropLabel);
    promptRow->addWidget(openBtn_);
    QWidget* appsPage = makeAppsPage();
    promptRow->addWidget(appsBtn_);
    promptRow->addStretch(1);

    bigHeader_ = new QWidget;
    bigHeader_->setObjectName(QStringLiteral("bigHeader"));
    auto* dropBox = new QVBoxLayout(bigHeader_);
    dropBox->setContentsMargins(0, 0, 0, 0);
    dropBox->setSpacing(4);
    dropBox->addWidget(makeHeader(QStringLiteral("Velkin")));
    dropBox->addLayout(promptRow);

    placeholder_ = new QLabel(QStringLiteral("Results will appear here\u2026"));
    placeholder_->setObjectName(QStringLiteral("placeholder"));
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setWordWrap(true);

    // Said once, above the finds it concerns, rather than only in each find's reason.
    indexNotice_ = new QLabel;
    indexNotice_->setObjectName(QStringLiteral("indexNotice"));
    indexNotice_->setWordWrap(true);
    indexNotice_->setTextFormat(Qt::PlainText);
    indexNotice_->setAccessibleName(QStringLiteral("Notice"));
    indexNotice_->hide();
    privacyNotice_ = new QLabel;
    privacyNotice_->setObjectName(QStringLiteral("privacyNotice"));
    privacyNotice_->setWordWrap(true);
    privacyNotice_->setTextFormat(Qt::PlainText);
    privacyNotice_->setAccessibleName(QStringLiteral("Notice"));
    privacyNotice_->hide();
    privacyBox_ = new QWidget;
    auto* privacyRow = new QHBoxLayout(privacyBox_);
    privacyRow->setContentsMargins(0, 0, 0, 0);
    privacyRow->addWidget(privacyNotice_, 1);
#ifdef Q_OS_MACOS
    auto* privacySettings = new QPushButton(QStringLiteral("Open Privacy Settings"));
    privacySettings->setObjectName(QStringLiteral("privacySettingsButton"));
    connect(privacySettings, &QPushButton::clicked, this, [] { openPrivacySettings(); });
    privacyRow->addWidget(privacySettings);
#endif
    privacyBox_->hide();
    leftoversHeading_ = new QLabel;
    leftoversHeading_->setObjectName(QStringLiteral("leftoversHeading"));
    leftoversHeading_->setTextFormat(Qt::PlainText);
    leftoversHeading_->setAccessibleName(QStringLiteral("Heading"));
    QFont headingFont = leftoversHeading_->font();
    headingFont.setBold(true);
    leftoversHeading_->setFont(headingFont);
    leftoversHeading_->hide();
    // Access given in the system's settings shows when the user comes back.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive) {
                    recheckPrivacy();
                }
            });

    // The list and the placeholder share one background, the input background of the theme.
    center_ = new QStackedWidget;
    center_->setObjectName(QStringLiteral("center"));
    center_->setBackgroundRole(QPalette::Base);
    center_->setAutoFillBackground(true);
    center_->addWidget(placeholder_);
    center_->addWidget(list_);
    center_->addWidget(appsPage);
    center_->setCurrentWidget(appsPage);

    // Below the list, as Finder keeps its status line: totals and order, or a job's progress.
    footer_ = new ListFooter;
    connect(hits_, &HitsModel::totalsChanged, this,
            [this] { footer_->showTotals(hits_->totals()); });
    connect(footer_, &ListFooter::sortKeyChanged, sorted_,
            [this](SortKey key) { sorted_->setSortKey(key); });
    connect(footer_, &ListFooter::filterChanged, sorted_, &HitsSortProxy::setFilterText);
    connect(footer_, &ListFooter::filterChanged, this, &MainWindow::updateShownCount);
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(sorted_, signal, this, &MainWindow::updateShownCount);
    }
    connect(sorted_, &QAbstractItemModel::modelReset, this, &MainWindow::updateShownCount);
    connect(footer_, &ListFooter::cancelRequested, this, &MainWindow::onCancel);
    connect(hits_, &HitsModel::totalsChanged, this,
            [this] { moveBtn_->setEnabled(moveOffered()); });
    connect(hits_, &HitsModel::totalsChanged, this, &MainWindow::updateLeftoversHeading);
    footer_->showTotals(hits_->totals());

    moveBtn_ = new QPushButton(QStringLiteral("Move Selected to Trash"));
    moveBtn_->setObjectName(QStringLiteral("moveButton"));
    makePrimary(moveBtn_);
    connect(moveBtn_, &QPushButton::clicked, this, &MainWindow::onMove);

    selectAllBtn_ = new QPushButton(QStringLiteral("Select all"));
    selectAllBtn_->setObjectName(QStringLiteral("selectAllButton"));
    selectAllBtn_->setAutoDefault(false);
    connect(selectAllBtn_, &QPushButton::clicked, this, [this] { setShownSelected(true); });

    selectNoneBtn_ = new QPushButton(QStringLiteral("Select none"));
    selectNoneBtn_->setObjectName(QStringLiteral("selectNoneButton"));
    selectNoneBtn_->setAutoDefault(false);
    connect(selectNoneBtn_, &QPushButton::clicked, this, [this] { setShownSelected(false); });
    selectNoneAction_ = new QAction(QStringLiteral("Select None"), this);
    selectNoneAction_->setObjectName(QStringLiteral("selectNoneAction"));
    // As most Mac apps deselect; Finder's own Option-Cmd-A is too far from Cmd+A's reach.
    selectNoneAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    connect(selectNoneAction_, &QAction::triggered, this, [this] { setShownSelected(false); });
    addAction(selectNoneAction_);

    // The keyboard's ways to the same: Cmd+A ticks all, Cmd+Backspace moves (after the sheet),
    // Cmd+F filters, Cmd+Z puts the last move back.
    selectAllAction_ = new QAction(QStringLiteral("Select All"), this);
    selectAllAction_->setObjectName(QStringLiteral("selectAllAction"));
    selectAllAction_->setShortcut(QKeySequence::SelectAll);
    connect(selectAllAction_, &QAction::triggered, this, [this] { setShownSelected(true); });
    addAction(selectAllAction_);
    moveAction_ = new QAction(QStringLiteral("Move to Trash"), this);
    moveAction_->setObjectName(QStringLiteral("moveAction"));
    moveAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    connect(moveAction_, &QAction::triggered, this, &MainWindow::onMove);
    addAction(moveAction_);
    auto* findAction = new QAction(QStringLiteral("Find"), this);
    findAction->setObjectName(QStringLiteral("findAction"));
    findAction->setShortcut(QKeySequence::Find);
    connect(findAction, &QAction::triggered, this, &MainWindow::focusSearch);
    addAction(findAction);
    undoAction_ = new QAction(QStringLiteral("Undo Move"), this);
    undoAction_->setObjectName(QStringLiteral("undoAction"));
    undoAction_->setShortcut(QKeySequence::Undo);
    connect(undoAction_, &QAction::triggered, this, &MainWindow::onUndo);
    addAction(undoAction_);

    // Beside the move it undoes; on the Mac also in the File menu, where Finder keeps its own
    // Put Back.
    putBackAction_ = new QAction(QStringLiteral("Put Back\u2026"), this);
    putBackAction_->setObjectName(QStringLiteral("putBackAction"));
    // Beside Cmd+Z, which opens it at the last move; Velkin has no move to redo.
    putBackAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    connect(putBackAction_, &QAction::triggered, this, &MainWindow::onPutBack);
    addAction(putBackAction_);
    // Beside Put Back…: for apps already gone, there is nothing to drop.
    orphansAction_ = new QAction(QStringLiteral("Find Leftovers of Deleted Apps\u2026"), this);
    orphansAction_->setObjectName(QStringLiteral("findOrphansAction"));
    // L for leftovers: no menu command of a Mac app's usual set takes Cmd+Shift+L.
    orphansAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    connect(orphansAction_, &QAction::triggered, this, &MainWindow::onFindOrphans);
    addAction(orphansAction_);
    buildMenus(findAction);
    putBackBtn_ = new QPushButton(putBackAction_->text());
    putBackBtn_->setObjectName(QStringLiteral("showPutBackButton"));
    putBackBtn_->setAutoDefault(false);
    putBackBtn_->setToolTip(
        QStringLiteral("Put items that Velkin moved to the Trash back where "
                       "they came from"));
    connect(putBackBtn_, &QPushButton::clicked, putBackAction_, &QAction::trigger);

    orphansBtn_ = new QPushButton(orphansAction_->text());
    orphansBtn_->setObjectName(QStringLiteral("findOrphansButton"));
    orphansBtn_->setAutoDefault(false);
    orphansBtn_->setToolTip(QStringLiteral("List what apps that are no longer installed left in "
                                           "the Library folders"));
    orphansBtn_->setAccessibleDescription(orphansBtn_->toolTip());
    connect(orphansBtn_, &QPushButton::clicked, orphansAction_, &QAction::trigger);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(selectAllBtn_);
    buttonRow->addWidget(selectNoneBtn_);
    buttonRow->addStretch(1);
    buttonRow->addWidget(orphansBtn_);
    buttonRow->addWidget(putBackBtn_);
    buttonRow->addWidget(moveBtn_);

    auto* bottom = new QVBoxLayout;
    bottom->setSpacing(8);
    bottom->addWidget(infoLabel);
    bottom->addLayout(buttonRow);

    progressTimer_.setInterval(kProgressIntervalMs);
    connect(&progressTimer_, &QTimer::timeout, this, &MainWindow::updateProgress);

    prune_ = startAutoPruneMissingFiles(hits_, this);

    auto* content = new QWidget;
    auto* border = new QVBoxLayout(content);
    border->setContentsMargins(12, 0, 12, 12);
    border->setSpacing(8);
    border->addWidget(bigHeader_);
    border->addWidget(indexNotice_);
    border->addWidget(privacyBox_);
    trashOffer_ = new TrashOffer;
    connect(trashOffer_, &TrashOffer::showRequested, this, &MainWindow::showOffer);
    connect(trashOffer_, &TrashOffer::dismissed, this, [this] { offered_.reset(); });
    border->addWidget(trashOffer_);
    border->addWidget(leftoversHeading_);
    border->addWidget(center_, 1);
    border->addWidget(footer_);
    border->addLayout(bottom);
    moveBtn_->setEnabled(moveOffered());
    buildToolbar();
    syncAppsPage();
    return content;
}

void MainWindow::showList(bool show)
{
    // With nothing listed, the installed apps are what there is to choose from.
    center_->setCurrentWidget(show ? static_cast<QWidget*>(list_) : appsView_);
    setCompactHeader(show);
    if (!show) {
        indexNotice_->hide();  // no find left that it concerns
    }
    syncAppsPage();
    updateLeftoversHeading();
}

void MainWindow::setPrivacyNotice(const QString& text)
{
    privacyNotice_->setText(text);
    privacyNotice_->setVisible(!text.isEmpty());
    privacyBox_->setVisible(!text.isEmpty());
}

void MainWindow::recheckPrivacy()
{
    if (privacyBox_->isHidden() || (refusedFolders_.empty() && refusedTrashes_.empty())) {
        return;
    }
    const auto refused = [](const std::string& dir) { return listingRefused(dir); };
    QStringList lines;
    if (!refusedTrashes_.empty()) {
        lines << QString::fromLatin1(std::any_of(refusedTrashes_.begin(), refusedTrashes_.end(),
                                                 refused)
                                         ? kTrashRefusedNotice
                                         : kTrashReadable);
    }
    if (!refusedFolders_.empty()) {
        const auto still = std::count_if(refusedFolders_.begin(), refusedFolders_.end(), refused);
        lines << QString::fromStdString(still > 0
                                            ? refusedFoldersNotice(static_cast<size_t>(still))
                                            : std::string(kRefusedFoldersReadable));
    }
    setPrivacyNotice(lines.join(QLatin1Char('\n')));
}

void MainWindow::setShownSelected(bool selected)
{
    if (sorted_->filterText().isEmpty()) {
        hits_->setAllSelected(selected);
    } else {
        hits_->setRowsSelected(grouped_->shownHitRows(), selected);
    }
}

std::function<bool(size_t row)> MainWindow::shownRowTest() const
{
    if (sorted_->filterText().isEmpty()) {
        return {};
    }
    auto shown = std::make_shared<std::vector<char>>(hits_->hits().size(), 0);
    for (const size_t row : grouped_->shownHitRows()) {
        (*shown)[row] = 1;
    }
    return [shown](size_t row) { return row < shown->size() && (*shown)[row] != 0; };
}

bool MainWindow::moveOffered() const
{
    return !busy() && !sheet_ && hits_->totals().ticked > 0;
}

QMenu* MainWindow::contextMenu() const
{
    return menu_;
}

void MainWindow::showContextMenu(const QPoint& pos)
{
    const QModelIndex index = list_->indexAt(pos);
    if (!index.isValid()) {
        return;
    }
    const QString path = index.data(HitsModel::PathRole).toString();
    delete menu_.data();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Reveal in Finder"), this, [path] { revealInFinder(path); })
        ->setObjectName(QStringLiteral("revealAction"));
    menu->addAction(QStringLiteral("Copy Path"), this,
                    [path] { QGuiApplication::clipboard()->setText(path); })
        ->setObjectName(QStringLiteral("copyPathAction"));
    menu->addAction(QStringLiteral("Open Enclosing Folder"), this,
                    [path] { openEnclosingFolder(path); })
        ->setObjectName(QStringLiteral("openFolderAction"));
    addKeepActions(menu, index);
    menu_ = menu;
    menu->popup(list_->viewport()->mapToGlobal(pos));
}

JobState MainWindow::jobState() const
{
    if (scanJob_) {
        return JobState::Scanning;
    }
    if (orphanJob_) {
        return JobState::FindingLeftovers;
    }
    if (recheck_) {
        return JobState::Rechecking;
    }
    if (quitting_) {
        return JobState::QuittingApps;
    }
    return moveJob_ ? JobState::Moving : JobState::Idle;
}

bool MainWindow::stopping() const
{
    switch (jobState()) {
    case JobState::Scanning:
        return scanJob_->cancelled();
    case JobState::FindingLeftovers:
        return orphanJob_->cancelled();
    case JobState::Moving:
        return moveJob_->cancelled();
    case JobState::Rechecking:  // short and bounded: it is not cancelled, it is waited for
    case JobState::QuittingApps:  // bounded too
    case JobState::Idle:
        break;
    }
    return false;
}

void MainWindow::onCancel()
{
    if (stopping()) {
        return;
    }
    switch (jobState()) {
    case JobState::Scanning:
        scanJob_->cancel();
        break;
    case JobState::FindingLeftovers:
        orphanJob_->cancel();
        break;
    case JobState::Moving:
        moveJob_->cancel();
        break;
    case JobState::Rechecking:
    case JobState::QuittingApps:
    case JobState::Idle:
        return;
    }
    updateControls();
    updateProgress();
}

void MainWindow::endJob()
{
    updateControls();
    footer_->showTotals(hits_->totals());
}

void MainWindow::updateControls()
{
    const JobState state = jobState();
    const bool busy = state != JobState::Idle;
    const bool moving = state == JobState::Moving;
    // The menu's and the keyboard's Move stay, and say "Nothing selected" when nothing is.
    moveBtn_->setEnabled(moveOffered());
    moveAction_->setEnabled(!busy && !sheet_);
    openAction_->setEnabled(!busy);
    openBtn_->setEnabled(!busy);
    putBackAction_->setEnabled(!busy);
    undoAction_->setEnabled(!busy);
    putBackBtn_->setEnabled(!busy);
    orphansBtn_->setEnabled(!busy);
    orphansAction_->setEnabled(!busy);
    resetAction_->setEnabled(!busy && !sheet_);
    selectAllBtn_->setEnabled(!moving);
    selectNoneBtn_->setEnabled(!moving);
    selectAllAction_->setEnabled(!moving);
    selectNoneAction_->setEnabled(!moving);
    footer_->setCancelEnabled(!stopping() && state != JobState::Rechecking);
    syncAppsPage();
    if (busy) {
        progressTimer_.start();
    } else {
        progressTimer_.stop();
        footer_->showRest();
    }
}

void MainWindow::updateProgress()
{
    const bool stop = stopping();
    switch (jobState()) {
    case JobState::Scanning:
        footer_->showProgress(stop ? QStringLiteral("Stopping\u2026")
                                   : scanningText(scanJob_->progress()));
        break;
    case JobState::FindingLeftovers:
        footer_->showProgress(stop ? QStringLiteral("Stopping\u2026")
                                   : orphansText(orphanJob_->progress()));
        break;
    case JobState::Rechecking:
        footer_->showProgress(QStringLiteral("Checking whether the leftovers have an owner "
                                             "now\u2026"));
        break;
    case JobState::QuittingApps:
        footer_->showProgress(QStringLiteral("Waiting for the apps to quit\u2026"));
        break;
    case JobState::Moving: {
        const MoveJob::Progress p = moveJob_->progress();
        footer_->showProgress(stop ? QStringLiteral("Stopping after the current item\u2026")
                                   : QStringLiteral("Moving to the Trash: %1 of %2")
                                         .arg(groupedNumber(static_cast<qint64>(p.done)),
                                              groupedNumber(static_cast<qint64>(p.total))),
                              static_cast<qint64>(p.done), static_cast<qint64>(p.total));
        break;
    }
    case JobState::Idle:
        break;
    }
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // Reaches the window when the focused widget leaves Esc alone, as the list, the filter and
    // the buttons do. While a job runs Esc stops it, as Cancel beside its progress does (the
    // filter stays in the toolbar and keeps its text); otherwise a filter is cleared.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (busy()) {
            onCancel();
            return;
        }
        QLineEdit* filter = footer_->filterField();
        if (filter->isVisible() && !filter->text().isEmpty()) {
            filter->clear();
            return;
        }
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Nothing is waited for here: a job told to stop winds down on its own, and the window's
    // destruction waits for it a little at most.
    closed_ = true;
    prune_->stop();
    appsView_->stop();
    if (scanJob_) {
        scanJob_->cancel();
    }
    if (moveJob_) {
        moveJob_->cancel();
    }
    if (orphanJob_) {
        orphanJob_->cancel();
    }
    if (putBack_) {
        putBack_->abandon();
    }
    if (sheet_) {
        sheet_->reject();
    }
    for (const auto& facts : facts_) {
        facts->requestStop();
    }
    qApp->removeEventFilter(this);
    QMainWindow::closeEvent(event);
}

}  // namespace velkin::app
