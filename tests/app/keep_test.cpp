// What the list keeps and hands on: Reset of one app, the items and apps never listed (in the
// window and in velkin-scan, which read one settings file), and Copy List / Export… against
// velkin-scan's own list of the same drop.

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/putback/put_back_dialog.h"
#include "app/results/grouped_rows.h"
#include "app/results/hits_model.h"
#include "app/results/hits_sort.h"
#include "app/ui/main_window.h"
#include "app/ui/settings_dialog.h"
#include "common/run_tool.h"
#include "core/scan/scanner.h"
#include "core/settings/exclusions.h"
#include "fixture.h"
#include "service_stand_in.h"
#include "window_driver.h"

using velkin::Exclusions;
using velkin::app::Backend;
using velkin::app::GroupedRows;
using velkin::app::HitsModel;
using velkin::app::HitsSortProxy;
using velkin::app::MainWindow;
using velkin::app::PutBackDialog;
using velkin::app::SettingsDialog;
using velkin::testing::FixtureHome;

namespace {

// Drives a MainWindow over a small made-up home and compares its list with the disk, the settings
// file and velkin-scan's output. The tests share two bundles, Pad and Tern, whose files init makes
// afresh. It makes no window, so a test can first write settings or fill in a Backend, then call
// makeWindow, and drop after that. Rows are reached by path through the view, and actions by
// object name through a row's context menu or the window. Waits for background work end at the
// limit below.
constexpr int kJobWait = 20000;

}  // namespace

// QtTest calls init before and cleanup after each of the other private slots, so no test sees the
// files or settings another left behind.
class KeepTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void resetMovesTheDataAndKeepsTheApp();
    void neverListedItemsAndAppsLeaveTheWindowAndVelkinScan();
    void settingsListRemovesWhatIsNeverListed();
    void copyListAndExportAreVelkinScansList();

private:
    void makeWindow(Backend backend = {});
    void drop(const QStringList& apps);
    HitsModel& model() { return *window_->findChild<HitsModel*>(); }
    QListView* list() { return window_->findChild<QListView*>(QStringLiteral("hitsList")); }
    // Paths in the model's order, not the view's: position n here is hits()[n], which the tests
    // use to look up a tick.
    QStringList listedPaths()
    {
        QStringList out;
        for (const velkin::Hit& h : model().hits()) {
            out.append(QString::fromStdString(h.Path));
        }
        return out;
    }
    // The row as the view shows it, or an invalid index when no row matches. The flag is needed
    // because a header row and an item row can answer with the same path.
    QModelIndex shownIndex(const QString& path, bool header = false);
    // The context menu of the row of `path` (its app's header row when `header`).
    QMenu* menuAt(const QString& path, bool header = false);
    QAction* menuAction(const QString& path, bool header, const char* name);
    // velkin-scan --json over the window's roots, its lines as printed.
    velkin::testutil::ToolRun velkinScan(const QStringList& apps);

    // Declared before window_, so that the window is destroyed first even without cleanup.
    std::unique_ptr<FixtureHome> fixture_;
    std::unique_ptr<MainWindow> window_;
    // Paths set by init. padPrefs_ is a file; padSupport_, padCache_ and ternSupport_ are folders,
    // listed as one item each whatever they hold.
    QString pad_, tern_, padPrefs_, padSupport_, padCache_, ternSupport_;
};

void KeepTest::init()
{
    fixture_ = std::make_unique<FixtureHome>();
    QVERIFY(fixture_->isValid());
    pad_ = fixture_->makeBundle(QStringLiteral("Pad.app"), QStringLiteral("Pad"),
                                QStringLiteral("com.quillmoor.Pad"));
    tern_ = fixture_->makeBundle(QStringLiteral("Tern.app"), QStringLiteral("Tern"),
                                 QStringLiteral("com.quillmoor.Tern"));
    padPrefs_ = fixture_->makeFile(QStringLiteral("Library/Preferences/com.quillmoor.Pad.plist"));
    fixture_->makeFile(QStringLiteral("Library/Application Support/Pad/state"), 300);
    padSupport_ = fixture_->home() + QStringLiteral("/Library/Application Support/Pad");
    fixture_->makeFile(QStringLiteral("Library/Caches/com.quillmoor.Pad/x"), 40);
    padCache_ = fixture_->home() + QStringLiteral("/Library/Caches/com.quillmoor.Pad");
    fixture_->makeFile(QStringLiteral("Library/Application Support/Tern/state"));
    ternSupport_ = fixture_->home() + QStringLiteral("/Library/Application Support/Tern");
}

