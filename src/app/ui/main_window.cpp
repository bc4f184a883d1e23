#include "app/ui/main_window.h"
#include "core/receipts/install_records.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileOpenEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>
#include <unordered_set>

#include "app/app_facts.h"
#include "app/background_mark.h"
#include "app/system_extension_mark.h"
#include "app/jobs/worker.h"
#include "app/results/grouped_rows.h"
#include "app/results/primary_button.h"
#include "app/results/results_view.h"
#include "core/fs/paths.h"
#include "core/scan/scan_cache.h"

#include "app/header.h"
#include "app/results/hits_delegate.h"
#include "app/results/hits_model.h"
#include "app/results/hits_sort.h"
#include "app/putback/put_back_dialog.h"
#include "app/reveal.h"
#include "app/ui/list_footer.h"
#include "app/ui/message_queue.h"
#include "app/ui/move_summary.h"
#include "app/ui/quit_and_move.h"
#include "core/format.h"
#include "core/fs/paths.h"

namespace velkin::app {

namespace {

const QString kDropText = QStringLiteral("Drop an app here.");
const QString kRunningWarning = QStringLiteral("Running");
const QString kInfoText = QStringLiteral(
    "Note: For security and privacy reasons, macOS does not allow full automatic "
    "uninstallation.\nSome related items may still need to be removed manually in Finder.");

// A few times a second is lively enough, and costs the UI thread next to nothing.
constexpr int kProgressIntervalMs = 250;

// Local paths of the dropped items, in drop order; items that are no local file are skipped.
QStringList localPaths(const QMimeData* mime)
{
    QStringList paths;
    if (mime == nullptr || !mime->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile()) {
            continue;
        }
        QString path = url.toLocalFile();
        // macOS hands folders over as file URLs with a trailing slash; the bundle is the folder.
        while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
            path.chop(1);
        }
        if (!path.isEmpty()) {
            paths.append(path);
        }
    }
    return paths;
}

