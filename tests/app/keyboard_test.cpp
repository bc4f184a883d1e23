// The window's safety with the filter and the keyboard: what a move takes when the filter hides
// ticked rows, the keys a text field keeps, Esc, the focus row, the shortcuts and the menus;
// and Open…'s dialog, where a bundle is one item.
// Focus is set and checked before each key; no test waits on time.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "app/jobs/worker.h"
#include "app/putback/put_back_dialog.h"
#include "app/results/grouped_rows.h"
#include "app/results/hits_model.h"
#include "app/ui/main_window.h"
#include "core/format.h"
#include "fixture.h"
#include "pacing.h"
#include "window_driver.h"

using velkin::Hit;
using velkin::app::Backend;
using velkin::app::GroupedRows;
using velkin::app::HitsModel;
using velkin::app::MainWindow;
using velkin::app::Worker;
using velkin::testing::closeDialogs;
using velkin::testing::dropUrls;
using velkin::testing::fileUrls;
using velkin::testing::FixtureHome;
using velkin::testing::Gate;
using velkin::testing::ScanScript;
using velkin::testing::scriptedScan;
using velkin::testing::Shown;

namespace {

// Upper bound in milliseconds. The QTRY macros poll and go on as soon as their condition holds, so
// a passing run does not wait this long.
constexpr int kJobWait = 20000;

// Builds the record expected of an information box, in the order title, text, icon, to compare
// with what closeDialogs() returns.
Shown info(const QString& title, const QString& text)
{
    return {title, text, QMessageBox::Information};
}

}  // namespace

// QTest calls init() before and cleanup() after each test slot, so each starts with its own home
// folder and no window. A test calls makeWindow() itself, since some need to script the backend
// first.
class KeyboardTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void hiddenTickedRowsStayAndTheSheetSaysSo();
    void moveWantsSomethingTicked();
    void textFieldKeepsTheListsKeys();
    void escClearsTheFilterThenStopsTheJob();
    void currentRowIsDrawnWhileTheListHasFocus();
    void shortcutsAndMenus();
    void openChoosesABundleAsOneItem();

private:
    void makeWindow(Backend backend = {});
    // Returns once the window is idle again, so the hits can be counted straight after. It must
    // return void: QVERIFY and the QTRY macros leave a function with a bare return.
    void drop(const QStringList& bundles)
    {
        QVERIFY(dropUrls(window_.get(), fileUrls(bundles)));
        QTRY_VERIFY_WITH_TIMEOUT(!window_->busy(), kJobWait);
    }
    // Dereferences what findChild() returns, so makeWindow() must have run first. This is the full
    // model of hits; list()->model() is the one the list draws.
    HitsModel& model() { return *window_->findChild<HitsModel*>(); }
    QListView* list() { return window_->findChild<QListView*>(QStringLiteral("hitsList")); }
    QLineEdit* filter() { return window_->findChild<QLineEdit*>(QStringLiteral("filterField")); }
    QPushButton* button(const char* name)
    {
        return window_->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    QAction* action(const char* name)
    {
        return window_->findChild<QAction*>(QString::fromLatin1(name));
    }
    // Counts over the whole model, not the rows the list shows, so ticked rows hidden by the
    // filter are included.
    int tickedCount()
    {
        int n = 0;
        for (const Hit& hit : model().hits()) {
            n += hit.Selected ? 1 : 0;
        }
        return n;
    }
    // Gives `widget` the keyboard and checks that it has it.
    static bool focus(QWidget* widget)
    {
        widget->setFocus(Qt::OtherFocusReason);
        // A widget has focus only while its window is the active one, which is why makeWindow()
        // waits for activation.
        return widget->hasFocus();
    }

    // Declared before the window, so that it is destroyed after it.
    std::unique_ptr<FixtureHome> fixture_;
    std::unique_ptr<MainWindow> window_;
    QString lanternfish_, moorhen_, prefs_, cache_, moorhenPrefs_;
};

