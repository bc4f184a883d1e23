#include "app/putback/put_back_dialog.h"

#include <QGuiApplication>
#include <algorithm>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStringList>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/results/hits_delegate.h"
#include "app/results/primary_button.h"
#include "app/results/results_view.h"
#include "app/ui/list_footer.h"
#include "app/putback/put_back_items_model.h"
#include "app/jobs/put_back_job.h"
#include "app/putback/put_back_summary.h"
#include "app/putback/runs_model.h"
#include "app/reveal.h"
#include "app/ui/message_queue.h"
#include "app/jobs/worker.h"
#include "core/format.h"
#include "core/trash/outcome_report.h"
#include "core/trash/crumb_runs.h"
#include "core/trash/journal_runs.h"

namespace velkin::app {

namespace {

QPushButton* button(const QString& text, const char* name)
{
    auto* b = new QPushButton(text);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

}  // namespace

PutBackDialog::PutBackDialog(JournalFile journal, FolderAccessRequest requestAccess,
                             QWidget* parent)
    : QDialog(parent), journal_(std::move(journal)), requestAccess_(std::move(requestAccess))
{
    setObjectName(QStringLiteral("putBackDialog"));
    setWindowTitle(QStringLiteral("Put Back"));
    setWindowModality(Qt::WindowModal);
    // On a small screen, or at a large scale, no larger than the screen has room for.
    QSize size(680, 480);
    if (const QScreen* screen = parent ? parent->screen() : this->screen()) {
        size = size.boundedTo(screen->availableGeometry().size());
    }
    resize(size);

    runs_ = new RunsModel(this);
    items_ = new PutBackItemsModel(this);
    messages_ = new MessageQueue(this);

    // The runs.
    auto* intro = new QLabel(QStringLiteral(
        "Choose a move to undo. Its items go back exactly where they came from; nothing that "
        "is there now is ever replaced."));
    intro->setWordWrap(true);
    runsView_ = new QTreeView;
    runsView_->setObjectName(QStringLiteral("runsView"));
    runsView_->setModel(runs_);
    runsView_->setRootIsDecorated(false);
    runsView_->setUniformRowHeights(true);
    runsView_->setAllColumnsShowFocus(true);
    runsView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    runsView_->setSelectionMode(QAbstractItemView::SingleSelection);
    runsView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    runsView_->header()->setStretchLastSection(false);
    runsView_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    runsView_->header()->setSectionResizeMode(RunsModel::WhatColumn, QHeaderView::Stretch);
    connect(runsView_, &QTreeView::activated, this,
            [this](const QModelIndex& index) { showItems(index.row()); });
    runsNote_ = new QLabel;
    runsNote_->setObjectName(QStringLiteral("runsNote"));
    runsNote_->setAlignment(Qt::AlignCenter);
    runsNote_->setWordWrap(true);
    runsNote_->setTextFormat(Qt::PlainText);
    unsettledNote_ = new QLabel;
    unsettledNote_->setObjectName(QStringLiteral("unsettledNote"));
    unsettledNote_->setWordWrap(true);
    unsettledNote_->setTextFormat(Qt::PlainText);
    unsettledNote_->setVisible(false);
    // Access given in the system's settings meanwhile settles the moves: looked at again when
    // the user comes back, unless something is under way.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive && unsettledNote_->isVisible() && !reader_ &&
                    !job_) {
                    showRuns();
                }
            });

    closeBtn_ = button(QStringLiteral("Close"), "closeButton");
    connect(closeBtn_, &QPushButton::clicked, this, &PutBackDialog::reject);
    showItemsBtn_ = button(QStringLiteral("Show Items"), "showItemsButton");
    makePrimary(showItemsBtn_);
    connect(showItemsBtn_, &QPushButton::clicked, this, [this] {
        const QModelIndex current = runsView_->currentIndex();
        showItems(current.isValid() ? current.row() : -1);
    });

    // A finished run has nothing to offer: Show Items follows the current run.
    connect(runsView_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                showItemsBtn_->setEnabled(runs_->offered(current.row()));
            });

    auto* runsButtons = new QHBoxLayout;
    runsButtons->addWidget(closeBtn_);
    runsButtons->addStretch(1);
    runsButtons->addWidget(showItemsBtn_);

    auto* runsPage = new QWidget;
    auto* runsLayout = new QVBoxLayout(runsPage);
    runsLayout->setContentsMargins(0, 0, 0, 0);
    runsLayout->addWidget(intro);
    auto* unsettledRow = new QHBoxLayout;
    unsettledRow->addWidget(unsettledNote_, 1);
#ifdef Q_OS_MACOS
    privacyButton_ = button(QStringLiteral("Open Privacy Settings"), "privacySettingsButton");
    privacyButton_->setVisible(false);
    connect(privacyButton_, &QPushButton::clicked, this, [] { openPrivacySettings(); });
    unsettledRow->addWidget(privacyButton_);