QString countText(qint64 n, const char* one, const char* many)
{
    return groupedNumber(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

QString scanningText(const ScanJob::Progress& p)
{
    QString text =
        QStringLiteral("Scanning ") + QFileInfo(QString::fromStdString(p.appPath)).fileName();
    if (p.bundles > 1) {
        text += QStringLiteral(" (%1 of %2)").arg(p.bundle + 1).arg(p.bundles);
    }
    if (p.items == 0) {
        return text + QStringLiteral("\u2026");
    }
    return text + QStringLiteral(": ") + countText(p.items, "item", "items") +
           QStringLiteral(", ") + QString::fromStdString(formatBytes(p.bytes));
}

// The bundle itself, when it has no Info.plist: nothing says it is an app, so it is listed for
// the user to judge but does not move unless ticked.
void untickBundleWithoutInfo(const std::string& appPath, std::vector<Hit>& found)
{
    if (hasInfoPlist(appPath)) {
        return;
    }
    const std::string bundle = cleanPath(appPath);
    for (Hit& hit : found) {
        if (hit.Kind == kKindApp && cleanPath(hit.Path) == bundle) {
            hit.Selected = false;
            hit.Reason = "no Info.plist: nothing says this folder is an app";
        }
    }
}

QString orphansText(const ScanProgress& p)
{
    QString text = QStringLiteral("Looking for leftovers of deleted apps");
    if (p.items == 0) {
        return text + QStringLiteral("\u2026");
    }
    return text + QStringLiteral(": ") + countText(p.items, "item", "items") +
           QStringLiteral(", ") + QString::fromStdString(formatBytes(p.bytes));
}

// What a move of leftovers left in place because it gained an owner; empty when nothing did.
QString ownedText(const QStringList& owned)
{
    if (owned.isEmpty()) {
        return {};
    }
    return QStringLiteral("\n\nLeft in place, no longer a leftover:\n") +
           owned.join(QLatin1Char('\n'));
}

QString pluralText(qint64 n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(groupedNumber(n), QLatin1String(n == 1 ? one : many));
}

}  // namespace

std::function<void(QWidget*, std::function<void(const QStringList&)>)>
Backend::defaultAppChooser()
{
    return [](QWidget* parent, std::function<void(const QStringList&)> done) {
        auto* dialog = new QFileDialog(parent, QStringLiteral("Open Apps"));
        dialog->setObjectName(QStringLiteral("openDialog"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::ExistingFiles);
        dialog->setNameFilter(QStringLiteral("Applications (*.app)"));
        dialog->setWindowModality(Qt::WindowModal);
        const QStringList defaults = QStandardPaths::standardLocations(
            QStandardPaths::ApplicationsLocation);
        if (!defaults.isEmpty()) {
            dialog->setDirectory(defaults.front());
        }
        QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                         [done = std::move(done)](const QStringList& files) { done(files); });
        dialog->open();
    };
}

MainWindow::MainWindow(Backend backend, QWidget* parent)
    : QMainWindow(parent), backend_(std::move(backend))
{
    // Kept for the window's life: a drop after the first reads again only what changed.
    backend_.roots.cache = backend_.orphanRoots.cache = std::make_shared<ScanCache>();
    setWindowTitle(QStringLiteral("Velkin"));
    setAcceptDrops(true);
    setCentralWidget(makeUI());
    // Bundles opened from the Dock or with "Open With" come to the application, not the window.
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow()
{
    // The workers first: each waits a little at most, and none reaches back into the window.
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
    promptRow->addStretch(1);

    auto* dropBox = new QVBoxLayout;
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

    // The list and the placeholder share one background, the input background of the theme.
    center_ = new QStackedWidget;
    center_->setObjectName(QStringLiteral("center"));
    center_->setBackgroundRole(QPalette::Base);
    center_->setAutoFillBackground(true);
    center_->addWidget(placeholder_);
    center_->addWidget(list_);
    center_->setCurrentWidget(placeholder_);

    // Below the list, as Finder keeps its status line: totals and order, or a job's progress.
    footer_ = new ListFooter;
    connect(hits_, &HitsModel::totalsChanged, this,
            [this] { footer_->showTotals(hits_->totals()); });
    connect(footer_, &ListFooter::sortKeyChanged, sorted_, &HitsSortProxy::setSortKey);
    connect(footer_, &ListFooter::filterChanged, sorted_, &HitsSortProxy::setFilterText);
    connect(footer_, &ListFooter::cancelRequested, this, &MainWindow::onCancel);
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
    connect(findAction, &QAction::triggered, footer_, &ListFooter::focusFilter);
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
    connect(putBackAction_, &QAction::triggered, this, &MainWindow::onPutBack);
    // Beside Put Back…: for apps already gone, there is nothing to drop.
    orphansAction_ = new QAction(QStringLiteral("Find Leftovers of Deleted Apps\u2026"), this);
    orphansAction_->setObjectName(QStringLiteral("findOrphansAction"));
    connect(orphansAction_, &QAction::triggered, this, &MainWindow::onFindOrphans);
#if defined(Q_OS_MACOS)
    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("File"));
    fileMenu->addAction(openAction_);
    fileMenu->addAction(putBackAction_);
    fileMenu->addAction(orphansAction_);
    fileMenu->addAction(moveAction_);
    QMenu* editMenu = menuBar()->addMenu(QStringLiteral("Edit"));
    editMenu->addAction(undoAction_);
    editMenu->addAction(selectAllAction_);
    editMenu->addAction(findAction);
#endif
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
    border->addLayout(dropBox);
    border->addWidget(indexNotice_);
    border->addWidget(center_, 1);
    border->addWidget(footer_);
    border->addLayout(bottom);
    return content;
}

void MainWindow::showList(bool show)
{
    center_->setCurrentWidget(show ? static_cast<QWidget*>(list_) : placeholder_);
    if (!show) {
        indexNotice_->hide();  // no find left that it concerns
    }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!localPaths(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    if (!localPaths(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QStringList paths = localPaths(event->mimeData());
    if (paths.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    // Handled after the drop has returned, so the drag source (Finder) is not kept waiting.
    QMetaObject::invokeMethod(
        this, [this, paths] { onDrop(paths); }, Qt::QueuedConnection);
}

void MainWindow::openApps(const QStringList& paths)
{
    QStringList clean;
    for (QString path : paths) {
        while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
            path.chop(1);
        }
        if (!path.isEmpty()) {
            clean.append(path);
        }
    }
    if (clean.isEmpty()) {
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, clean] { onDrop(clean); }, Qt::QueuedConnection);
}

void MainWindow::onOpen()
{
    if (closed_ || !backend_.chooseApps) {
        return;
    }
    backend_.chooseApps(this, [window = QPointer<MainWindow>(this)](const QStringList& paths) {
        if (window) {
            window->openApps(paths);
        }
    });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::SelectAll)) {
        if (selectAllAction_->isEnabled()) {
            setShownSelected(true);
        }
        return true;
    }
    if (event->type() == QEvent::FileOpen && watched == qApp) {
        const QString path = static_cast<QFileOpenEvent*>(event)->file();
        if (!path.isEmpty()) {
            // The system sends one event per bundle; those of one gesture go as one drop.
            if (pendingOpen_.isEmpty()) {
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        const QStringList paths = std::exchange(pendingOpen_, {});
                        onDrop(paths);
                    },
                    Qt::QueuedConnection);
            }
            pendingOpen_.append(path);
        }
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::onDrop(const QStringList& paths)
{
    std::vector<std::string> appPaths;
    std::unordered_set<std::string> seen;
    for (const QString& path : paths) {
        if (!path.endsWith(QStringLiteral(".app"), Qt::CaseInsensitive)) {
            continue;
        }
        // The same bundle twice in one drop is scanned once.
        std::string bundle = path.toStdString();
        if (seen.insert(cleanPath(bundle)).second) {
            appPaths.push_back(std::move(bundle));
        }
    }
    if (appPaths.empty()) {
        messages_->information(QStringLiteral("Invalid drop"),
                               QStringLiteral("Please drop one or more .app bundles."));
        return;
    }
    if (closed_) {
        return;
    }
    // One job at a time: a drop during one is refused rather than queued, since it would
    // change the very list the running job works on.
    if (scanJob_ || orphanJob_) {
        messages_->information(QStringLiteral("Scan in progress"),
                               QStringLiteral("Please wait until the current scan has finished, "
                                              "or cancel it, before dropping more apps."));
        return;
    }
    if (moveJob_ || recheck_) {
        messages_->information(QStringLiteral("Move in progress"),
                               QStringLiteral("Please wait until the items have been moved to "
                                              "the Trash before dropping more apps."));
        return;
    }

    // The drop adds its apps to the list; an app listed already keeps its rows until its new
    // finds take their place.
    hold_.emplace(*prune_);
    scanApps_.clear();
    std::vector<std::pair<int, std::string>> newApps;
    for (const std::string& appPath : appPaths) {
        const std::string key = cleanPath(appPath);
        const bool known = hits_->findApp(key) >= 0;
        const int app = hits_->addApp(key);
        scanApps_.push_back(app);
        if (!known) {
            newApps.emplace_back(app, appPath);
        }
    }
    startFacts(std::move(newApps));

    ScanFunction scan = backend_.scan;
    if (!scan) {
        scan = dropScanner(backend_.roots, appPaths);
    }
    // Apps macOS keeps for itself are refused before anything is looked at.
    scan = [scan = std::move(scan), refuse = backend_.checks.protectedReason](
               std::string_view appPath,
               const ScanControl& control) -> std::expected<std::vector<Hit>, Error> {
        const std::string path(appPath);
        if (refuse) {
            if (std::string why = refuse(path); !why.empty()) {
                return std::unexpected(Error::make(std::move(why)));
            }
        }
        auto found = scan(appPath, control);
        if (found) {
            untickBundleWithoutInfo(path, *found);
        }
        return found;
    };
    ScanJob::Events events;
    events.found = [this](int bundle, PreparedRows found) {
        // An item found for two apps is listed under each.
        hits_->replaceAppHits(scanApps_[static_cast<std::size_t>(bundle)], std::move(found));
        showList(!hits_->hits().empty());
    };
    events.failed = [this](int, const Error& error) { messages_->error(error); };
    events.indexGap = [this](const Error& why) {
        indexNotice_->setText(QString::fromStdString(indexGapNotice(why)));
        indexNotice_->show();
    };
    events.finished = [this](bool cancelled) { scanFinished(cancelled); };
    scanJob_ = std::make_unique<ScanJob>(std::move(appPaths), std::move(scan), std::move(events));
    updateControls();
    updateProgress();
}

void MainWindow::startFacts(std::vector<std::pair<int, std::string>> apps)
{
    // Workers of earlier drops that are done go; the others finish on their own.
    std::erase_if(facts_, [](const std::unique_ptr<Worker>& w) { return w->finished(); });
    if (apps.empty()) {
        return;
    }
    auto running = backend_.checks.running;
    facts_.push_back(std::make_unique<Worker>(
        [this, apps = std::move(apps), running, systemRoot = backend_.roots.systemRoot,
         home = backend_.roots.home, store = backend_.backgroundStoreDir](
            std::stop_token stop, const Worker::Outbox& outbox) {
            // The receipts are indexed once for the drop, on first use; so is the store.
            InstallRecords records(systemRoot, home);
            BackgroundMarks marks(store);
            for (const auto& [app, path] : apps) {
                if (stop.stop_requested()) {
                    return;
                }
                AppFacts facts = readAppFacts(path);
                facts.origin = withSystemExtensionMark(
                    withBackgroundMark(QString::fromStdString(records.origin(path).text()),
                                       marks.listed(path)),
                    hasSystemExtension(path));
                const bool runs = running && running(path);
                outbox.post([this, app, facts = std::move(facts), runs]() mutable {
                    hits_->setAppFacts(app, std::move(facts));
                    hits_->setAppWarning(app, runs ? kRunningWarning : QString());
                });
            }
        }));
}

void MainWindow::scanFinished(bool cancelled)
{
    scanJob_.reset();
    hold_.reset();
    bool foundAny = false;
    for (const int app : scanApps_) {
        foundAny = foundAny || hits_->appTotals(app).rows > 0;
    }
    if (!cancelled && !foundAny && !closed_) {
        messages_->information(QStringLiteral("No leftovers found"),
                               QStringLiteral("Nothing matching this app was found in common "
                                              "locations."));
    }
    showList(!hits_->hits().empty());
    endJob();
}

void MainWindow::setShownSelected(bool selected)
{
    if (sorted_->filterText().isEmpty()) {
        hits_->setAllSelected(selected);
    } else {
        hits_->setRowsSelected(grouped_->shownHitRows(), selected);
    }
}

QMessageBox* MainWindow::moveSheet() const
{
    return sheet_;
}

std::string MainWindow::appLabel(int app) const
{
    const QString name = hits_->appFacts(app).name;
    return (name.isEmpty() ? appDisplayName(hits_->appPath(app)) : name).toStdString();
}

QString MainWindow::moveQuestion(const std::vector<int>& apps, size_t items, int64_t bytes) const
{
    // Leftovers are grouped by identifier, and several may be one app's: they are named, never
    // counted as apps.
    qint64 dropped = 0;
    QStringList identifiers;
    for (const int app : apps) {
        if (orphanApps_.contains(app)) {
            identifiers.append(QString::fromStdString(hits_->appPath(app)));
        } else {
            ++dropped;
        }
    }
    constexpr qsizetype kNamed = 3;
    QString named = identifiers.mid(0, identifiers.size() > kNamed ? kNamed - 1 : kNamed)
                        .join(QStringLiteral(", "));
    if (identifiers.size() > kNamed) {
        named += QStringLiteral(" and %1 more").arg(identifiers.size() - (kNamed - 1));
    }
    const QString what = QStringLiteral("%1 (%2)").arg(
        pluralText(static_cast<qint64>(items), "item", "items"),
        QString::fromStdString(formatBytes(bytes)));
    if (identifiers.isEmpty()) {
        return QStringLiteral("Move %1 of %2 to the Trash?")
            .arg(what, pluralText(dropped, "app", "apps"));
    }
    if (dropped == 0) {
        return QStringLiteral("Move %1, leftovers of deleted apps (%2), to the Trash?")
            .arg(what, named);
    }
    return QStringLiteral("Move %1 of %2, and leftovers of deleted apps (%3), to the Trash?")
        .arg(what, pluralText(dropped, "app", "apps"), named);
}

void MainWindow::onMove()
{
    if (busy() || closed_ || sheet_) {
        return;
    }
    // Each path goes to the mover once: an item listed for two dropped bundles is one item on
    // disk, and a second rename of it would fail after the first succeeded.
    std::vector<MoveItem> selected;
    std::unordered_set<std::string> seen;
    std::vector<int> apps;
    int64_t bytes = 0;
    for (std::size_t row = 0; row < hits_->hits().size(); ++row) {
        const Hit& hit = hits_->hits()[row];
        if (!hit.Selected) {
            continue;
        }
        const int app = hits_->appOf(row);
        if (std::find(apps.begin(), apps.end(), app) == apps.end()) {
            apps.push_back(app);
        }
        if (seen.insert(hit.Path).second) {
            selected.push_back({.path = hit.Path,
                                .kind = hit.Kind,
                                .scope = hit.Scope,
                                .sizeBytes = hit.SizeBytes,
                                .app = appLabel(app)});
            bytes += hit.SizeBytes;
        }
    }
    if (selected.empty()) {
        messages_->information(QStringLiteral("Nothing selected"),
                               QStringLiteral("Please select at least one item to remove."));
        return;
    }

    // An app still running may keep using, or write back, what is moved: asked once more now,
    // since it may have started since the drop.
    QStringList running;
    std::vector<QuitWait::App> quitters;
    for (const int app : apps) {
        if (orphanApps_.contains(app)) {
            continue;  // named by an identifier: no bundle that could run
        }
        const bool runs = backend_.checks.running && backend_.checks.running(hits_->appPath(app));
        hits_->setAppWarning(app, runs ? kRunningWarning : QString());
        if (runs) {
            running.append(hits_->appFacts(app).name);
            quitters.push_back({running.back(), hits_->appPath(app), appLabel(app)});
        }
    }

    auto* sheet = new QMessageBox(this);
    sheet->setObjectName(QStringLiteral("moveSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(QStringLiteral("Move to Trash"));
    sheet->setIcon(running.isEmpty() ? QMessageBox::Question : QMessageBox::Warning);
    sheet->setText(moveQuestion(apps, selected.size(), bytes));
    QString info = QStringLiteral("You can put them back with Put Back\u2026");
    if (!running.isEmpty()) {
        info = QStringLiteral("%1 %2 running. Quit %3 first, or what is moved may be used or "
                              "made again while it runs.\n\n")
                   .arg(running.join(QStringLiteral(", ")),
                        running.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                        running.size() == 1 ? QStringLiteral("it") : QStringLiteral("them")) +
               info;
    }
    sheet->setInformativeText(info);
    // App names come from their bundles. Qt leaves the informative text's label as it made it
    // (markup when it looks like markup), whatever setTextFormat says.
    sheet->setTextFormat(Qt::PlainText);
    if (auto* label = sheet->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
    }
    QPushButton* move = sheet->addButton(QStringLiteral("Move to Trash"), QMessageBox::AcceptRole);
    move->setObjectName(QStringLiteral("sheetMoveButton"));
    QPushButton* quit = nullptr;
    if (!quitters.empty() && backend_.checks.askToQuit) {
        quit = sheet->addButton(QStringLiteral("Quit and Move"), QMessageBox::AcceptRole);
        quit->setObjectName(QStringLiteral("sheetQuitButton"));
        move->setText(QStringLiteral("Move Anyway"));
    }
    QPushButton* cancel = sheet->addButton(QMessageBox::Cancel);
    cancel->setObjectName(QStringLiteral("sheetCancelButton"));
    sheet->setDefaultButton(quit != nullptr ? quit : move);
    sheet->setEscapeButton(cancel);
    connect(sheet, &QMessageBox::finished, this,
            [this, sheet, move, quit, quitters = std::move(quitters),
             selected = std::move(selected)]() mutable {
                sheet_ = nullptr;
                if (sheet->clickedButton() == move && !closed_) {
                    recheckThenMove(std::move(selected));
                } else if (quit != nullptr && sheet->clickedButton() == quit && !closed_) {
                    quitThenMove(std::move(quitters), std::move(selected));
                } else {
                    updateControls();
                }
            });
    sheet_ = sheet;
    updateControls();
    sheet->open();
}

void MainWindow::quitThenMove(std::vector<QuitWait::App> apps, std::vector<MoveItem> items)
{
    const auto limit = backend_.quitWait;
    quitting_ = new QuitWait(
        std::move(apps), backend_.checks, limit,
        [this, limit, items = std::move(items)](const std::vector<QuitWait::App>& still) mutable {
            quitting_->deleteLater();
            quitting_ = nullptr;
            if (closed_) {
                return;
            }
            std::vector<MoveItem> rest = withoutApps(std::move(items), still);
            if (!still.empty()) {
                messages_->information(QStringLiteral("Quit and Move"), notQuitText(still, limit));
            }
            if (!rest.empty()) {
                recheckThenMove(std::move(rest));
            } else {
                updateControls();
            }
        },
        this);
    updateControls();
}

void MainWindow::startMove(std::vector<MoveItem> items, bool unrecorded)
{
    if (busy() || closed_) {
        return;
    }
    // The list stays as it is until the outcome is counted against it: no tick changes and no
    // background pass thins it meanwhile.
    hits_->setLocked(true);
    hold_.emplace(*prune_);
    moving_ = items;
    movedHere_ = true;
    MoveOptions options = backend_.moveOptions;
    options.moveUnrecorded = unrecorded;
    MoveJob::Events events;
    events.finished = [this](const MoveJob::Result& result) { moveFinished(result); };
    moveJob_ = std::make_unique<MoveJob>(std::move(items), backend_.mover, std::move(options),
                                         backend_.journal, std::move(events));
    updateControls();
    updateProgress();
}

void MainWindow::moveFinished(const MoveJob::Result& result)
{
    moveJob_.reset();
    std::vector<MoveItem> sent = std::move(moving_);
    moving_.clear();
    hits_->setLocked(false);
    const MoveOutcome& outcome = result.outcome;
    if (outcome.recordRefused && outcome.moved.empty()) {
        // Nothing moved: the user decides whether to move what cannot be put back.
        hold_.reset();
        endJob();
        if (!closed_) {
            messages_->question(
                QStringLiteral("Velkin"), cannotRecordText(outcome.recordRefused),
                QStringLiteral("Cancel"), QStringLiteral("Move Anyway"),
                [this, sent = std::move(sent)](bool anyway) mutable {
                    if (anyway && !busy() && !closed_) {
                        startMove(std::move(sent), true);
                    }
                });
        }
        return;
    }
    const MoveSummary summary = summarizeMove(hits_->hits(), sent, outcome);
    hits_->keepRows(summary.keep);
    hold_.reset();
    if (!closed_) {
        showMoveSummary(summary.title, summary.message + ownedText(ownedNow_), sent, outcome);
    }
    ownedNow_.clear();
    showList(!hits_->hits().empty());
    endJob();
}

void MainWindow::showMoveSummary(const QString& title, QString message,
                                 const std::vector<MoveItem>& sent, const MoveOutcome& outcome)
{
    // Bounded read (a few MB at most) of what macOS still lists of the moved apps.
    const StillListed listed = backend_.backgroundStoreDir.empty()
                                   ? StillListed{}
                                   : stillListed(backend_.backgroundStoreDir,
                                                 movedApps(sent, outcome));
    if (const QString note = loginItemsNote(listed); !note.isEmpty()) {
        message += QStringLiteral("\n\n") + note;
    }
    if (listed.names.empty() || !backend_.openLoginItems) {
        messages_->information(title, message);
        return;
    }
    messages_->question(title, message, QStringLiteral("OK"),
                        QStringLiteral("Open Login Items Settings"),
                        [open = backend_.openLoginItems](bool yes) {
                            if (yes) {
                                open();
                            }
                        });
}

PutBackDialog* MainWindow::putBackDialog() const
{
    return putBack_;
}

void MainWindow::onPutBack()
{
    if (busy() || closed_ || putBack_) {
        return;
    }
    if (!backend_.journal) {
        messages_->error(backend_.journal.error());
        return;
    }
    // Its put back asks for folder access exactly as the mover does.
    auto* dialog = new PutBackDialog(*backend_.journal, backend_.moveOptions.requestAccess, this);
    dialog->setServices(backend_.moveOptions.services);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    putBack_ = dialog;
    dialog->open();
}

void MainWindow::onFindOrphans()
{
    if (busy() || closed_ || sheet_) {
        return;
    }
    hold_.emplace(*prune_);
    OrphanFunction scan = backend_.orphanScan;
    if (!scan) {
        scan = [known = backend_.knownApps](const ScanRoots& roots, const ScanControl& control) {
            return scanOrphans(roots, control, {.knownApps = known});
        };
    }
    OrphanJob::Events events;
    events.found = [this](std::vector<OrphanFind> found) { orphansFound(std::move(found)); };
    events.failed = [this](const Error& error) {
        // Complete or nothing: a guess at what is nobody's could list a live app's data.
        if (!closed_) {
            messages_->information(
                QStringLiteral("Leftovers not listed"),
                QStringLiteral("Velkin lists leftovers only when it can look at every installed "
                               "app, and it could not: %1")
                    .arg(QString::fromStdString(error.message())));
        }
    };
    events.finished = [this](bool cancelled) { orphanScanFinished(cancelled); };
    orphanJob_ =
        std::make_unique<OrphanJob>(backend_.orphanRoots, std::move(scan), std::move(events));
    updateControls();
    updateProgress();
}

void MainWindow::orphansFound(std::vector<OrphanFind> found)
{
    // A new search replaces the leftovers listed before; dropped apps keep their rows.
    for (const int app : orphanApps_) {
        hits_->replaceAppHits(app, std::vector<Hit>{});
    }
    std::vector<std::pair<std::string, std::vector<Hit>>> groups;
    for (OrphanFind& find : found) {
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&find](const auto& g) { return g.first == find.identifier; });
        if (it == groups.end()) {
            it = groups.insert(groups.end(), {find.identifier, {}});
        }
        it->second.push_back(std::move(find.hit));
    }
    for (auto& [identifier, hits] : groups) {
        // Keyed by the identifier: a dropped bundle's key is an absolute path, never this.
        const int app = hits_->addApp(identifier);
        orphanApps_.insert(app);
        hits_->setAppFacts(app, AppFacts{.name = QString::fromStdString(identifier)});
        hits_->replaceAppHits(app, std::move(hits));
    }
    if (found.empty() && !closed_) {
        messages_->information(QStringLiteral("No leftovers found"),
                               QStringLiteral("No app that is no longer installed left anything "
                                              "in the places Velkin looks."));
    }
}

void MainWindow::orphanScanFinished(bool)
{
    orphanJob_.reset();
    hold_.reset();
    showList(!hits_->hits().empty());
    endJob();
}

void MainWindow::recheckThenMove(std::vector<MoveItem> items)
{
    ownedNow_.clear();
    std::vector<OrphanFind> finds;
    std::vector<size_t> rows;
    for (size_t row = 0; row < hits_->hits().size(); ++row) {
        const int app = hits_->appOf(row);
        if (hits_->hits()[row].Selected && orphanApps_.contains(app)) {
            finds.push_back({hits_->hits()[row], hits_->appPath(app)});
            rows.push_back(row);
        }
    }
    if (finds.empty()) {
        startMove(std::move(items), false);
        return;
    }
    // The rows stay as they are until the answer is counted against them.
    hits_->setLocked(true);
    hold_.emplace(*prune_);
    recheck_ = std::make_unique<Worker>(
        [this, finds = std::move(finds), rows = std::move(rows), items = std::move(items),
         roots = backend_.orphanRoots, known = backend_.knownApps](
            std::stop_token, const Worker::Outbox& outbox) mutable {
            std::vector<std::string> owned = recheckOrphans(finds, roots, {.knownApps = known});
            outbox.post([this, items = std::move(items), rows = std::move(rows),
                         owned = std::move(owned)]() mutable {
                recheckDone(std::move(items), rows, owned);
            });
        });
    updateControls();
    updateProgress();
}

void MainWindow::recheckDone(std::vector<MoveItem> items, const std::vector<size_t>& rows,
                             const std::vector<std::string>& owned)
{
    recheck_.reset();
    hits_->setLocked(false);
    hold_.reset();
    std::unordered_set<std::string> stay;
    std::vector<size_t> untick;
    for (size_t i = 0; i < rows.size() && i < owned.size(); ++i) {
        if (owned[i].empty()) {
            continue;
        }
        hits_->setReason(rows[i], owned[i]);
        untick.push_back(rows[i]);
        stay.insert(hits_->hits()[rows[i]].Path);
        ownedNow_.append(QString::fromStdString(owned[i]));
    }
    hits_->setRowsSelected(untick, false);
    std::erase_if(items, [&stay](const MoveItem& item) { return stay.contains(item.path); });
    if (closed_) {
        endJob();
        return;
    }
    if (items.empty()) {
        endJob();
        messages_->information(QStringLiteral("Nothing moved"),
                               QStringLiteral("Nothing was moved to the Trash.") +
                                   ownedText(ownedNow_));
        ownedNow_.clear();
        return;
    }
    updateControls();
    startMove(std::move(items), false);
}

void MainWindow::onUndo()
{
    if (busy() || closed_ || putBack_) {
        return;
    }
    onPutBack();
    // The newest run comes first: the move just made, when this window made one.
    // The runs are read on a worker: the last move is shown once they are.
    if (putBack_ && movedHere_) {
        QPointer<PutBackDialog> dialog = putBack_;
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(dialog, &PutBackDialog::runsShown, this, [dialog, once]() {
            QObject::disconnect(*once);
            if (dialog && dialog->hasRuns()) {
                dialog->showItems(0);
            }
        });
    }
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
    menu_ = menu;
    menu->popup(list_->viewport()->mapToGlobal(pos));
}

void MainWindow::onCancel()
{
    if (scanJob_ && !scanJob_->cancelled()) {
        scanJob_->cancel();
    } else if (orphanJob_ && !orphanJob_->cancelled()) {
        orphanJob_->cancel();
    } else if (moveJob_ && !moveJob_->cancelled()) {
        moveJob_->cancel();
    } else {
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
    const bool moving = moveJob_ != nullptr;
    // Deciding ownership again is short and bounded: it is not cancelled, it is waited for.
    const bool cancelling = (scanJob_ && scanJob_->cancelled()) ||
                            (moveJob_ && moveJob_->cancelled()) ||
                            (orphanJob_ && orphanJob_->cancelled()) || recheck_ != nullptr;
    moveBtn_->setEnabled(!busy() && !sheet_);
    moveAction_->setEnabled(!busy() && !sheet_);
    openAction_->setEnabled(!busy());
    openBtn_->setEnabled(!busy());
    putBackAction_->setEnabled(!busy());
    undoAction_->setEnabled(!busy());
    putBackBtn_->setEnabled(!busy());
    orphansBtn_->setEnabled(!busy());
    orphansAction_->setEnabled(!busy());
    selectAllBtn_->setEnabled(!moving);
    selectNoneBtn_->setEnabled(!moving);
    selectAllAction_->setEnabled(!moving);
    footer_->setCancelEnabled(!cancelling);
    if (busy()) {
        progressTimer_.start();
    } else {
        progressTimer_.stop();
        footer_->showRest();
    }
}

void MainWindow::updateProgress()
{
    if (scanJob_) {
        if (scanJob_->cancelled()) {
            footer_->showProgress(QStringLiteral("Stopping\u2026"));
        } else {
            footer_->showProgress(scanningText(scanJob_->progress()));
        }
    } else if (orphanJob_) {
        if (orphanJob_->cancelled()) {
            footer_->showProgress(QStringLiteral("Stopping\u2026"));
        } else {
            footer_->showProgress(orphansText(orphanJob_->progress()));
        }
    } else if (recheck_) {
        footer_->showProgress(QStringLiteral("Checking whether the leftovers have an owner "
                                             "now\u2026"));
    } else if (moveJob_) {
        const MoveJob::Progress p = moveJob_->progress();
        if (moveJob_->cancelled()) {
            footer_->showProgress(QStringLiteral("Stopping after the current item\u2026"),
                                  static_cast<qint64>(p.done), static_cast<qint64>(p.total));
        } else {
            footer_->showProgress(QStringLiteral("Moving to the Trash: %1 of %2")
                                      .arg(groupedNumber(static_cast<qint64>(p.done)),
                                           groupedNumber(static_cast<qint64>(p.total))),
                                  static_cast<qint64>(p.done), static_cast<qint64>(p.total));
        }
    }
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // Reaches the window when the focused widget leaves Esc alone, as the list and the buttons
    // do.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && busy()) {
        onCancel();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Nothing is waited for here: a job told to stop winds down on its own, and the window's
    // destruction waits for it a little at most.
    closed_ = true;
    prune_->stop();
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
