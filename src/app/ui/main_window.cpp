#include "app/ui/main_window.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <unordered_set>

#include "app/header.h"
#include "app/hits_delegate.h"
#include "app/hits_model.h"
#include "app/prune.h"
#include "app/reveal.h"
#include "app/ui/message_queue.h"
#include "core/scan/scanner.h"
#include "core/trash/trash.h"
#include "sandboxfs/sandboxfs.h"

namespace velkin::app {

namespace {

const QString kDropText = QStringLiteral("Drop an app here.");
const QString kInfoText = QStringLiteral(
    "Note: For security and privacy reasons, macOS does not allow full automatic "
    "uninstallation.\nSome related items may still need to be removed manually in Finder.");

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

}  // namespace

TrashMover defaultTrashMover()
{
    return [](const std::vector<std::string>& paths) {
        return moveToTrash(paths, [](const std::string& dir) {
            // What the grant achieves shows in the mover's retry.
            sandboxfs::WithFolderWriteAccess(dir, dir, [](const std::string&) { return Error{}; });
        });
    };
}

MainWindow::MainWindow(Backend backend, QWidget* parent)
    : QMainWindow(parent), backend_(std::move(backend))
{
    setWindowTitle(QStringLiteral("Velkin"));
    setAcceptDrops(true);
    setCentralWidget(makeUI());
}

MainWindow::~MainWindow() = default;

QWidget* MainWindow::makeUI()
{
    hits_ = new HitsModel(this);
    messages_ = new MessageQueue(this);

    list_ = new QListView;
    list_->setObjectName(QStringLiteral("hitsList"));
    list_->setModel(hits_);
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

    auto* moveBtn = new QPushButton(QStringLiteral("Move Selected to Trash"));
    moveBtn->setObjectName(QStringLiteral("moveButton"));
    moveBtn->setDefault(true);
    QPalette primary = moveBtn->palette();
    primary.setColor(QPalette::Button, primary.color(QPalette::Highlight));
    primary.setColor(QPalette::ButtonText, primary.color(QPalette::HighlightedText));
    moveBtn->setPalette(primary);
    connect(moveBtn, &QPushButton::clicked, this, &MainWindow::onMove);

    auto* selectAllBtn = new QPushButton(QStringLiteral("Select all"));
    selectAllBtn->setObjectName(QStringLiteral("selectAllButton"));
    selectAllBtn->setAutoDefault(false);
    connect(selectAllBtn, &QPushButton::clicked, this, &MainWindow::onSelectAll);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(selectAllBtn);
    buttonRow->addStretch(1);
    buttonRow->addWidget(moveBtn);

    auto* bottom = new QVBoxLayout;
    bottom->setSpacing(8);
    bottom->addWidget(infoLabel);
    bottom->addLayout(buttonRow);

    prune_ = startAutoPruneMissingFiles(hits_, this);

    auto* content = new QWidget;
    auto* border = new QVBoxLayout(content);
    border->setContentsMargins(12, 0, 12, 12);
    border->setSpacing(8);
    border->addLayout(dropBox);
    border->addWidget(center_, 1);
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
    // Scan after the drop has returned, so the drag source (Finder) is not kept waiting.
    QMetaObject::invokeMethod(
        this, [this, paths] { onDrop(paths); }, Qt::QueuedConnection);
}

void MainWindow::onDrop(const QStringList& paths)
{
    QStringList appPaths;
    for (const QString& path : paths) {
        if (path.endsWith(QStringLiteral(".app"), Qt::CaseInsensitive)) {
            appPaths.append(path);
        }
    }
    if (appPaths.isEmpty()) {
        messages_->information(QStringLiteral("Invalid drop"),
                               QStringLiteral("Please drop one or more .app bundles."));
        return;
    }

    AutoPrune::Hold hold(*prune_);
    ScanOptions opts;
    opts.IncludeAppBundle = true;
    opts.IncludeCaches = true;
    opts.IncludeLogs = true;
    Scanner scanner(backend_.roots, opts);
    std::vector<Hit> allHits;
    for (const QString& path : appPaths) {
        auto found = scanner.scan(path.toStdString());
        if (!found) {
            messages_->error(found.error());
            continue;
        }
        // Not merged: an item found for two bundles is listed twice.
        allHits.insert(allHits.end(), std::make_move_iterator(found->begin()),
                       std::make_move_iterator(found->end()));
    }

    if (!allHits.empty()) {
        hits_->setHits(std::move(allHits));
        showList(true);
    } else {
        hits_->setHits({});
        messages_->information(QStringLiteral("No leftovers found"),
                               QStringLiteral("Nothing matching this app was found in common "
                                              "locations."));
        showList(false);
    }
}

void MainWindow::onSelectAll()
{
    hits_->selectAll();
}

void MainWindow::onMove()
{
    // The mover may show a folder chooser, whose event loop must not let a pass thin the list
    // before the outcome is counted against it.
    AutoPrune::Hold hold(*prune_);

    // Each path goes to the mover once: an item listed for two dropped bundles is one item on
    // disk, and a second rename of it would fail after the first succeeded.
    std::vector<std::string> selected;
    std::unordered_set<std::string> seen;
    for (const Hit& hit : hits_->hits()) {
        if (hit.Selected && seen.insert(hit.Path).second) {
            selected.push_back(hit.Path);
        }
    }
    if (selected.empty()) {
        messages_->information(QStringLiteral("Nothing selected"),
                               QStringLiteral("Please select at least one item to remove."));
        return;
    }

    auto failedPerm = backend_.mover(selected);
    if (!failedPerm) {
        // Items moved before the error leave the list at the next background pass.
        messages_->error(failedPerm.error());
        return;
    }

    const std::unordered_set<std::string> failedSet(failedPerm->begin(), failedPerm->end());
    std::vector<Hit> remaining;
    int movedCount = 0;
    for (const Hit& hit : hits_->hits()) {
        if (failedSet.contains(hit.Path)) {
            remaining.push_back(hit);
        } else if (hit.Selected) {
            ++movedCount;
        } else {
            remaining.push_back(hit);
        }
    }
    hits_->setHits(std::move(remaining));

    if (!failedPerm->empty()) {
        messages_->information(
            QStringLiteral("Finished with restrictions"),
            QStringLiteral("Moved %1 item(s) to the Trash.\nmacOS didn't allow moving %2 item(s)."
                           "\n\nYou can remove those directly in Finder (or by clicking the paths "
                           "here).")
                .arg(movedCount)
                .arg(failedPerm->size()));
    } else {
        messages_->information(QStringLiteral("Done"),
                               QStringLiteral("Moved %1 item(s) to the Trash.").arg(movedCount));
    }
    showList(!hits_->hits().empty());
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    prune_->stop();
    QMainWindow::closeEvent(event);
}

}  // namespace velkin::app
