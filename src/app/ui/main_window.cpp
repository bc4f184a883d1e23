#include "app/ui/main_window.h"

#include <QAction>
#include <QCloseEvent>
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
#include <QUrl>
#include <QVBoxLayout>
#include <unordered_set>

#include "app/header.h"
#include "app/hits_delegate.h"
#include "app/hits_model.h"
#include "app/hits_sort.h"
#include "app/putback/put_back_dialog.h"
#include "app/reveal.h"
#include "app/ui/list_footer.h"
#include "app/ui/message_queue.h"
#include "app/ui/move_summary.h"
#include "core/format.h"

namespace velkin::app {

namespace {

const QString kDropText = QStringLiteral("Drop an app here.");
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

}  // namespace

MainWindow::MainWindow(Backend backend, QWidget* parent)
    : QMainWindow(parent), backend_(std::move(backend))
{
    setWindowTitle(QStringLiteral("Velkin"));
    setAcceptDrops(true);
    setCentralWidget(makeUI());
}

MainWindow::~MainWindow()
{
    // The workers first: each waits a little at most, and none reaches back into the window.
    scanJob_.reset();
    moveJob_.reset();
    delete putBack_.data();
}

QWidget* MainWindow::makeUI()
{
    hits_ = new HitsModel(this);
    sorted_ = new HitsSortProxy(hits_, this);
    messages_ = new MessageQueue(this);

    list_ = new QListView;
    list_->setObjectName(QStringLiteral("hitsList"));
    list_->setModel(sorted_);
    auto* delegate = new HitsDelegate(list_);
    list_->setItemDelegate(delegate);
    // One row height for all rows: 100,000 results cost what the visible rows cost.
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(delegate, &HitsDelegate::revealRequested, this, &revealInFinder);

    QLabel* dropLabel = makeDropLabel(kDropText);
    dropLabel->setObjectName(QStringLiteral("dropLabel"));
    QLabel* infoLabel = makeInfoLabel(kInfoText);
    infoLabel->setObjectName(QStringLiteral("infoLabel"));

    auto* dropBox = new QVBoxLayout;
    dropBox->setSpacing(4);
    dropBox->addWidget(makeHeader(QStringLiteral("Velkin")));
    dropBox->addWidget(dropLabel);

    placeholder_ = new QLabel(QStringLiteral("Results will appear here\u2026"));
    placeholder_->setObjectName(QStringLiteral("placeholder"));
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setWordWrap(true);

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
    connect(footer_, &ListFooter::cancelRequested, this, &MainWindow::onCancel);
    footer_->showTotals(hits_->totals());

    moveBtn_ = new QPushButton(QStringLiteral("Move Selected to Trash"));
    moveBtn_->setObjectName(QStringLiteral("moveButton"));
    moveBtn_->setDefault(true);
    // The primary colours for the enabled states only: while a job runs the button must look
    // as unavailable as it is.
    QPalette primary = moveBtn_->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        primary.setColor(group, QPalette::Button, primary.color(group, QPalette::Highlight));
        primary.setColor(group, QPalette::ButtonText,
                         primary.color(group, QPalette::HighlightedText));
    }
    moveBtn_->setPalette(primary);
    connect(moveBtn_, &QPushButton::clicked, this, &MainWindow::onMove);

    selectAllBtn_ = new QPushButton(QStringLiteral("Select all"));
    selectAllBtn_->setObjectName(QStringLiteral("selectAllButton"));
    selectAllBtn_->setAutoDefault(false);
    connect(selectAllBtn_, &QPushButton::clicked, this, [this] { hits_->setAllSelected(true); });

    selectNoneBtn_ = new QPushButton(QStringLiteral("Select none"));
    selectNoneBtn_->setObjectName(QStringLiteral("selectNoneButton"));
    selectNoneBtn_->setAutoDefault(false);
    connect(selectNoneBtn_, &QPushButton::clicked, this, [this] { hits_->setAllSelected(false); });

    // Beside the move it undoes; on the Mac also in the File menu, where Finder keeps its own
    // Put Back.
    putBackAction_ = new QAction(QStringLiteral("Put Back\u2026"), this);
    putBackAction_->setObjectName(QStringLiteral("putBackAction"));
    connect(putBackAction_, &QAction::triggered, this, &MainWindow::onPutBack);
#if defined(Q_OS_MACOS)
    menuBar()->addMenu(QStringLiteral("File"))->addAction(putBackAction_);
#endif
    putBackBtn_ = new QPushButton(putBackAction_->text());
    putBackBtn_->setObjectName(QStringLiteral("showPutBackButton"));
    putBackBtn_->setAutoDefault(false);
    putBackBtn_->setToolTip(
        QStringLiteral("Put items that Velkin moved to the Trash back where "
                       "they came from"));
    connect(putBackBtn_, &QPushButton::clicked, putBackAction_, &QAction::trigger);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(selectAllBtn_);
    buttonRow->addWidget(selectNoneBtn_);
    buttonRow->addStretch(1);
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
    border->addWidget(center_, 1);
    border->addWidget(footer_);
    border->addLayout(bottom);
    return content;
}