#endif
    runsLayout->addLayout(unsettledRow);
    runsLayout->addWidget(runsView_, 1);
    runsLayout->addWidget(runsNote_, 1);
    runsLayout->addLayout(runsButtons);

    // The items of one run.
    runTitle_ = new QLabel;
    runTitle_->setTextFormat(Qt::PlainText);  // app names from the journal
    runTitle_->setObjectName(QStringLiteral("runTitle"));
    QFont bold = runTitle_->font();
    bold.setBold(true);
    runTitle_->setFont(bold);
    itemsView_ = makeResultsView(items_, "itemsView");
    itemsView_->setAccessibleName(QStringLiteral("Moved items"));
    HitsDelegate* delegate = resultsDelegate(itemsView_);
    connect(delegate, &HitsDelegate::revealRequested, this, &revealInFinder);

    backBtn_ = button(QStringLiteral("Back"), "backButton");
    connect(backBtn_, &QPushButton::clicked, this, &PutBackDialog::showRuns);
    selectAllBtn_ = button(QStringLiteral("Select all"), "selectAllButton");
    connect(selectAllBtn_, &QPushButton::clicked, items_, &PutBackItemsModel::selectAll);
    selectNoneBtn_ = button(QStringLiteral("Select none"), "selectNoneButton");
    connect(selectNoneBtn_, &QPushButton::clicked, items_,
            [this] { items_->setAllSelected(false); });
    totals_ = new QLabel;
    totals_->setObjectName(QStringLiteral("itemsTotals"));
    totals_->setTextFormat(Qt::PlainText);
    connect(items_, &PutBackItemsModel::ticksChanged, this, [this] {
        const PutBackItemsModel::Totals t = items_->totals();
        totals_->setText(totalsText({t.rows, t.ticked, t.tickedBytes}));
    });
    putBackBtn_ = button(QStringLiteral("Put Back Selected"), "putBackButton");
    makePrimary(putBackBtn_);
    connect(putBackBtn_, &QPushButton::clicked, this, &PutBackDialog::putBackSelected);

    auto* itemsButtons = new QHBoxLayout;
    itemsButtons->addWidget(backBtn_);
    itemsButtons->addWidget(selectAllBtn_);
    itemsButtons->addWidget(selectNoneBtn_);
    itemsButtons->addStretch(1);
    itemsButtons->addWidget(putBackBtn_);

    auto* itemsPage = new QWidget;
    auto* itemsLayout = new QVBoxLayout(itemsPage);
    itemsLayout->setContentsMargins(0, 0, 0, 0);
    itemsLayout->addWidget(runTitle_);
    itemsLayout->addWidget(itemsView_, 1);
    itemsLayout->addWidget(totals_);
    itemsLayout->addLayout(itemsButtons);

    pages_ = new QStackedWidget;
    pages_->addWidget(runsPage);
    pages_->addWidget(itemsPage);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);

    showRuns();
}

PutBackDialog::~PutBackDialog() = default;

void PutBackDialog::showRuns()
{
    shownRun_.clear();
    pages_->setCurrentIndex(0);
    showItemsBtn_->setDefault(true);
    if (reader_) {
        return;
    }
    runs_->setRows({});
    runsView_->setVisible(false);
    runsNote_->setVisible(true);
    showItemsBtn_->setEnabled(false);
    runsNote_->setText(QStringLiteral("Reading the list of moves\u2026"));
    // Reading may wait for the disk, and checking looks at every item in the Trash.
    reader_ = std::make_unique<Worker>(
        [this, journal = journal_](std::stop_token, const Worker::Outbox& outbox) {
            auto runs = readRuns(journal);
            std::vector<RunsModel::Row> rows;
            std::expected<std::vector<JournalRun>, Error> read = std::vector<JournalRun>();
            QStringList unsettled;
            if (runs) {
                for (const std::string& note : unsettledNotes(*runs)) {
                    unsettled.push_back(QString::fromStdString(note));
                }
                // And what only the notes on the items in the Trash still tell of.
                addBreadcrumbRuns(*runs);
                rows = RunsModel::checkRuns(std::move(runs->runs));
            } else {
                read = std::unexpected(runs.error());
            }
            outbox.post([this, read = std::move(read), rows = std::move(rows),
                         note = unsettled.join(QLatin1Char('\n'))]() mutable {
                runsRead(std::move(read), std::move(rows), note);
            });
        });
}

