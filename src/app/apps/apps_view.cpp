/*
 * Shows the installed apps in a list that can be searched and sorted, and emits the bundle paths
 * of the chosen ones. A CatalogJob gathers them in the background; its events fill the model, the
 * proxy filters and sorts that model, and the tree view shows the proxy. Each list() call replaces
 * the listing before it: a generation number captured by the events decides whose posts are still
 * taken, and replaced jobs wait in retired_ until they have finished. Return, a double click and
 * the button all end in showChosen().
 */
#include "app/apps/apps_view.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "app/apps/apps_model.h"
#include "app/jobs/catalog_job.h"
#include "app/results/primary_button.h"

namespace velkin::app {

namespace {

// Drawn from the 64-pixel image, so that it stays sharp at twice the scale.
constexpr int kIconSize = 24;

}  // namespace

AppsView::AppsView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("appsView"));
    // The search field and the button stand on the window's colour, the list on its own: a
    // field of the list's colour would vanish into it in the dark appearance.
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    // The model keeps the order of listing, and the sizes, dates and warnings that come later name
    // their rows by that order, so sorting and filtering are left to the proxy.
    model_ = new AppsModel(this);
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(model_);
    proxy_->setSortRole(AppsModel::SortRole);
    proxy_->setFilterRole(AppsModel::SearchRole);
    proxy_->setFilterKeyColumn(AppsModel::Name);
    proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy_->setSortCaseSensitivity(Qt::CaseInsensitive);

    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("appsSearch"));
    search_->setPlaceholderText(QStringLiteral("Search apps by name or identifier"));
    search_->setClearButtonEnabled(true);
    search_->setAccessibleName(QStringLiteral("Search apps"));
    search_->installEventFilter(this);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The text is matched literally, so a dot typed in an identifier is just a dot. The count
        // comes second because it reads the proxy's filtered row count.
        proxy_->setFilterFixedString(text);
        updateCount();
    });
    connect(search_, &QLineEdit::returnPressed, this, [this] {
        // One app left by the search is the one meant.
        if (chosenPaths().isEmpty() && proxy_->rowCount() == 1) {
            // Making a row current also selects it, so showChosen() finds it. With no match, or
            // with several and none selected, Return does nothing.
            view_->setCurrentIndex(proxy_->index(0, 0));
        }
        showChosen();
    });

    count_ = new QLabel;
    count_->setObjectName(QStringLiteral("appsCount"));
    count_->setTextFormat(Qt::PlainText);
    count_->setForegroundRole(QPalette::PlaceholderText);

    view_ = new QTreeView;
    view_->setObjectName(QStringLiteral("appsList"));
    view_->setAccessibleName(QStringLiteral("Installed apps"));
    view_->setModel(proxy_);
    view_->setRootIsDecorated(false);
    view_->setUniformRowHeights(true);
    view_->setAllColumnsShowFocus(true);
    view_->setAlternatingRowColors(true);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setIconSize(QSize(kIconSize, kIconSize));
    view_->setFrameShape(QFrame::NoFrame);
    view_->setSortingEnabled(true);
    // Enabling sorting has already sorted by whatever the header's indicator stood at, so the
    // starting column and order are set after it.
    view_->sortByColumn(AppsModel::Name, Qt::AscendingOrder);
    view_->installEventFilter(this);
    QHeaderView* header = view_->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // Off, so that the name column alone takes up the spare width; the others keep the widths set
    // below until the user drags them.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(AppsModel::Name, QHeaderView::Stretch);
    for (const int c : {AppsModel::Version, AppsModel::Size, AppsModel::Source,
                        AppsModel::LastOpenedColumn}) {
        header->setSectionResizeMode(c, QHeaderView::Interactive);
    }
    const QFontMetrics fm = view_->fontMetrics();
    header->resizeSection(AppsModel::Version, fm.horizontalAdvance(QStringLiteral("10.15.7 (X)")));
    header->resizeSection(AppsModel::Size, fm.horizontalAdvance(QStringLiteral("1,023.9 MB__")));
    header->resizeSection(AppsModel::Source,
                          fm.horizontalAdvance(QStringLiteral("Installer package__")));
    header->resizeSection(AppsModel::LastOpenedColumn,
                          fm.horizontalAdvance(QStringLiteral("preferences changed 12/31/26")));
    connect(view_, &QTreeView::doubleClicked, this, [this](const QModelIndex&) { showChosen(); });
    // setModel() gives the view a new selection model, so this connection has to come after it.
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AppsView::updateButton);

    show_ = new QPushButton(QStringLiteral("Show Leftovers"));
    show_->setObjectName(QStringLiteral("showLeftoversButton"));
    show_->setAutoDefault(false);
    show_->setToolTip(QStringLiteral("Scan the chosen apps for what they keep outside their "
                                     "bundles (Return)"));
    connect(show_, &QPushButton::clicked, this, &AppsView::showChosen);
    makePrimary(show_);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(count_, 1);
    top->addWidget(search_, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addStretch(1);
    bottom->addWidget(show_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addLayout(top);
    layout->addWidget(view_, 1);
    layout->addLayout(bottom);
    updateCount();
    updateButton();
}

// Defined here, where CatalogJob is a complete type: the header only declares it, and destroying
// the unique_ptrs needs its destructor.
AppsView::~AppsView() = default;

void AppsView::list(CatalogOptions options, LastOpenedLookup lastOpened, AppChecks checks)
{
    // Only jobs that have finished are destroyed here; the one being replaced joins the list below
    // and is looked at again on the next call.
    std::erase_if(retired_, [](const auto& job) { return job->finished(); });
    if (job_) {
        job_->requestStop();
        retired_.push_back(std::move(job_));
    }
    // Shuts out the listings before this one. If the old one captured 3 and generation_ is now 4,
    // its late size for row 7 is dropped instead of landing on row 7 of the new list.
    const int generation = ++generation_;
    model_->clear();
    allListed_ = false;
    done_ = false;
    boundReached_.clear();
    CatalogJob::Events events;
    // The jobs live no longer than the view, and nothing they post outlives them; what a
    // replaced listing still posts is not this one's.
    const auto mine = [this, generation] { return generation == generation_; };
    events.listed = [this, mine](std::vector<AppRow> rows) {
        if (mine()) {
            model_->addRows(std::move(rows));
            updateCount();
        }
    };
    events.allListed = [this, mine](const QString& bound) {
        if (mine()) {
            allListed_ = true;
            boundReached_ = bound;
            updateCount();
        }
    };
    events.lastOpened = [this, mine](std::vector<std::pair<int, LastOpened>> when) {
        if (mine()) {
            model_->setLastOpened(when);
        }
    };
    events.warnings = [this, mine](std::vector<std::pair<int, QString>> warnings) {
        if (mine()) {
            model_->setWarnings(warnings);
        }
    };
    events.sized = [this, mine](std::vector<std::pair<int, int64_t>> sizes) {
        if (mine()) {
            model_->setSizes(sizes);
        }
    };
    events.finished = [this, mine] {
        if (mine()) {
            done_ = true;
            emit listingFinished();
        }
    };
    updateCount();
    job_ = std::make_unique<CatalogJob>(std::move(options), std::move(lastOpened),
                                        std::move(checks), std::move(events));
}

void AppsView::stop()
{
    // Posts already on their way fail mine() from here on, the finished one included, which is why
    // done_ is set by hand below.
    ++generation_;
    for (const auto& job : retired_) {
        job->requestStop();
    }
    if (job_) {
        job_->requestStop();
        retired_.push_back(std::move(job_));
    }
    done_ = true;
}

bool AppsView::listing() const
{
    // Until its last post has arrived: the worker may be done before its rows are.
    return job_ && !done_;
}

QStringList AppsView::chosenPaths() const
{
    // The selection model promises no screen order, so the rows are sorted by their place in the
    // proxy: 5 and then 2 become 2 and 5, as the user sees them.
    QModelIndexList rows = view_->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList out;
    for (const QModelIndex& index : rows) {
        out.append(index.data(AppsModel::PathRole).toString());
    }
    return out;
}

void AppsView::showChosen()
{
    const QStringList chosen = chosenPaths();
    if (!chosen.isEmpty()) {
        emit showLeftovers(chosen);
    }
}

bool AppsView::eventFilter(QObject* watched, QEvent* event)
{
    // Cmd+A in the list chooses every app shown; the window's own Select All ticks results.
    if (watched == view_ && event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::SelectAll)) {
        // An accepted override makes Qt deliver the keys to the list as an ordinary key press
        // instead of firing the shortcut, and the list answers that press by selecting all its
        // rows.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (watched == view_ && enter && key->modifiers() == Qt::NoModifier) {
            showChosen();
            return true;
        }
        // Esc empties the search before anything else hears it.
        if (watched == search_ && key->key() == Qt::Key_Escape && !search_->text().isEmpty()) {
            // Clearing emits textChanged, which resets the filter and the count.
            search_->clear();
            return true;
        }
        // Down from the search field goes to the list, as Finder's search does.
        if (watched == search_ && key->key() == Qt::Key_Down && proxy_->rowCount() > 0) {
            view_->setFocus(Qt::ShortcutFocusReason);
            if (!view_->currentIndex().isValid()) {
                // Gives the arrow keys a row to start from, and selects it. A row that is already
                // current is left alone, so an earlier choice survives.
                view_->setCurrentIndex(proxy_->index(0, 0));
            }
            return true;
        }
    }
    // Whatever was not handled above goes on to the watched widget as usual, Esc in an empty
    // search field among it.
    return QWidget::eventFilter(watched, event);
}

void AppsView::updateCount()
{
    // The model counts every row listed so far, the proxy those that pass the search: 3 matches
    // among 120 rows read "3 of 120 apps shown".
    const int all = model_->rowCount();
    const int shown = proxy_->rowCount();
    QString text;
    if (!allListed_ && all == 0) {
        text = job_ ? QStringLiteral("Listing the installed apps\u2026") : QString();
    } else if (all == 0) {
        text = QStringLiteral("No apps found in the Applications folders");
    } else if (shown != all) {
        text = QStringLiteral("%1 of %2 apps shown").arg(shown).arg(all);
    } else {
        text = all == 1 ? QStringLiteral("1 app") : QStringLiteral("%1 apps").arg(all);
    }
    if (allListed_ && !boundReached_.isEmpty()) {
        // Added after any of the texts above, an empty list's included, since apps may lie in the
        // folders that were not reached.
        text += QStringLiteral(" (not every folder was looked at: %1)").arg(boundReached_);
    }
    count_->setText(text);
}

void AppsView::updateButton()
{
    show_->setEnabled(view_->selectionModel()->hasSelection());
}

}  // namespace velkin::app