void MainWindow::showList(bool show)
{
    center_->setCurrentWidget(show ? static_cast<QWidget*>(list_) : placeholder_);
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

void MainWindow::onDrop(const QStringList& paths)
{
    std::vector<std::string> appPaths;
    for (const QString& path : paths) {
        if (path.endsWith(QStringLiteral(".app"), Qt::CaseInsensitive)) {
            appPaths.push_back(path.toStdString());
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
    // replace the very list the running job works on.
    if (scanJob_) {
        messages_->information(QStringLiteral("Scan in progress"),
                               QStringLiteral("Please wait until the current scan has finished, "
                                              "or cancel it, before dropping more apps."));
        return;
    }
    if (moveJob_) {
        messages_->information(QStringLiteral("Move in progress"),
                               QStringLiteral("Please wait until the items have been moved to "
                                              "the Trash before dropping more apps."));
        return;
    }

    // The drop replaces the results; its own finds come in bundle by bundle.
    hold_.emplace(*prune_);
    hits_->setHits({});
    showList(false);

    ScanFunction scan = backend_.scan;
    if (!scan) {
        scan = dropScanner(backend_.roots);
    }
    ScanJob::Events events;
    events.found = [this](int, std::vector<Hit> found) {
        // Not merged: an item found for two bundles is listed twice.
        if (!found.empty()) {
            hits_->appendHits(std::move(found));
            showList(true);
        }
    };
    events.failed = [this](int, const Error& error) { messages_->error(error); };
    events.finished = [this](bool cancelled) { scanFinished(cancelled); };
    scanJob_ = std::make_unique<ScanJob>(std::move(appPaths), std::move(scan), std::move(events));
    updateControls();
    updateProgress();
}

void MainWindow::scanFinished(bool cancelled)
{
    scanJob_.reset();
    hold_.reset();
    if (!cancelled && hits_->hits().empty() && !closed_) {
        messages_->information(QStringLiteral("No leftovers found"),
                               QStringLiteral("Nothing matching this app was found in common "
                                              "locations."));
    }
    showList(!hits_->hits().empty());
    endJob();
}

void MainWindow::onMove()
{
    if (busy() || closed_) {
        return;
    }
    // Each path goes to the mover once: an item listed for two dropped bundles is one item on
    // disk, and a second rename of it would fail after the first succeeded.
    std::vector<MoveItem> selected;
    std::unordered_set<std::string> seen;
    for (const Hit& hit : hits_->hits()) {
        if (hit.Selected && seen.insert(hit.Path).second) {
            selected.push_back({hit.Path, hit.Kind, hit.Scope, hit.SizeBytes});
        }
    }
    if (selected.empty()) {
        messages_->information(QStringLiteral("Nothing selected"),
                               QStringLiteral("Please select at least one item to remove."));
        return;
    }

    // The list stays as it is until the outcome is counted against it: no tick changes and no
    // background pass thins it meanwhile.
    hits_->setLocked(true);
    hold_.emplace(*prune_);
    moving_ = selected;
    MoveJob::Events events;
    events.finished = [this](const MoveJob::Result& result) { moveFinished(result); };
    moveJob_ = std::make_unique<MoveJob>(std::move(selected), backend_.mover, backend_.moveOptions,
                                         backend_.journal, std::move(events));
    updateControls();
    updateProgress();
}

void MainWindow::moveFinished(const MoveJob::Result& result)
{
    moveJob_.reset();
    const std::vector<MoveItem> sent = std::move(moving_);
    moving_.clear();
    hits_->setLocked(false);
    if (!result.outcome) {
        // Items moved before the error leave the list at the next background pass.
        hold_.reset();
        if (!closed_) {
            messages_->error(result.outcome.error());
        }
        endJob();
        return;
    }
    const MoveSummary summary =
        summarizeMove(hits_->hits(), sent, *result.outcome, result.processed);
    hits_->keepRows(summary.keep);
    hold_.reset();
    if (!closed_) {
        messages_->information(summary.title, summary.message);
    }
    showList(!hits_->hits().empty());
    endJob();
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
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    putBack_ = dialog;
    dialog->open();
}

void MainWindow::onCancel()
{
    if (scanJob_ && !scanJob_->cancelled()) {
        scanJob_->cancel();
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
    const bool cancelling =
        (scanJob_ && scanJob_->cancelled()) || (moveJob_ && moveJob_->cancelled());
    moveBtn_->setEnabled(!busy());
    putBackAction_->setEnabled(!busy());
    putBackBtn_->setEnabled(!busy());
    selectAllBtn_->setEnabled(!moving);
    selectNoneBtn_->setEnabled(!moving);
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
    if (putBack_) {
        putBack_->abandon();
    }
    QMainWindow::closeEvent(event);
}

}  // namespace velkin::app
