// What the list keeps and hands on: Reset of one app (its data, not the app), the items and apps
// never listed, and the list copied as text or exported as velkin-scan's JSON.

#include "app/ui/main_window.h"

#include <QAction>
#include <QClipboard>
#include <QSaveFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <algorithm>
#include <map>
#include <unordered_map>

#include "app/apps/apps_view.h"
#include "app/results/grouped_rows.h"
#include "app/results/hits_model.h"
#include "app/results/hits_sort.h"
#include "app/ui/message_queue.h"
#include "app/ui/move_selection.h"
#include "app/ui/settings_dialog.h"
#include "app/ui/list_footer.h"
#include "app/ui/status_texts.h"
#include "core/format.h"
#include "core/scan/appmeta.h"
#include "core/scan/find_json.h"
#include "core/scan/never_orphan.h"
#include "core/unicode.h"

namespace velkin::app {

namespace {

// Picks out the row that Reset must leave in place; both the kind and the scope have to match.
bool isBundleRow(const Hit& hit)
{
    return hit.Kind == FindKind::App && hit.Scope == FindScope::Bundle;
}

}  // namespace

std::function<void(QWidget*, std::function<void(const QString&)>)>
Backend::defaultExportChooser()
{
    // Opens the dialog and returns at once; the answer comes later through done. A cancelled
    // dialog never calls done, as only an accepted file emits fileSelected.
    return [](QWidget* parent, std::function<void(const QString&)> done) {
        auto* dialog = new QFileDialog(parent, QStringLiteral("Export List"));
        dialog->setObjectName(QStringLiteral("exportDialog"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setNameFilter(QStringLiteral("JSON lines (*.json *.jsonl)"));
        // Added when the typed name has no extension: "apps" is saved as "apps.json".
        dialog->setDefaultSuffix(QStringLiteral("json"));
        dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
        dialog->selectFile(QStringLiteral("Velkin List.json"));
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                         [done = std::move(done)](const QString& file) { done(file); });
        dialog->open();
    };
}

void MainWindow::makeKeepActions()
{
    // On the app's rows of the list (its context menu) and in the File menu for the current
    // row's app, where Finder keeps what acts on the selection.
    resetAction_ = new QAction(QStringLiteral("Reset App\u2026"), this);
    resetAction_->setObjectName(QStringLiteral("resetAction"));
    resetAction_->setToolTip(
        QStringLiteral("Move the app's data to the Trash and keep the app itself"));
    // The current row is looked up when the action is triggered, not when it is made. With no
    // current row, or one whose app cannot be reset, resettableApp() gives -1 and nothing happens.
    connect(resetAction_, &QAction::triggered, this, [this] {
        if (const int app = resettableApp(list_->currentIndex()); app >= 0) {
            onReset(app);
        }
    });
    addAction(resetAction_);
    copyListAction_ = new QAction(QStringLiteral("Copy List"), this);
    copyListAction_->setObjectName(QStringLiteral("copyListAction"));
    connect(copyListAction_, &QAction::triggered, this,
            [this] { QGuiApplication::clipboard()->setText(listText()); });
    addAction(copyListAction_);
    exportAction_ = new QAction(QStringLiteral("Export List\u2026"), this);
    exportAction_->setObjectName(QStringLiteral("exportAction"));
    connect(exportAction_, &QAction::triggered, this, &MainWindow::onExport);
    addAction(exportAction_);
    // Puts the stored never list into the scan roots here, so that it applies without waiting for
    // a first change from the menu.
    loadExclusions();
}

// Takes an index of the grouped model, as the list shows it. Whatever the new entries need later
// is captured by value, since the index may no longer be valid once an entry is triggered.
void MainWindow::addKeepActions(QMenu* menu, const QModelIndex& index)
{
    const int app = index.data(HitsModel::AppRole).toInt();
    const bool header = index.data(GroupedRows::IsHeaderRole).toBool();
    // During a job or while a sheet is open the entries are still listed, but disabled.
    const bool idle = !busy() && !sheet_;
    if (const int dropped = resettableApp(index); dropped >= 0) {
        menu->addSeparator();
        QAction* reset = menu->addAction(
            QStringLiteral("Reset %1\u2026").arg(hits_->appFacts(dropped).name.isEmpty()
                                                    ? appDisplayName(hits_->appPath(dropped))
                                                    : hits_->appFacts(dropped).name),
            this, [this, dropped] { onReset(dropped); });
        reset->setObjectName(QStringLiteral("resetAppAction"));
        reset->setEnabled(idle);
    }
    if (!backend_.settingsFile.empty()) {
        menu->addSeparator();
        // Two proxies lie between the list and the hits, so the index goes back through grouping
        // first and sorting second. A header row stands for no single hit and gets no item entry.
        const QModelIndex source = sorted_->mapToSource(grouped_->mapToSource(index));
        if (!header && source.isValid()) {
            // The path's own bytes, which need not be UTF-8.
            const std::string path = hits_->hits()[static_cast<size_t>(source.row())].Path;
            QAction* item = menu->addAction(QStringLiteral("Never List This Item"), this,
                                            [this, path] {
                                                changeExclusions([&](Exclusions& ex) {
                                                    ex.items.push_back(path);
                                                });
                                            });
            item->setObjectName(QStringLiteral("neverListItemAction"));
            item->setEnabled(idle);
        }
        // Worked out once, as the menu is built: for an installed app this reads from disk. The
        // same value then decides whether the entry is enabled, gives its tooltip and is what gets
        // stored.
        const std::string id = appIdentifier(app);
        QAction* whole = menu->addAction(QStringLiteral("Never List This App"), this,
                                         [this, id] {
                                             changeExclusions(
                                                 [&](Exclusions& ex) { ex.apps.push_back(id); });
                                         });
        whole->setObjectName(QStringLiteral("neverListAppAction"));
        // Without an identifier there is nothing to recognise the app by later, so the entry is
        // disabled.
        whole->setEnabled(idle && !id.empty());
        if (!id.empty()) {
            whole->setToolTip(QString::fromStdString(id));
        }
    }
    menu->addSeparator();
    menu->addAction(copyListAction_);
    menu->addAction(exportAction_);
}

// Gives the app's number, or -1 when there is nothing to reset. A number returned for a usable row
// is above 0, so callers can test for >= 0.
int MainWindow::resettableApp(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return -1;
    }
    const int app = index.data(HitsModel::AppRole).toInt();
    // A leftover group has no app to keep; an app in the Trash is gone already.
    if (app <= 0 || orphanApps_.contains(app) || trashedApps_.contains(app)) {
        return -1;
    }
    return app;
}

// Finds the identifier the never list compares, by one of two routes: from the listed name for a
// leftover group, from the bundle's metadata for an app. Empty means none is known.
std::string MainWindow::appIdentifier(int app) const
{
    if (app <= 0) {
        return {};
    }
    // For a leftover group appPath() holds an identifier, not a path, so there is no bundle to
    // read.
    if (orphanApps_.contains(app)) {
        // A group container's group is its app's: as the orphan scan compares them.
        const std::string& id = hits_->appPath(app);
        const std::string key = nameKey(id);
        const std::string_view inGroup = identifierInGroup(key);
        // Equal sizes mean that no group prefix was cut off, and the identifier is returned in its
        // own spelling. Otherwise the shorter part of the key is copied into a string, since a
        // view into key would not outlive this function.
        return inGroup.size() == key.size() ? id : std::string(inGroup);
    }
    // One bounded read of the bundle's Info.plist.
    auto meta = readAppMeta(hits_->appPath(app));
    return meta ? meta->BundleID : std::string();
}

// Works in two halves. The first unticks the bundle, gathers the app's ticked and shown rows and
// opens a sheet without waiting for it. The second runs when the sheet finishes and either starts
// the move or restores the ticks. Every way out after the unticking, other than a confirmed Reset,
// has to call tickAgain().
void MainWindow::onReset(int app)
{
    if (busy() || closed_ || sheet_) {
        return;
    }
    const QString name = hits_->appFacts(app).name.isEmpty()
                             ? appDisplayName(hits_->appPath(app))
                             : hits_->appFacts(app).name;
    // The bundle stays; the rest of the app's rows move as they are ticked and shown.
    std::vector<size_t> bundleRows;
    // May be an empty function, which means that no row is hidden; hence the check of shown before
    // each call.
    const auto shown = shownRowTest();
    size_t hidden = 0;
    for (size_t row = 0; row < hits_->hits().size(); ++row) {
        if (hits_->appOf(row) != app) {
            continue;
        }
        const Hit& hit = hits_->hits()[row];
        if (isBundleRow(hit)) {
            // Bundle rows are kept out of the hidden count, as they would not move even if they
            // were shown.
            bundleRows.push_back(row);
        } else if (hit.Selected && shown && !shown(row)) {
            ++hidden;
        }
    }
    // Shown unticked while the sheet asks, and ticked again when the user cancels.
    // By row id: the background pass may take rows away while the sheet is open.
    std::vector<HitsModel::RowId> ticked;
    // Remembers just the bundle rows that were ticked, so that cancelling does not tick one the
    // user had left unticked. This has to come before the unticking below.
    for (const size_t row : bundleRows) {
        if (hits_->hits()[row].Selected) {
            ticked.push_back(hits_->idAt(row));
        }
    }
    // Looks the rows up afresh by id. If ids 5 and 9 were kept and the row of 5 has gone since,
    // only the row of 9 is ticked again.
    const auto tickAgain = [this](const std::vector<HitsModel::RowId>& ids) {
        std::vector<size_t> rows;
        for (size_t row = 0; row < hits_->hits().size(); ++row) {
            if (std::find(ids.begin(), ids.end(), hits_->idAt(row)) != ids.end()) {
                rows.push_back(row);
            }
        }
        hits_->setRowsSelected(rows, true);
    };
    // Must come before tickedForMove(), which goes by the ticks: a bundle still ticked would be
    // gathered with the data and moved.
    hits_->setRowsSelected(bundleRows, false);
    MoveSelection data = tickedForMove(
        *hits_, [this](int a) { return appLabel(a); },
        [this, app, shown](size_t row) {
            return hits_->appOf(row) == app && (!shown || shown(row));
        });
    // No sheet opens here, so the bundle's ticks are restored at once. The message depends on the
    // reason: ticked rows the filter hides are mentioned by their number, otherwise nothing
    // besides the app was ticked.
    if (data.items.empty()) {
        tickAgain(ticked);
        messages_->information(
            QStringLiteral("Nothing to reset"),
            hidden > 0 ? nothingTickedText(hidden)
                       : QStringLiteral("Nothing of %1 besides the app is ticked.").arg(name));
        return;
    }
    // The check is optional; without it the app counts as not running and the sheet asks with the
    // plain question icon.
    const bool runs = backend_.checks.running && backend_.checks.running(hits_->appPath(app));
    auto* sheet = new QMessageBox(this);
    sheet->setObjectName(QStringLiteral("resetSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(QStringLiteral("Reset %1").arg(name));
    sheet->setIcon(runs ? QMessageBox::Warning : QMessageBox::Question);
    const qint64 count = static_cast<qint64>(data.items.size());
    // Both values go into one arg() call, which fills the places in a single pass, so a "%2"
    // inside an app's name stays text. One item reads "its one item", seven read "its 7 items".
    sheet->setText(
        QStringLiteral("Reset %1: move %2 to the Trash and keep the app?")
            .arg(name, count == 1 ? QStringLiteral("its one item")
                                  : QStringLiteral("its %1 items").arg(groupedNumber(count))));
    sheet->setInformativeText(
        hiddenTickedText(hidden) +
        QStringLiteral("%1 of %2\u2019s data goes; the app stays and opens as on its first "
                       "launch.\n\n")
            .arg(QString::fromStdString(formatBytes(data.bytes)), name) +
        moveSheetInfo(runs ? QStringList{name} : QStringList{}));
    sheet->setTextFormat(Qt::PlainText);
    // The informative text has a label of its own, which setTextFormat() above does not reach. It
    // is found by the object name Qt gives it, and only once an informative text is set; if it is
    // not found, its format is left alone.
    if (auto* label = sheet->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
    }
    QPushButton* reset = sheet->addButton(QStringLiteral("Reset"), QMessageBox::AcceptRole);
    reset->setObjectName(QStringLiteral("sheetResetButton"));
    QPushButton* cancel = sheet->addButton(QMessageBox::Cancel);
    cancel->setObjectName(QStringLiteral("sheetCancelButton"));
    // Return confirms the reset and Escape cancels it.
    sheet->setDefaultButton(reset);
    sheet->setEscapeButton(cancel);
    // Runs long after onReset() has returned, so everything it uses is captured by value; mutable
    // lets the items be moved out of the capture.
    connect(sheet, &QMessageBox::finished, this,
            [this, sheet, reset, ticked, tickAgain, items = std::move(data.items)]() mutable {
                // Cleared first, so that the steps below no longer find a sheet open.
                sheet_ = nullptr;
                if (sheet->clickedButton() == reset && !closed_) {
                    // Moves the selection the sheet gave the count and size of, not the ticks as
                    // they may stand by now. The bundle's rows stay unticked.
                    startMove(std::move(items), false);
                } else {
                    tickAgain(ticked);
                    updateControls();
                }
            });
    // Set before the sheet opens: while it is set, onReset() returns early and the context menu
    // disables its entries.
    sheet_ = sheet;
    updateControls();
    sheet->open();
}

// Builds a new list and swaps the pointer in both sets of roots, never editing the one in use, so
// a holder of the earlier pointer keeps an unchanged list. Null stands for no exclusions, which
// dropExcludedRows() relies on.
void MainWindow::loadExclusions()
{
    // A file that cannot be read keeps nothing off; Settings… says why.
    std::shared_ptr<const NeverList> never;
    if (!backend_.settingsFile.empty()) {
        const SettingsRead read = readSettings(backend_.settingsFile);
        if (!read.exclusions.items.empty() || !read.exclusions.apps.empty()) {
            never = std::make_shared<const NeverList>(read.exclusions);
        }
    }
    backend_.roots.neverList = backend_.orphanRoots.neverList = std::move(never);
}

// Goes through the file: the change is written, the list is read back from there, and then the
// rows on screen follow. Without a settings file, or during a job, nothing is changed.
void MainWindow::changeExclusions(const std::function<void(Exclusions&)>& change)
{
    if (backend_.settingsFile.empty() || busy()) {
        return;
    }
    const Error err = updateSettings(backend_.settingsFile, change);
    // Read back even when the update failed, so that the list in use matches what the file holds.
    // The error is reported after that, and the rows are left as they are.
    loadExclusions();
    if (err) {
        messages_->error(err);
        return;
    }
    dropExcludedRows();
    if (center_->currentWidget() == appsView_) {
        listApps();  // the page offers what is still listed
    }
}

// Takes out the listed rows that the never list now covers, by their app or by their own path.
// Locked rows are left alone.
void MainWindow::dropExcludedRows()
{
    const NeverList* never = backend_.roots.neverList.get();
    if (!never || hits_->locked()) {
        return;
    }
    // Remembers the answer per app, because appIdentifier() may read a bundle's Info.plist. For
    // rows of apps 1, 1 and 2 it is asked twice, not three times.
    std::map<int, bool> appExcluded;
    std::vector<char> keep(hits_->hits().size(), 1);
    bool any = false;
    for (size_t row = 0; row < keep.size(); ++row) {
        const int app = hits_->appOf(row);
        auto [it, added] = appExcluded.try_emplace(app, false);
        if (added) {
            it->second = never->excludesApp(appIdentifier(app));
        }
        if (it->second || never->excludesPath(hits_->hits()[row].Path)) {
            keep[row] = 0;
            any = true;
        }
    }
    // With no match the model, the page and the controls stay untouched. The page is chosen after
    // the rows are gone, so an emptied list is not shown.
    if (any) {
        hits_->keepRows(keep);
        showList(!hits_->hits().empty());
        endJob();
    }
}

SettingsDialog* MainWindow::settingsDialog() const
{
    return settings_;
}

void MainWindow::onSettings()
{
    // An open dialog is brought to the front; a second one would edit the same file beside it.
    if (settings_) {
        settings_->raise();
        settings_->activateWindow();
        return;
    }
    // Without a settings file the dialog still opens, with empty lists and the problem that
    // explains why nothing can be kept.
    const SettingsRead read = backend_.settingsFile.empty()
                                  ? SettingsRead{}
                                  : readSettings(backend_.settingsFile);
    Error problem = read.problem;
    if (backend_.settingsFile.empty()) {
        problem = Error::make("Velkin has no configuration folder to keep settings in");
    }
    auto* dialog = new SettingsDialog(
        read.exclusions, problem,
        [this](const std::function<void(Exclusions&)>& change) -> Error {
            if (backend_.settingsFile.empty()) {
                return Error::make("Velkin has no configuration folder to keep settings in");
            }
            // As in changeExclusions(), the list is read back whether or not the write worked;
            // here the error goes back to the dialog instead of the message queue.
            Error err = updateSettings(backend_.settingsFile, change);
            loadExclusions();
            return err;
        },
        this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    settings_ = dialog;
    dialog->open();
}

// Gives the hit rows that Copy List and Export List write, grouped by app. The order chosen in the
// list's sorting plays no part.
std::vector<size_t> MainWindow::listedRows() const
{
    std::vector<size_t> rows;
    if (sorted_->filterText().isEmpty()) {
        rows.resize(hits_->hits().size());
        for (size_t i = 0; i < rows.size(); ++i) {
            rows[i] = i;
        }
    } else {
        // These come in the order shown; sorting the row numbers brings back the order of the
        // hits, which the grouping below builds on.
        rows = grouped_->shownHitRows();
        std::sort(rows.begin(), rows.end());
    }
    // By app, apps in the order they came, each app's rows in the order its scan gave them.
    std::unordered_map<int, size_t> order;
    for (const size_t row : rows) {
        // Each app gets the number of apps met before it, and a repeated app keeps its first
        // number. Rows 0 to 3 of apps 3, 1, 3, 1 give app 3 place 0 and app 1 place 1, and the
        // sort then yields rows 0, 2, 1, 3.
        order.try_emplace(hits_->appOf(row), order.size());
    }
    // Has to be stable: the comparison sees only apps, and rows of the same app must keep their
    // order.
    std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) {
        return order.at(hits_->appOf(a)) < order.at(hits_->appOf(b));
    });
    return rows;
}

QString MainWindow::listText() const
{
    // Tab-separated, so that it pastes into a spreadsheet as columns; each app's rows below a
    // line naming it.
    QString out;
    int current = -1;
    for (const size_t row : listedRows()) {
        const int app = hits_->appOf(row);
        // A heading is written whenever the app changes. That gives one per app only because
        // listedRows() puts an app's rows next to each other.
        if (app != current) {
            current = app;
            // A blank line separates the apps, with none before the first.
            if (!out.isEmpty()) {
                out += QLatin1Char('\n');
            }
            const QString name = hits_->appFacts(app).name;
            const QString path = QString::fromStdString(hits_->appPath(app));
            // A leftover group, or an app without a name, is headed by what appPath() holds alone.
            out += (name.isEmpty() || orphanApps_.contains(app))
                       ? path
                       : QStringLiteral("%1 (%2)").arg(name, path);
            out += QLatin1Char('\n');
        }
        const Hit& hit = hits_->hits()[row];
        out += QStringList{hit.Selected ? QStringLiteral("[x]") : QStringLiteral("[ ]"),
                           QString::fromStdString(std::string(label(hit.Kind))),
                           QString::fromStdString(std::string(label(hit.Scope))),
                           QString::fromStdString(formatBytes(hit.SizeBytes)),
                           QString::fromStdString(hit.Path), QString::fromStdString(hit.Reason)}
                   .join(QLatin1Char('\t'));
        out += QLatin1Char('\n');
    }
    return out;
}

// Writes one line of JSON per hit. There are no heading lines as in listText(), so each line is
// given its app's path and installer.
std::string MainWindow::listJson() const
{
    std::string out;
    for (const size_t row : listedRows()) {
        const int app = hits_->appOf(row);
        out += findJsonLine(hits_->appPath(app), hits_->hits()[row],
                            hits_->appFacts(app).installer.toStdString());
        out += '\n';
    }
    return out;
}

void MainWindow::onExport()
{
    if (!backend_.chooseExportFile) {
        return;
    }
    // Taken before the dialog opens, so the file holds the list as it was when the export was
    // asked for, whatever changes while a name is chosen.
    std::string text = listJson();
    backend_.chooseExportFile(this, [this, text = std::move(text)](const QString& file) {
        // Written whole or not at all: a file of that name stays as it was on a failure.
        QSaveFile out(file);
        // The three steps run in order and stop at the first failure. A short write counts as one,
        // and commit() is then not reached, so QSaveFile drops its temporary file.
        if (!out.open(QIODevice::WriteOnly) ||
            out.write(text.data(), static_cast<qint64>(text.size())) !=
                static_cast<qint64>(text.size()) ||
            !out.commit()) {
            messages_->error(Error::make("could not write " + file.toStdString() + ": " +
                                         out.errorString().toStdString()));
        }
    });
}

}  // namespace velkin::app