// Runs after a failed test too, when dialogs may still be open or no window was made. The window
// goes before the fixture, since its roots and HOME lie in the folder the fixture removes.
void KeepTest::cleanup()
{
    if (window_) {
        velkin::testing::closeDialogs(window_.get());
    }
    window_.reset();
    fixture_.reset();
}

// Replaces the roots, checks and services of the backend given, and leaves its other fields, such
// as chooseExportFile, as the test set them. With no trashes, no protected paths and nothing
// running, the result does not hang on the machine.
void KeepTest::makeWindow(Backend backend)
{
    backend.roots = fixture_->scanRoots();
    backend.roots.applications = {fixture_->apps().toStdString()};
    // Copied after applications is set, so the search for leftovers knows the same installed apps
    // as the scan.
    backend.orphanRoots = backend.roots;
    backend.trashes = [] { return std::vector<std::string>{}; };
    backend.knownApps = {};
    backend.checks.protectedReason = [](const std::string&) { return std::string(); };
    backend.checks.running = [](const std::string&) { return false; };
    // Static because the window keeps a pointer to it long after this function has returned.
    static velkin::testutil::IdleServices idle;
    backend.moveOptions.services = &idle;
    window_ = std::make_unique<MainWindow>(std::move(backend));
    window_->resize(720, 640);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

// Returns once the scan is over. Dialogs the scan raised are left open, so a test can read them
// through closeDialogs.
void KeepTest::drop(const QStringList& apps)
{
    QVERIFY(velkin::testing::dropUrls(window_.get(), velkin::testing::fileUrls(apps)));
    QTRY_VERIFY_WITH_TIMEOUT(!window_->busy(), kJobWait);
}

QModelIndex KeepTest::shownIndex(const QString& path, bool header)
{
    for (int row = 0; row < list()->model()->rowCount(); ++row) {
        const QModelIndex index = list()->model()->index(row, 0);
        if (index.data(GroupedRows::IsHeaderRole).toBool() == header &&
            index.data(HitsModel::PathRole).toString() == path) {
            return index;
        }
    }
    return {};
}

QMenu* KeepTest::menuAt(const QString& path, bool header)
{
    // The previous menu is destroyed here, along with the actions it owns. A pointer from an
    // earlier menuAction call must not be used after the next one; the tests fetch the action
    // again instead.
    delete window_->contextMenu();
    const QModelIndex index = shownIndex(path, header);
    if (!index.isValid()) {
        return nullptr;
    }
    // visualRect is in viewport coordinates, so the row is scrolled into view before its centre is
    // taken.
    list()->scrollTo(index);
    window_->showContextMenu(list()->visualRect(index).center());
    return window_->contextMenu();
}

// Null both when the path has no row and when its menu lacks the action; a test that expects the
// action to be absent should know the row is there.
QAction* KeepTest::menuAction(const QString& path, bool header, const char* name)
{
    QMenu* menu = menuAt(path, header);
    return menu ? menu->findChild<QAction*>(QString::fromLatin1(name)) : nullptr;
}

// The root is the parent of the apps folder, the fixture's own top folder, with home and Library
// below it. The settings file is not passed: the tool finds the one the window uses.
velkin::testutil::ToolRun KeepTest::velkinScan(const QStringList& apps)
{
    const velkin::ScanRoots roots = fixture_->scanRoots();
    std::vector<std::string> args = {"--json",
                                     "--root",
                                     QFileInfo(fixture_->apps()).absolutePath().toStdString(),
                                     "--home",
                                     roots.home,
                                     "--library",
                                     roots.systemLibrary,
                                     "--applications",
                                     fixture_->apps().toStdString()};
    for (const QString& app : apps) {
        args.push_back(app.toStdString());
    }
    return velkin::testutil::runTool(VELKIN_SCAN_BIN, args);
}

// Opens the reset sheet three times: cancelled for Pad, cancelled for Tern from the menu bar, then
// confirmed from one of Pad's leftovers. The files are checked on disk afterwards, and once more
// after Put Back.
void KeepTest::resetMovesTheDataAndKeepsTheApp()
{
    makeWindow();
    drop({pad_, tern_});
    // One of Pad's items left unticked stays, as with any move.
    QVERIFY(list()->model()->setData(shownIndex(padCache_), Qt::Unchecked, Qt::CheckStateRole));

    QAction* reset = menuAction(pad_, true, "resetAppAction");
    QVERIFY(reset != nullptr);
    QCOMPARE(reset->text(), QStringLiteral("Reset Pad\u2026"));
    // A leftover's row offers it too; Tern's rows stand for Tern.
    QCOMPARE(menuAction(ternSupport_, false, "resetAppAction")->text(),
             QStringLiteral("Reset Tern\u2026"));
    // Also false for a path that is not listed, so a false answer alone does not show that the row
    // is still there.
    const auto ticked = [this](const QString& path) {
        const qsizetype row = listedPaths().indexOf(path);
        return row >= 0 && model().hits()[static_cast<size_t>(row)].Selected;
    };
    // Cancelled, the bundle is ticked again as it was.
    menuAction(pad_, true, "resetAppAction")->trigger();
    auto* cancelled = window_->findChild<QMessageBox*>(QStringLiteral("resetSheet"));
    QVERIFY(cancelled != nullptr);
    // Opening the sheet already unticks the bundle, before any answer; cancelling has to tick it
    // again.
    QVERIFY(!ticked(pad_));
    cancelled->findChild<QPushButton*>(QStringLiteral("sheetCancelButton"))->click();
    QTRY_VERIFY(window_->moveSheet() == nullptr &&
                !window_->findChild<QMessageBox*>(QStringLiteral("resetSheet")));
    QVERIFY(ticked(pad_));
    // The File menu's resets the current row's app.
    list()->setCurrentIndex(shownIndex(ternSupport_));
    window_->findChild<QAction*>(QStringLiteral("resetAction"))->trigger();
    auto* other = window_->findChild<QMessageBox*>(QStringLiteral("resetSheet"));
    QVERIFY(other != nullptr);
    // Tern has one leftover, its support folder. The bundle is not counted, as it stays.
    QCOMPARE(other->text(),
             QStringLiteral("Reset Tern: move its one item to the Trash and keep the app?"));
    other->findChild<QPushButton*>(QStringLiteral("sheetCancelButton"))->click();
    QTRY_VERIFY(!window_->findChild<QMessageBox*>(QStringLiteral("resetSheet")));
    QVERIFY(ticked(tern_));

    menuAction(padPrefs_, false, "resetAppAction")->trigger();
    auto* sheet = window_->findChild<QMessageBox*>(QStringLiteral("resetSheet"));
    QVERIFY(sheet != nullptr);
    // Pad has three leftovers, and the cache was unticked above: 3 - 1 = 2.
    QCOMPARE(sheet->text(),
             QStringLiteral("Reset Pad: move its 2 items to the Trash and keep the app?"));
    QVERIFY(!ticked(pad_));
    QVERIFY(ticked(tern_));  // another app's ticks are not this reset's
    sheet->findChild<QPushButton*>(QStringLiteral("sheetResetButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window_->busy(), kJobWait);
    velkin::testing::closeDialogs(window_.get());

    QVERIFY(QFileInfo::exists(pad_ + QStringLiteral("/Contents/Info.plist")));
    QVERIFY(!QFileInfo::exists(padPrefs_));
    QVERIFY(!QFileInfo::exists(padSupport_));
    // The unticked cache and the other app's folder must outlast the move.
    QVERIFY(QFileInfo::exists(padCache_));
    QVERIFY(QFileInfo::exists(ternSupport_));
    // No new scan has run: the move itself took the moved rows out of the list and left the
    // bundle's.
    QVERIFY(listedPaths().contains(pad_));
    QVERIFY(!listedPaths().contains(padPrefs_));

    // Recorded as any move: Put Back brings both back.
    window_->findChild<QPushButton*>(QStringLiteral("showPutBackButton"))->click();
    PutBackDialog* dialog = window_->putBackDialog();
    QVERIFY(dialog != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->reading(), kJobWait);
    auto* runs = dialog->findChild<QTreeView*>(QStringLiteral("runsView"));
    // One run, though the sheet was opened three times: the cancelled resets left no record.
    QCOMPARE(runs->model()->rowCount(), 1);
    runs->setCurrentIndex(runs->model()->index(0, 0));
    dialog->findChild<QPushButton*>(QStringLiteral("showItemsButton"))->click();
    // Made before the click, since a spy records nothing sent before it exists.
    QSignalSpy done(dialog, &PutBackDialog::putBackFinished);
    dialog->findChild<QPushButton*>(QStringLiteral("putBackButton"))->click();
    QVERIFY(done.wait(kJobWait));
    velkin::testing::closeDialogs(dialog);
    QVERIFY(QFileInfo::exists(padPrefs_));
    // Looks for the file inside, so an empty folder put back would not pass.
    QVERIFY(QFileInfo::exists(padSupport_ + QStringLiteral("/state")));
    dialog->reject();
}

// Keeps one of Pad's items and the whole of Tern off the list, then checks that this holds at
// once, in a second drop, in a search for leftovers and in velkin-scan.
void KeepTest::neverListedItemsAndAppsLeaveTheWindowAndVelkinScan()
{
    makeWindow();
    drop({pad_, tern_});
    QVERIFY(listedPaths().contains(padPrefs_));
    QVERIFY(listedPaths().contains(ternSupport_));
    // No header row is an item to keep off.
    QVERIFY(menuAction(pad_, true, "neverListItemAction") == nullptr);

    menuAction(padSupport_, false, "neverListItemAction")->trigger();
    QAction* app = menuAction(tern_, true, "neverListAppAction");
    // The app is kept off by its bundle identifier, not its path, and the tooltip shows which one
    // will be stored.
    QCOMPARE(app->toolTip(), QStringLiteral("com.quillmoor.Tern"));
    app->trigger();
    // Read before any new scan: the rows have to go as soon as the action is triggered.
    QStringList now = listedPaths();
    QVERIFY(!now.contains(padSupport_));
    QVERIFY(now.contains(padPrefs_));
    QVERIFY(!now.contains(tern_) && !now.contains(ternSupport_));

    // Scanned again, and by velkin-scan over the window's own settings file.
    drop({pad_, tern_});
    const auto shown = velkin::testing::closeDialogs(window_.get());
    // Pad is scanned without a word; the one dialog is about Tern and has to say which identifier
    // kept it out.
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].text.contains(QStringLiteral("com.quillmoor.Tern")), qPrintable(shown[0].text));
    now = listedPaths();
    QVERIFY(now.contains(padPrefs_) && now.contains(pad_));
    QVERIFY(!now.contains(padSupport_) && !now.contains(ternSupport_) && !now.contains(tern_));

    // A leftover group's app, named in a group container: its other groups go with it.
    const QString gone = fixture_->makeFile(QStringLiteral("Library/Preferences/com.gone.Old.plist"));
    // No bundle has this identifier, so both paths count as leftovers. The folder's name carries a
    // "group." prefix, which must be gone from the identifier offered, com.gone.Old, for the
    // preferences file to match it as well.
    const QString group = fixture_->home() + QStringLiteral("/Library/Group Containers/group.com.gone.Old");
    fixture_->makeFile(QStringLiteral("Library/Group Containers/group.com.gone.Old/x"));
    window_->findChild<QAction*>(QStringLiteral("findOrphansAction"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!window_->busy(), kJobWait);
    velkin::testing::closeDialogs(window_.get());
    QVERIFY(listedPaths().contains(gone) && listedPaths().contains(group));
    QAction* groupApp = menuAction(group, false, "neverListAppAction");
    QVERIFY(groupApp != nullptr);
    QCOMPARE(groupApp->toolTip(), QStringLiteral("com.gone.Old"));
    groupApp->trigger();
    QVERIFY(!listedPaths().contains(gone) && !listedPaths().contains(group));
    // Pad's row came from the earlier drop: neither the search nor the choice made in it may clear
    // the rest of the list.
    QVERIFY(listedPaths().contains(padPrefs_));
    // Searched afresh, so that the stored choice is tested and not just the removal of rows.
    window_->findChild<QAction*>(QStringLiteral("findOrphansAction"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!window_->busy(), kJobWait);
    velkin::testing::closeDialogs(window_.get());
    QVERIFY(!listedPaths().contains(gone) && !listedPaths().contains(group));

    const velkin::testutil::ToolRun run = velkinScan({pad_, tern_});
    // Status 1 because one of the two apps was refused. Pad's lines are still printed, as the
    // checks below need; the same two apps with nothing kept off give 0 in the export test.
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.find(tern_.toStdString() + ": the app com.quillmoor.Tern is never listed") !=
                 std::string::npos,
             run.err.c_str());
    QVERIFY(run.out.find(padPrefs_.toStdString()) != std::string::npos);
    QVERIFY(run.out.find(padSupport_.toStdString()) == std::string::npos);
    QVERIFY(run.out.find(ternSupport_.toStdString()) == std::string::npos);
}

void KeepTest::settingsListRemovesWhatIsNeverListed()
{
    const std::string file = velkin::defaultSettingsPath().value_or(std::string());
    QVERIFY(!file.empty());
    // Written before the window is made, so it starts with these entries. The result is false when
    // the update worked.
    QVERIFY(!velkin::updateSettings(file, [&](Exclusions& ex) {
        ex.items = {padPrefs_.toStdString(), padSupport_.toStdString()};
        ex.apps = {"com.quillmoor.Tern"};
    }));
    makeWindow();
    window_->findChild<QAction*>(QStringLiteral("settingsAction"))->trigger();
    SettingsDialog* dialog = window_->settingsDialog();
    QVERIFY(dialog != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto* entries = dialog->findChild<QListWidget*>(QStringLiteral("neverListed"));
    auto* remove = dialog->findChild<QPushButton*>(QStringLiteral("removeNeverListed"));
    QStringList texts;
    for (int i = 0; i < entries->count(); ++i) {
        texts.append(entries->item(i)->text());
    }
    // Apps come first, then items in their stored order, with home shortened to ~ although the
    // file holds full paths.
    QCOMPARE(texts, (QStringList{QStringLiteral("App: com.quillmoor.Tern"),
                                 QStringLiteral("~/Library/Preferences/com.quillmoor.Pad.plist"),
                                 QStringLiteral("~/Library/Application Support/Pad")}));
    QVERIFY(!remove->isEnabled());
    // An app and an item are selected together, so one click has to remove from both stored lists.
    entries->item(0)->setSelected(true);
    entries->item(1)->setSelected(true);
    QVERIFY(remove->isEnabled());
    remove->click();
    QCOMPARE(entries->count(), 1);
    QCOMPARE(entries->item(0)->text(), QStringLiteral("~/Library/Application Support/Pad"));
    // Read while the dialog is still open: the removal is saved by the click and does not wait for
    // accept.
    QCOMPARE(velkin::readSettings(file).exclusions,
             (Exclusions{{padSupport_.toStdString()}, {}}));
    dialog->accept();

    // The next scan lists what was removed again, and what stays still not.
    drop({pad_, tern_});
    const QStringList now = listedPaths();
    QVERIFY(now.contains(padPrefs_) && now.contains(ternSupport_));
    QVERIFY(!now.contains(padSupport_));
}

// Takes velkin-scan's output as the expected value: the export must equal it byte for byte, and
// the copied text is rebuilt from its lines. Both are then compared again under a filter.
void KeepTest::copyListAndExportAreVelkinScansList()
{
    const QString exported = QFileInfo(fixture_->home()).absolutePath() + QStringLiteral("/list.json");
    Backend backend;
    // Stands in for the file dialog and answers at once, so the export can be read right after the
    // trigger. The path is captured by value because the function moves into the window with the
    // backend.
    backend.chooseExportFile = [exported](QWidget*, std::function<void(const QString&)> done) {
        done(exported);
    };
    makeWindow(std::move(backend));
    drop({pad_, tern_});
    // Names arrive in the background after the scan. The text puts a name above each app's finds,
    // so both must be there before anything is compared.
    const int padApp = model().findApp(pad_.toStdString());
    const int ternApp = model().findApp(tern_.toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(!model().appFacts(padApp).name.isEmpty() &&
                                 !model().appFacts(ternApp).name.isEmpty(),
                             kJobWait);
    const velkin::testutil::ToolRun run = velkinScan({pad_, tern_});
    QCOMPARE(run.status, 0);

    // Export… writes velkin-scan's very lines.
    window_->findChild<QAction*>(QStringLiteral("exportAction"))->trigger();
    QFile file(exported);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().toStdString(), run.out);

    // Copy List: the same finds as text, under a line naming each app.
    std::vector<nlohmann::ordered_json> lines;
    // Takes what lies before each newline. For "a\nb\n" the cuts are at 0 to 1 and 2 to 3, and the
    // search from 4 ends the loop, with no empty last line.
    for (size_t at = 0, nl; (nl = run.out.find('\n', at)) != std::string::npos; at = nl + 1) {
        lines.push_back(nlohmann::ordered_json::parse(run.out.substr(at, nl - at)));
    }
    // Builds the text expected for the lines that pass keep. Skipped lines leave the current app
    // alone, so an app whose finds are all hidden gets no heading.
    const auto textOf = [&lines](const std::function<bool(const nlohmann::ordered_json&)>& keep) {
        QString text;
        std::string app;
        for (const nlohmann::ordered_json& l : lines) {
            if (!keep(l)) {
                continue;
            }
            // A heading is written when the app changes from the last kept line, which relies on
            // the tool printing an app's lines together.
            if (l["app"] != app) {
                app = l["app"];
                const QString path = QString::fromStdString(app);
                text += (text.isEmpty() ? QString() : QStringLiteral("\n")) +
                        QFileInfo(path).completeBaseName() + QStringLiteral(" (") + path +
                        QStringLiteral(")\n");
            }
            text += QStringList{l["selected"] ? "[x]" : "[ ]",
                                QString::fromStdString(l["kind"]),
                                QString::fromStdString(l["scope"]),
                                QString::fromStdString(l["size_text"]),
                                QString::fromStdString(l["path"]),
                                QString::fromStdString(l["reason"])}
                        .join(QLatin1Char('\t')) +
                    QStringLiteral("\n");
        }
        return text;
    };
    // Init makes two bundles and four leftovers. The lower bound stops empty output from passing
    // the comparisons below.
    QVERIFY(lines.size() >= 5);
    QAction* copy = window_->findChild<QAction*>(QStringLiteral("copyListAction"));
    // The row's menu has to hold the window's own action, not a second one of the same name.
    QVERIFY(menuAt(padPrefs_)->actions().contains(copy));
    copy->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), textOf([](const nlohmann::ordered_json&) { return true; }));

    // What the filter hides is not listed, in either.
    window_->findChild<HitsSortProxy*>()->setFilterText(QStringLiteral("quillmoor"));
    // The filter goes by path here: Pad's preferences and cache contain the word, while both
    // Application Support folders do not, so Tern drops out along with its heading.
    const auto shown = [](const nlohmann::ordered_json& l) {
        return std::string(l["path"]).find("quillmoor") != std::string::npos;
    };
    QCOMPARE(window_->listText(), textOf(shown));
    std::string shownLines;
    for (const nlohmann::ordered_json& l : lines) {
        if (shown(l)) {
            // The line is parsed and written again, so it must come out as the tool printed it:
            // ordered_json keeps the keys in order, -1 writes it without line breaks, and false
            // leaves non-ASCII letters unescaped.
            shownLines += l.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
        }
    }
    // Shows that the filter hid something and left something; otherwise the last comparison would
    // prove little.
    QVERIFY(!shownLines.empty() && shownLines.size() < run.out.size());
    QCOMPARE(window_->listJson(), shownLines);
}

QTEST_MAIN(KeepTest)
#include "keep_test.moc"