// Makes two bundles and the files that belong to them. Their names and identifiers are what ties
// the Library paths to each app, so they must be changed together.
void KeyboardTest::init()
{
    fixture_ = std::make_unique<FixtureHome>();
    QVERIFY(fixture_->isValid());
    lanternfish_ =
        fixture_->makeBundle(QStringLiteral("Lanternfish.app"), QStringLiteral("Lanternfish"),
                             QStringLiteral("com.quillmoor.Lanternfish"));
    moorhen_ = fixture_->makeBundle(QStringLiteral("Moorhen.app"), QStringLiteral("Moorhen"),
                                    QStringLiteral("org.moorhen.Moorhen"));
    prefs_ = fixture_->makeFile(
        QStringLiteral("Library/Preferences/com.quillmoor.Lanternfish.plist"), 300);
    cache_ = fixture_->makeFile(QStringLiteral("Library/Caches/com.quillmoor.Lanternfish/blob"),
                                7000);
    // The scan lists the folder, not the file inside it. Taking the five characters of "/blob" off
    // the end leaves the path the hit is compared with.
    cache_.chop(QStringLiteral("/blob").size());
    moorhenPrefs_ =
        fixture_->makeFile(QStringLiteral("Library/Preferences/org.moorhen.Moorhen.plist"), 40);
}

// The order matters: the window goes first, then its workers are waited for, and only then are the
// files they may be reading taken away.
void KeyboardTest::cleanup()
{
    window_.reset();
    // The count is static, so it can still be read after the window is gone.
    QTRY_COMPARE_WITH_TIMEOUT(Worker::running(), 0, kJobWait);
    fixture_.reset();
}