void PutBackDialog::runsRead(std::expected<std::vector<JournalRun>, Error> runs,
                             std::vector<RunsModel::Row> rows, const QString& unsettled)
{
    reader_.reset();
    unsettledNote_->setText(unsettled);
    unsettledNote_->setVisible(!unsettled.isEmpty());
    if (privacyButton_ != nullptr) {
        privacyButton_->setVisible(unsettled.contains(QString::fromLatin1(kTrashNeedsAccess)));
    }
    if (!runs) {
        runs_->setRows({});
        runsNote_->setText(QStringLiteral("The list of moves cannot be read.\n\n") +
                           upperFirst(QString::fromStdString(runs.error().message())));
    } else {
        runs_->setRows(std::move(rows));
        runsNote_->setText(QStringLiteral("Nothing moved to the Trash by Velkin is listed yet."));
    }
    const bool any = runs_->rowCount() > 0;
    runsView_->setVisible(any);
    runsNote_->setVisible(!any);
    showItemsBtn_->setEnabled(false);
    if (any) {
        runsView_->setCurrentIndex(runs_->index(0, 0));
        showItemsBtn_->setEnabled(runs_->offered(0));
    }
    const std::string again = std::exchange(reopenRun_, {});
    for (int row = 0; row < runs_->rowCount() && !again.empty(); ++row) {
        if (runs_->rows()[static_cast<size_t>(row)].run.id == again) {
            runsView_->setCurrentIndex(runs_->index(row, 0));
            showItems(row);
            items_->keepUnticked(reopenUnticked_);
            break;
        }
    }
    reopenUnticked_.clear();
    emit runsShown();
}

bool PutBackDialog::hasRuns() const
{
    return runs_->rowCount() > 0;
}

void PutBackDialog::showItems(int row)
{
    if (!runs_->offered(row)) {
        return;
    }
    const RunsModel::Row& shown = runs_->rows()[static_cast<size_t>(row)];
    const JournalRun& run = shown.run;
    shownRun_ = run.id;
    items_->setItems(run.items, shown.states);
    if (run.fromBreadcrumbs) {
        runTitle_->setText(QStringLiteral("Found in the Trash, from the notes Velkin left on "
                                          "its items: moved %1 \u2014 %2")
                               .arg(movedAtText(run.time))
                               .arg(QString::fromStdString(itemCount(run.items.size()))));
    } else {
        const QString apps = QString::fromStdString(run.appsText());
        runTitle_->setText(QStringLiteral("%1Moved %2 \u2014 %3, %4")
                               .arg(apps.isEmpty() ? QString() : apps + QStringLiteral(": "))
                               .arg(movedAtText(run.time))
                               .arg(QString::fromStdString(itemCount(run.items.size())))
                               .arg(QString::fromStdString(formatBytes(run.totalBytes()))));
    }
    putBackBtn_->setEnabled(!items_->selected().empty());
    pages_->setCurrentIndex(1);
    putBackBtn_->setDefault(true);
    itemsView_->setFocus();
}

void PutBackDialog::putBackSelected()
{
    if (busy()) {
        return;
    }
    std::vector<JournalRecord> selected = items_->selected();
    if (selected.empty()) {
        messages_->information(QStringLiteral("Nothing selected"),
                               QStringLiteral("Please select at least one item to put back."));
        return;
    }
    setBusy(true);
    PutBackOptions options;
    options.requestAccess = requestAccess_;
    options.services = services_;
    options.elevation = elevation_;
    PutBackJob::Events events;
    events.finished = [this](const PutBackOutcome& outcome) { onFinished(outcome); };
    job_ = std::make_unique<PutBackJob>(std::move(selected), journal_, std::move(options),
                                        std::move(events));
}

void PutBackDialog::onFinished(const PutBackOutcome& outcome)
{
    job_.reset();
    setBusy(false);
    for (const PutBackResult& r : outcome.results) {
        const std::string& app = r.record.item.app;
        const bool back =
            r.status == PutBackStatus::PutBack || r.status == PutBackStatus::AlreadyBack;
        if (back && !app.empty() && std::ranges::find(appsPutBack_, app) == appsPutBack_.end()) {
            appsPutBack_.push_back(app);
        }
    }
    if (abandoned_) {
        return;
    }
    const PutBackSummary summary = summarize(outcome);
    messages_->information(summary.title, summary.text);

    // The run again, as the disk has it now, with the user's ticks on what is still there.
    reopenRun_ = shownRun_;
    reopenUnticked_ = items_->unticked();
    showRuns();
    emit putBackFinished();
}

void PutBackDialog::setBusy(bool busy)
{
    for (QWidget* w : {static_cast<QWidget*>(backBtn_), static_cast<QWidget*>(selectAllBtn_),
                       static_cast<QWidget*>(selectNoneBtn_), static_cast<QWidget*>(putBackBtn_),
                       static_cast<QWidget*>(itemsView_)}) {
        w->setEnabled(!busy);
    }
    if (busy) {
        setCursor(Qt::BusyCursor);
    } else {
        unsetCursor();
    }
}

void PutBackDialog::abandon()
{
    abandoned_ = true;
    if (job_) {
        job_->cancel();
    }
    QDialog::done(QDialog::Rejected);
}

void PutBackDialog::reject()
{
    // The put back may be waiting for a folder chooser over this dialog.
    if (busy() && !abandoned_) {
        return;
    }
    QDialog::reject();
}

}  // namespace velkin::app