// Takes the backend by value and moves it on. The roots and the two checks are always replaced
// here; a scripted scan set by the caller stays as it is.
void KeyboardTest::makeWindow(Backend backend)
{
    backend.roots = fixture_->scanRoots();
    // Both checks give one answer whatever they are asked, so the results don't depend on the apps
    // installed or running on the machine.
    backend.checks.protectedReason = [](const std::string&) { return std::string(); };
    backend.checks.running = [](const std::string&) { return false; };
    window_ = std::make_unique<MainWindow>(std::move(backend));
    window_->resize(720, 640);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    // Being exposed is not enough for keys: focus and shortcuts need the window to be active as
    // well.
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

// The filter narrows what Move takes, while ticks on hidden rows survive. Both halves are checked:
// first with one ticked row shown, then with the only shown row unticked.
void KeyboardTest::hiddenTickedRowsStayAndTheSheetSaysSo()
{
    makeWindow();
    drop({lanternfish_, moorhen_});
    // The later numbers follow from this one. With five ticked, the sheet speaks of four hidden,
    // four remain after the move, and three stay hidden once another is unticked.
    const int ticked = tickedCount();
    QVERIFY(ticked >= 4);
    // Of the paths made in init() only the cache folder holds this word, so one row is left to
    // move.
    filter()->setText(QStringLiteral("caches"));

    // Stays -1 if no hit has the cache folder's path.
    int64_t cacheBytes = -1;
    for (const Hit& hit : model().hits()) {
        cacheBytes = hit.Path == cache_.toStdString() ? hit.SizeBytes : cacheBytes;
    }
    // Uses velkin::formatBytes, so the expected sentences don't fix the units or the rounding.
    const QString size = QString::fromStdString(velkin::formatBytes(cacheBytes));
    button("moveButton")->click();
    // Read straight after click(), so the sheet must open without blocking; one that ran its own
    // event loop would hold the test in the line above.
    QMessageBox* sheet = window_->moveSheet();
    QVERIFY(sheet != nullptr);
    QCOMPARE(sheet->text(), QStringLiteral("Move 1 item (%1) of 1 app to the Trash?").arg(size));
    // Only the opening is compared, up to the blank line; what follows it may vary.
    QVERIFY2(sheet->informativeText().startsWith(
                 QStringLiteral("%1 ticked items are hidden by the filter and will stay.\n\n")
                     .arg(ticked - 1)),
             qPrintable(sheet->informativeText()));
    sheet->findChild<QPushButton*>(QStringLiteral("sheetMoveButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window_->busy(), kJobWait);
    // The whole list is compared, so a second box would fail this as well as a wrong text.
    QCOMPARE(closeDialogs(window_.get()),
             QList<Shown>{info(QStringLiteral("Done"),
                               QStringLiteral("Moved 1 item (%1) to the Trash.").arg(size))});
    QVERIFY(!QFile::exists(cache_));
    for (const QString& stays : {lanternfish_, moorhen_, prefs_, moorhenPrefs_}) {
        QVERIFY2(QFile::exists(stays), qPrintable(stays));
    }
    // What was hidden is listed and ticked as before.
    filter()->clear();
    // The moved hit has left the model. The two equal counts together mean that each remaining hit
    // is still ticked.
    QCOMPARE(tickedCount(), ticked - 1);
    QCOMPARE(static_cast<int>(model().hits().size()), ticked - 1);

    // Nothing ticked among the rows shown: the hidden ones are said to stay, and none moves.
    filter()->setText(QStringLiteral("moorhen.plist"));
    // Acts on shown rows only. It unticks the one preferences file, which is why the message below
    // counts ticked - 2.
    button("selectNoneButton")->click();
    // Enabled although nothing shown is ticked, because the hidden ticks still count. With no
    // ticks at all it is disabled, as moveWantsSomethingTicked() checks.
    QVERIFY(button("moveButton")->isEnabled());
    button("moveButton")->click();
    QVERIFY(window_->moveSheet() == nullptr);
    QCOMPARE(closeDialogs(window_.get()),
             QList<Shown>{info(QStringLiteral("Nothing selected"),
                               QStringLiteral("%1 ticked items are hidden by the filter and will "
                                              "stay. Clear the filter to move them, or tick "
                                              "items that are shown.")
                                   .arg(ticked - 2))});
    QVERIFY(QFile::exists(moorhenPrefs_));
}

// Follows the Move button through its states: off in an empty window, on after a drop, off when
// nothing is ticked, on again after a single tick.
void KeyboardTest::moveWantsSomethingTicked()
{
    makeWindow();
    QVERIFY(!button("moveButton")->isEnabled());
    drop({lanternfish_});
    QVERIFY(button("moveButton")->isEnabled());
    button("selectNoneButton")->click();
    QVERIFY(!button("moveButton")->isEnabled());
    // The menu's and the keyboard's Move still answer, with the reason.
    QVERIFY(focus(list()));
    // On macOS Qt's ControlModifier is the Command key. The key goes to the list because the
    // button is disabled by now.
    QTest::keyClick(list(), Qt::Key_Backspace, Qt::ControlModifier);
    QVERIFY(window_->moveSheet() == nullptr);
    QCOMPARE(closeDialogs(window_.get()),
             QList<Shown>{info(QStringLiteral("Nothing selected"),
                               QStringLiteral("Tick the items you want to move to the Trash."))});
    // Ticks through the model itself, by the model's own row number, with no header rows or filter
    // in between.
    QVERIFY(model().setData(model().index(1), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(button("moveButton")->isEnabled());
}

// Sends each key twice, to the filter and then to the list, and undoes what it opened before the
// next pass.
void KeyboardTest::textFieldKeepsTheListsKeys()
{
    makeWindow();
    drop({lanternfish_, moorhen_});
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool sheet;  // in the list it opens the sheet; otherwise the Put Back view
    } cases[] = {
        {Qt::Key_Backspace, Qt::ControlModifier, true},
        {Qt::Key_Z, Qt::ControlModifier, false},
        {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, false},
    };
    for (const auto& c : cases) {
        // Names the key in failure messages, so that they tell which case of the table failed.
        const QByteArray name = QKeySequence(c.key | c.modifiers).toString().toUtf8();
        // In the filter the field keeps the key: nothing opens, nothing moves.
        QVERIFY2(focus(filter()), name.constData());
        // Each pass types the same word into an empty field, whatever the last pass left there.
        filter()->clear();
        QTest::keyClicks(filter(), QStringLiteral("prefs"));
        QTest::keyClick(filter(), c.key, c.modifiers);
        QVERIFY2(window_->moveSheet() == nullptr, name.constData());
        QVERIFY2(window_->putBackDialog() == nullptr, name.constData());
        QVERIFY2(filter()->hasFocus(), name.constData());
        // Only this key has its effect on the text checked. It erases the word before the cursor,
        // and the text is a single word, so the field ends up empty and the list is unfiltered for
        // the next step.
        if (c.key == Qt::Key_Backspace) {
            QVERIFY2(filter()->text().isEmpty(), qPrintable(filter()->text()));  // the word erased
        }

        // In the list the same key is the window's.
        QVERIFY2(focus(list()), name.constData());
        QTest::keyClick(list(), c.key, c.modifiers);
        if (c.sheet) {
            QVERIFY2(window_->moveSheet() != nullptr, name.constData());
            // Rejecting closes the sheet without moving anything. The wait after it matters: a
            // sheet still reported in the next pass would look like one opened from the filter.
            window_->moveSheet()->reject();
            QTRY_VERIFY(window_->moveSheet() == nullptr);
        } else {
            QVERIFY2(window_->putBackDialog() != nullptr, name.constData());
            window_->putBackDialog()->reject();
            QTRY_VERIFY(window_->putBackDialog() == nullptr);
        }
        // Closing a dialog may leave the window inactive, and focus() would then fail in the next
        // pass.
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{});
    QVERIFY(QFile::exists(prefs_));
}

void KeyboardTest::escClearsTheFilterThenStopsTheJob()
{
    // Shared by the test and the script. Nothing here opens it, so Moorhen's scan stays held until
    // the job is stopped.
    auto gate = std::make_shared<Gate>();
    Backend backend;
    // The script is keyed by bundle path: Lanternfish delivers one ticked preferences file at
    // once, Moorhen delivers nothing and waits at the gate.
    backend.scan = scriptedScan({
        {lanternfish_.toStdString(),
         ScanScript{{Hit{prefs_.toStdString(), velkin::FindKind::Prefs, velkin::FindScope::User,
                         300, true, {}}},
                    {},
                    {}}},
        {moorhen_.toStdString(), ScanScript{{}, {}, gate}},
    });
    makeWindow(std::move(backend));
    drop({lanternfish_});

    QVERIFY(focus(filter()));
    QTest::keyClicks(filter(), QStringLiteral("nothing like it"));
    QTest::keyClick(filter(), Qt::Key_Escape);
    QVERIFY(filter()->text().isEmpty());
    QVERIFY(filter()->hasFocus());

    // While a job runs, Esc stops it and the filter in the toolbar keeps its text.
    filter()->setText(QStringLiteral("prefs"));
    // Not drop(), which would wait for a job that the gate holds. Waiting for arrived() instead
    // makes sure that the scan is under way before Esc is sent.
    QVERIFY(dropUrls(window_.get(), fileUrls({moorhen_})));
    QTRY_VERIFY_WITH_TIMEOUT(gate->arrived() == 1, kJobWait);
    // Esc is sent to the list because in the field it clears the text, as just seen.
    QVERIFY(focus(list()));
    QTest::keyClick(list(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->busy(), kJobWait);
    QCOMPARE(filter()->text(), QStringLiteral("prefs"));
    // Closes whatever the stopped job may have opened; what it says is not checked here.
    closeDialogs(window_.get());
}

void KeyboardTest::currentRowIsDrawnWhileTheListHasFocus()
{
    makeWindow();
    drop({lanternfish_});
    // Row 0 is the app's header, so row 1 is its first item.
    const QModelIndex row = list()->model()->index(1, 0);
    QVERIFY(!row.data(GroupedRows::IsHeaderRole).toBool());
    // NoUpdate makes the row current without selecting it, so a selection's fill can't be taken
    // for the focus ring.
    list()->selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
    const QRect rect = list()->visualRect(row);
    const QColor accent = list()->palette().color(QPalette::Normal, QPalette::Highlight);
    const auto ringShown = [&] {
        const QImage image = list()->viewport()->grab().toImage();
        // One pixel in from the row's left edge, halfway down, where the ring's side should run.
        const QColor edge = image.pixelColor(rect.left() + 1, rect.center().y());
        // The differences of the three channels are added up, leaving some room for blending: 10
        // off in each gives 30 and passes, 15 in each gives 45 and fails.
        return std::abs(edge.red() - accent.red()) + std::abs(edge.green() - accent.green()) +
                   std::abs(edge.blue() - accent.blue()) <
               40;
    };
    QVERIFY(focus(list()));
    QVERIFY(ringShown());
    QVERIFY(focus(filter()));
    QVERIFY(!ringShown());
}

void KeyboardTest::shortcutsAndMenus()
{
    makeWindow();
    QStringList titles;
    for (QAction* menu : window_->menuBar()->actions()) {
        titles.append(menu->text());
    }
#if defined(Q_OS_MACOS)
    // The application menu is the system's, made from the actions' roles.
    QCOMPARE(titles, (QStringList{"File", "Edit", "View", "Window", "Help"}));
#else
    QCOMPARE(titles, (QStringList{"Velkin", "File", "Edit", "View", "Window", "Help"}));
#endif
    const struct {
        const char* action;
        QKeySequence keys;
        // TextHeuristicRole is what a QAction has when no role is set. The other three roles are
        // what lets macOS place an action in the application menu.
        QAction::MenuRole role;
    } cases[] = {
        {"aboutAction", {}, QAction::AboutRole},
        {"settingsAction", QKeySequence::Preferences, QAction::PreferencesRole},
        {"quitAction", QKeySequence::Quit, QAction::QuitRole},
        {"putBackAction", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QAction::TextHeuristicRole},
        {"findOrphansAction", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L),
         QAction::TextHeuristicRole},
        {"selectNoneAction", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A),
         QAction::TextHeuristicRole},
    };
    for (const auto& c : cases) {
        QAction* found = action(c.action);
        QVERIFY2(found != nullptr, c.action);
        QCOMPARE(found->shortcut(), c.keys);
        QCOMPARE(found->menuRole(), c.role);
    }

    // Select None from the keyboard unticks what shows.
    drop({lanternfish_, moorhen_});
    QVERIFY(tickedCount() > 0);
    QVERIFY(focus(list()));
    // No filter is set, so all rows are shown and the count falls to zero; with a filter, hidden
    // rows would keep their ticks.
    QTest::keyClick(list(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(tickedCount(), 0);

    // The View menu's order and the footer's are one.
    auto* sortBox = window_->findChild<QComboBox*>(QStringLiteral("sortBox"));
    // Checked in both directions: the menu changes the box, then the box changes the menu.
    action("sortBySizeAction")->trigger();
    QCOMPARE(sortBox->currentText(), QStringLiteral("Size"));
    sortBox->setCurrentIndex(sortBox->findText(QStringLiteral("Name")));
    QVERIFY(action("sortByNameAction")->isChecked());
    QVERIFY(!action("sortBySizeAction")->isChecked());
}

void KeyboardTest::openChoosesABundleAsOneItem()
{
    makeWindow();
    // One entry for each call of the callback, so a choice reported twice shows up as an extra
    // entry.
    QList<QStringList> chosen;
    // Opens the app's own chooser, then finds the dialog by its object name and points it at the
    // fixture's apps. Returns null if no dialog was made.
    const auto choose = [&]() -> QFileDialog* {
        Backend::defaultAppChooser()(window_.get(),
                                     [&chosen](const QStringList& paths) { chosen.append(paths); });
        auto* dialog = window_->findChild<QFileDialog*>(QStringLiteral("openDialog"));
        if (dialog != nullptr) {
            // The system's dialog has no Qt views inside. Qt's own has, and the double-click below
            // needs one.
            dialog->setOption(QFileDialog::DontUseNativeDialog);
            dialog->setDirectory(fixture_->apps());
        }
        return dialog;
    };

    // Opened as a file would be: the bundle is the choice, not a folder to walk into.
    QFileDialog* dialog = choose();
    QVERIFY(dialog != nullptr);
    dialog->selectFile(lanternfish_);
    static_cast<QDialog*>(dialog)->accept();  // as its Open button does
    QCOMPARE(chosen, QList<QStringList>{{lanternfish_}});
    // The dialog must be gone before choose() runs again, or the search by name could return this
    // one.
    QTRY_VERIFY(window_->findChild<QFileDialog*>(QStringLiteral("openDialog")) == nullptr);

    // Double-clicked, the dialog enters it: that, too, is choosing it, once.
    dialog = choose();
    QVERIFY(dialog != nullptr);
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    auto* files = dialog->findChild<QFileSystemModel*>();
    // The index sent below comes from the file system model, so it is valid for the view only if
    // no proxy sits between them.
    QVERIFY(view != nullptr && files != nullptr && view->model() == files);
    emit view->activated(files->index(moorhen_));  // what a double-click or Return sends
    QCOMPARE(chosen, (QList<QStringList>{{lanternfish_}, {moorhen_}}));
    QTRY_VERIFY(window_->findChild<QFileDialog*>(QStringLiteral("openDialog")) == nullptr);

    // A folder that is no bundle is walked into, and nothing is chosen.
    QVERIFY(QDir().mkpath(fixture_->apps() + QStringLiteral("/Utilities")));
    dialog = choose();
    QVERIFY(dialog != nullptr);
    dialog->selectFile(fixture_->apps() + QStringLiteral("/Utilities"));
    static_cast<QDialog*>(dialog)->accept();  // as its Open button does
    // Still the two bundles from before: accepting a plain folder called nothing back.
    QCOMPARE(chosen.size(), 2);
    QCOMPARE(QDir(dialog->directory()).dirName(), QStringLiteral("Utilities"));
    // The dialog stayed open in the folder it entered, so it is closed by hand.
    dialog->reject();
}

// Makes a main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
