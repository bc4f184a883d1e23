// Drives the real window offscreen against a fixture home: drops, ticks, totals and order,
// moves (also ones the system refuses for real), the background pass, scans and moves on the
// worker with progress and Cancel, putting moves back, and closing in the middle of them.
// Stand-ins with gates set the worker's pace where a test must see the window mid-job.
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QAccessible>
#include <QCheckBox>
#include <QApplication>
#include <QClipboard>
#include <QFileOpenEvent>
#include <QImageWriter>
#include <QLineEdit>
#include <QMenu>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <atomic>
#include <limits>
#include <map>
#include <memory>

#include "app/folder_chooser.h"
#include "core/fs/privacy_access.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/trash/trash.h"
#include "app/jobs/move_job.h"
#include "app/own_image.h"
#include "app/app_checks.h"
#include "app/header.h"
#include "app/system_extension_mark.h"
#include "app/results/grouped_rows.h"
#include "app/results/hits_model.h"
#include "app/results/hits_sort.h"
#include "app/prune.h"
#include "app/putback/put_back_dialog.h"
#include "app/startup.h"
#include "app/ui/main_window.h"
#include "app/jobs/worker.h"
#include "core/format.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/trash/trash.h"
#include "core/trash/journal_runs.h"
#include "apple_like_bridge.h"
#include "fixture.h"
#include "pacing.h"
#include "service_stand_in.h"
#include "../core/keyed_archive_writer.h"
#include "sandboxfs/chooser.h"
#include "window_driver.h"

using velkin::Error;
using velkin::Hit;
using velkin::app::AutoPrune;
using velkin::app::Backend;
using velkin::app::GroupedRows;
using velkin::app::HitsModel;
using velkin::app::MainWindow;
using velkin::app::PutBackDialog;
using velkin::app::ScanFunction;
using velkin::app::TrashMover;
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

// Long enough for the first pass of the background task to come by itself.
constexpr int kPassWait = static_cast<int>(AutoPrune::kPeriod.count()) + 8000;
// How long a worker may take to answer in a test run on a busy machine.
constexpr int kJobWait = 20000;

const QString kPlaceholder = QStringLiteral("Results will appear here\u2026");

Shown info(const QString& title, const QString& text)
{
    return {title, text, QMessageBox::Information};
}

Shown error(const QString& text)
{
    return {QStringLiteral("Error"), text, QMessageBox::Critical};
}

QStringList paths(const HitsModel& model)
{
    QStringList out;
    for (const Hit& hit : model.hits()) {
        out.append(QString::fromStdString(hit.Path));
    }
    return out;
}

QList<bool> ticks(const HitsModel& model)
{
    QList<bool> out;
    for (const Hit& hit : model.hits()) {
        out.append(hit.Selected);
    }
    return out;
}

QString sizeText(int64_t bytes)
{
    return QString::fromStdString(velkin::formatBytes(bytes));
}

Hit hitAt(const QString& path, velkin::FindKind kind, int64_t size, bool selected = true)
{
    return Hit{path.toStdString(), kind, velkin::FindScope::User, size, selected, {}};
}

// Makes `dir` unwritable for the life of the guard; fails the test where that cannot refuse.
class Unwritable {
public:
    explicit Unwritable(const QString& dir) : dir_(QFile::encodeName(dir))
    {
        ::chmod(dir_.constData(), 0555);
    }
    ~Unwritable() { ::chmod(dir_.constData(), 0755); }
    bool refuses() const
    {
        const QString probe = QFile::decodeName(dir_) + QStringLiteral("/probe");
        QFile file(probe);
        if (file.open(QIODevice::WriteOnly)) {
            file.remove();
            return false;
        }
        return true;
    }

private:
    QByteArray dir_;
};

// Every entry at and below `roots` as the disk has it, links not followed: path, type, mode and
// the contents' digest of each file.
QStringList treeOf(const QStringList& roots)
{
    QStringList out;
    const auto describe = [&out](const QString& path) {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            out.append(path + QStringLiteral(" missing"));
            return;
        }
        QString line = path + QStringLiteral(" %1").arg(st.st_mode, 0, 8);
        if (S_ISREG(st.st_mode)) {
            QFile f(path);
            line += f.open(QIODevice::ReadOnly)
                        ? QStringLiteral(" ") +
                              QString::fromLatin1(
                                  QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                      .toHex())
                        : QStringLiteral(" unreadable");
        }
        out.append(line);
    };
    for (const QString& root : roots) {
        describe(root);
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            describe(it.next());
        }
    }
    out.sort();
    return out;
}

void writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(text);
    }
}

#define REQUIRE_REFUSAL(guard)                                                            \
    if (!(guard).refuses()) {                                                             \
        QFAIL(                                                                            \
            "the guarded folder is writable: run as root only with DAC_OVERRIDE dropped " \
            "(ctest does this through setpriv)");                                         \
    }

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // What the window shows and says.
    void startUpOpensTheWindow();
    void startsEmptyWithHeader();
    void dropScansOnlyBundles();
    void dropOfDocumentsOnlyChangesNothing();
    void failedBundleShowsOneErrorAndTheOtherFinds();
    void dropThatFindsNothingAddsNothing();
    void selectAllAndNone();
    void totalsFollowTicks();
    void sortingKeepsTicks();

    // Moves.
    void moveOfEverythingIsDone();
    void moveRefusedBySystemKeepsTheItem();
    void moveErrorKeepsWhatMovedBeforeIt();
    void moveShowsProgressLocksTheListAndStops();

    // Scans on the worker.
    void scanShowsProgressAndEnds();
    void cancelledScanKeepsFinishedBundles();
    void dropDuringAJobIsRefused();

    // The background pass.
    void backgroundPassDropsVanishedItems();
    void backgroundPassWaitsForScanDelivery();

    // Putting back.
    void putBackUndoesAMove();
    void moveThatCannotBeRecordedSaysSo();
    void closingDuringAPutBack();
    void closingDuringAMoveFinishesItsRecord();

    // Working as a Mac app does.
    void opensFromTheDialogTheDockAndTheCommandLine();
    void groupsRowsByAppWithSubtotals();
    void secondDropAddsAndRescansInPlace();
    void appIconFromItsBundle();
    void appHeaderNamesItsInstaller();
    void runningAppIsWarnedOfAndAsked();
    void quitAndMove_data();
    void movedAppStillListedInLoginItems_data();
    void movedAppStillListedInLoginItems();
    void systemExtensionIsMarked();
    void systemExtensionGoesThroughFinderWhenAgreed_data();
    void systemExtensionGoesThroughFinderWhenAgreed();
    void quitAndMove();
    void sheetNamesWhatNeedsAnAdministrator();
    void foldersPrivacyRefusesAreNoticed();
    void appsMacOSProtectsAreRefused();
    void bundleWithoutInfoPlistStartsUnticked();
    void incompleteIndexIsSaidAboveTheList();
    void sheetSaysWhatWillMove();
    void putBackListsItemsAgain();
    void contextMenuCopiesThePath();
    void filterNarrowsTheList();
    void liveAppearanceChangeRepaints();
    void longNameScanKeepsTheWidth();
    void accessibleNamesAndDescriptions();

    // Closing.
    void closingStopsTheBackgroundPass();
    void closingStopsJobsWithoutWaitingLong();
    void closingWhileTheChooserIsOpen();
    void closingWhileTheMacPanelIsOpen();
    void chooserOverAnOpenDialog();

private:
    // Lanternfish leaves three items in the fixture home; Moorhen one there and one in the
    // fixture's machine-wide Library.
    void makeApps();
    void makeWindow(TrashMover mover = velkin::app::defaultTrashMover(), ScanFunction scan = {});
    // A window over the fixture with the rest of `backend` as given.
    void makeWindow(Backend backend);
    HitsModel& model() { return *window_->findChild<HitsModel*>(); }
    QListView* list() { return window_->findChild<QListView*>(QStringLiteral("hitsList")); }
    QStackedWidget* center()
    {
        return window_->findChild<QStackedWidget*>(QStringLiteral("center"));
    }
    bool listShown() { return center()->currentWidget() == list(); }
    QPushButton* button(const char* name)
    {
        return window_->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    void click(const char* name) { button(name)->click(); }
    // "Move Selected to Trash", and "Move to Trash" on the sheet that comes first, if one does.
    void moveTicked()
    {
        click("moveButton");
        if (QMessageBox* sheet = window_->moveSheet()) {
            sheet->findChild<QPushButton*>(QStringLiteral("sheetMoveButton"))->click();
        }
    }
    // The rows the list shows, headers left out: the paths in view order.
    QStringList shownPaths()
    {
        QStringList out;
        for (int row = 0; row < list()->model()->rowCount(); ++row) {
            const QModelIndex index = list()->model()->index(row, 0);
            if (!index.data(GroupedRows::IsHeaderRole).toBool()) {
                out.append(index.data(HitsModel::PathRole).toString());
            }
        }
        return out;
    }
    // The list's row that shows `path` (or an app's header row for its bundle, `header`).
    QModelIndex shownIndex(const QString& path, bool header = false)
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
    // Opens the Put Back view with the window's own button and shows the newest run's items.
    PutBackDialog* openPutBack();
    static void clickIn(QWidget* dialog, const char* name)
    {
        dialog->findChild<QPushButton*>(QString::fromLatin1(name))->click();
    }
    QLabel* label(const char* name)
    {
        return window_->findChild<QLabel*>(QString::fromLatin1(name));
    }
    AutoPrune* prune() { return window_->findChild<AutoPrune*>(); }
    // A tick of the background task, made now, and its answer waited for.
    void tickAndWait();
    void waitIdle() { QTRY_VERIFY_WITH_TIMEOUT(!window_->busy(), kJobWait); }
    void drop(const QStringList& bundles)
    {
        QVERIFY(dropUrls(window_.get(), fileUrls(bundles)));
        waitIdle();
    }

    std::unique_ptr<FixtureHome> fixture_;
    std::unique_ptr<MainWindow> window_;
    // Set by a test that gives the window checks of its own.
    bool standInChecks_ = false;
    // The system whose installers' records the next window reads; none unless a test says so.
    std::string systemRoot_;
    // How far the next window's index of installed apps looks; the default unless a test says.
    std::optional<velkin::IndexBounds> indexBounds_;
    QString lanternfish_, moorhen_;
    QString prefs_, support_, cache_, moorhenPrefs_, moorhenDaemon_;
};

void WindowTest::init()
{
    // No real folder chooser may block a test: every request is cancelled.
    velkin::sandboxfs::setFolderChooser(
        [](std::string_view, std::string_view) { return std::optional<std::string>(); });
    fixture_ = std::make_unique<FixtureHome>();
    QVERIFY(fixture_->isValid());
    makeApps();
}

void WindowTest::cleanup()
{
    window_.reset();
    // Every worker of the window has ended: nothing is left running after it.
    QTRY_COMPARE_WITH_TIMEOUT(Worker::running(), 0, kJobWait);
    fixture_.reset();
    velkin::sysfs::testing::reset();  // a fault a failed test left unused
}

void WindowTest::makeApps()
{
    lanternfish_ =
        fixture_->makeBundle(QStringLiteral("Lanternfish.app"), QStringLiteral("Lanternfish"),
                             QStringLiteral("com.quillmoor.Lanternfish"));
    moorhen_ = fixture_->makeBundle(QStringLiteral("Moorhen.APP"), QStringLiteral("Moorhen"),
                                    QStringLiteral("org.moorhen.Moorhen"));
    prefs_ = fixture_->makeFile(
        QStringLiteral("Library/Preferences/com.quillmoor.Lanternfish.plist"), 300);
    support_ =
        QDir(fixture_->home()).filePath(QStringLiteral("Library/Application Support/Lanternfish"));
    fixture_->makeFile(QStringLiteral("Library/Application Support/Lanternfish/state.db"), 5000);
    cache_ =
        QDir(fixture_->home()).filePath(QStringLiteral("Library/Caches/com.quillmoor.Lanternfish"));
    fixture_->makeFile(QStringLiteral("Library/Caches/com.quillmoor.Lanternfish/blob"), 70000);
    moorhenPrefs_ =
        fixture_->makeFile(QStringLiteral("Library/Preferences/org.moorhen.Moorhen.plist"), 40);
    // The machine-wide Library the window scans is the fixture's too.
    moorhenDaemon_ =
        fixture_->makeRootFile(QStringLiteral("Library/LaunchDaemons/org.moorhen.Moorhen.plist"));
}

void WindowTest::makeWindow(TrashMover mover, ScanFunction scan)
{
    Backend backend;
    backend.scan = std::move(scan);
    backend.mover = std::move(mover);
    makeWindow(std::move(backend));
}

void WindowTest::makeWindow(Backend backend)
{
    backend.roots = fixture_->scanRoots();
    backend.roots.systemRoot = std::exchange(systemRoot_, {});
    backend.roots.indexBounds = std::exchange(indexBounds_, {}).value_or(velkin::IndexBounds{});
    // Nothing of the machine's decides a test: no app is protected or running unless the test
    // says so.
    if (!standInChecks_) {
        backend.checks.protectedReason = [](const std::string&) { return std::string(); };
        backend.checks.running = [](const std::string&) { return false; };
    }
    if (backend.moveOptions.services == velkin::app::defaultServices()) {
        static velkin::testutil::IdleServices idle;
        backend.moveOptions.services = &idle;
    }
    standInChecks_ = false;
    window_ = std::make_unique<MainWindow>(std::move(backend));
    window_->resize(720, 640);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

PutBackDialog* WindowTest::openPutBack()
{
    click("showPutBackButton");
    PutBackDialog* dialog = window_->putBackDialog();
    if (dialog == nullptr || !QTest::qWaitForWindowExposed(dialog)) {
        return nullptr;
    }
    // The runs are read on a worker.
    if (!QTest::qWaitFor([dialog] { return !dialog->reading(); }, kJobWait)) {
        return nullptr;
    }
    auto* runs = dialog->findChild<QTreeView*>(QStringLiteral("runsView"));
    runs->setCurrentIndex(runs->model()->index(0, 0));
    clickIn(dialog, "showItemsButton");
    return dialog;
}

void WindowTest::tickAndWait()
{
    const int before = prune()->ticksAnswered();
    prune()->tickNow();
    QTRY_VERIFY_WITH_TIMEOUT(prune()->ticksAnswered() > before, kJobWait);
}

void WindowTest::startUpOpensTheWindow()
{
    auto window = velkin::app::openMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->windowTitle(), QStringLiteral("Velkin"));
    QCOMPARE(window->size(), QSize(720, 640));
    QCOMPARE(window->geometry().center(), window->screen()->availableGeometry().center());
}

void WindowTest::startsEmptyWithHeader()
{
    makeWindow();
    QCOMPARE(window_->windowTitle(), QStringLiteral("Velkin"));
    QCOMPARE(label("familyLine")->text(), QStringLiteral("· The Quillmoor Tools ·"));
    QCOMPARE(label("titleLine")->text(), QStringLiteral("Velkin"));
    QCOMPARE(label("headerIcon")->size(), QSize(140, 140));
    QVERIFY(!label("headerIcon")->pixmap().isNull());
    // Start-up decodes only images drawn at the sizes shown, never the 1024-pixel artwork.
    QCOMPARE(velkin::app::headerImage(1.0).size(), QSize(140, 140));
    QCOMPARE(velkin::app::headerImage(2.0).size(), QSize(280, 280));
    QCOMPARE(velkin::app::headerImage(2.0).deviceIndependentSize(), QSizeF(140, 140));
    QCOMPARE(velkin::app::appIcon().availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {64, 64}}));
    // Our own PNGs are decoded without Qt's reader, pixel for pixel as it would.
    for (const char* name : {":/header.png", ":/header@2x.png", ":/icon-16.png"}) {
        const QImage ours = velkin::app::readOwnPng(QString::fromLatin1(name));
        QVERIFY(!ours.isNull());
        QImage theirs = QImage(QString::fromLatin1(name)).convertToFormat(QImage::Format_ARGB32);
        theirs.setDevicePixelRatio(1.0);  // headerImage sets the ratio itself
        QCOMPARE(ours, theirs);
    }
    QVERIFY(velkin::app::readOwnPng(QStringLiteral(":/no-such.png")).isNull());
    QCOMPARE(label("dropLabel")->text(), QStringLiteral("Drop an app here."));
    QCOMPARE(label("placeholder")->text(), kPlaceholder);
    QVERIFY(!listShown());
    QCOMPARE(model().rowCount(), 0);
    QVERIFY(list()->uniformItemSizes());
    QCOMPARE(label("totalsLabel")->text(), QString());
    QVERIFY(!label("progressLabel")->isVisible());
    QVERIFY(!window_->findChild<QComboBox*>(QStringLiteral("sortBox"))->isVisible());
    // The new controls sit where a Mac user looks for them: the totals line between the list
    // and the note, "Select none" beside "Select all".
    QVERIFY(label("totalsLabel")->mapTo(window_.get(), QPoint()).y() >
            center()->mapTo(window_.get(), QPoint()).y());
    QVERIFY(label("totalsLabel")->mapTo(window_.get(), QPoint()).y() <
            label("infoLabel")->mapTo(window_.get(), QPoint()).y());
    QVERIFY(button("selectNoneButton")->x() > button("selectAllButton")->x());
    QVERIFY(button("moveButton")->x() > button("selectNoneButton")->x());
}

void WindowTest::dropScansOnlyBundles()
{
    makeWindow();
    const QString notes = fixture_->makeRootFile(QStringLiteral("notes.txt"));
    // Folders may arrive with a trailing slash; the extension's case does not matter, and the
    // path reaches the scan as dropped (Moorhen.APP keeps its capitals).
    QList<QUrl> urls{QUrl::fromLocalFile(lanternfish_ + QLatin1Char('/')),
                     QUrl::fromLocalFile(notes), QUrl(QStringLiteral("https://example.com/x.app")),
                     QUrl::fromLocalFile(moorhen_)};
    QVERIFY(dropUrls(window_.get(), urls));
    waitIdle();
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{});
    QCOMPARE(paths(model()), (QStringList{lanternfish_, prefs_, support_, cache_, moorhen_,
                                          moorhenPrefs_, moorhenDaemon_}));
    QCOMPARE(ticks(model()), QList<bool>(7, true));
    QVERIFY(listShown());
    QCOMPARE(model().index(3).data(HitsModel::KindTextRole).toString(),
             QStringLiteral("Cache (User)"));
}

void WindowTest::dropOfDocumentsOnlyChangesNothing()
{
    makeWindow();
    drop({lanternfish_});
    QVERIFY(model().setData(model().index(1), Qt::Unchecked, Qt::CheckStateRole));
    const std::vector<Hit> before = model().hits();

    const QString notes = fixture_->makeRootFile(QStringLiteral("notes.txt"));
    const QString other = fixture_->makeRootFile(QStringLiteral("Lanternfish.app.zip"));
    drop({notes, other});
    QCOMPARE(closeDialogs(window_.get()),
             QList<Shown>{info(QStringLiteral("Invalid drop"),
                               QStringLiteral("Please drop one or more .app bundles."))});
    QCOMPARE(model().hits(), before);
    QVERIFY(listShown());
}

void WindowTest::failedBundleShowsOneErrorAndTheOtherFinds()
{
    makeWindow();
    const QString broken = fixture_->makeRootFile(QStringLiteral("Broken.app"));
    drop({broken, moorhen_});
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{error(QStringLiteral("Not an app bundle"))});
    QCOMPARE(paths(model()), (QStringList{moorhen_, moorhenPrefs_, moorhenDaemon_}));
    QVERIFY(listShown());
}

void WindowTest::dropThatFindsNothingAddsNothing()
{
    makeWindow();
    const QString broken = fixture_->makeRootFile(QStringLiteral("Broken.app"));
    const QString missing = fixture_->apps() + QStringLiteral("/Missing.app");
    const QList<Shown> failed{
        error(QStringLiteral("Not an app bundle")),
        error(QStringLiteral("Stat %1: no such file or directory").arg(missing)),
        info(QStringLiteral("No leftovers found"),
             QStringLiteral("Nothing matching this app was found in common locations.")),
    };
    drop({broken, missing});
    // Every scan failed: its errors first, in drop order, then the summary.
    QCOMPARE(closeDialogs(window_.get()), failed);
    QCOMPARE(model().rowCount(), 0);
    QVERIFY(!listShown());
    // The button waits for a tick; the menu's Move says why nothing moves.
    QVERIFY(!button("moveButton")->isEnabled());
    window_->findChild<QAction*>(QStringLiteral("moveAction"))->trigger();
    QCOMPARE(closeDialogs(window_.get()),
             QList<Shown>{info(QStringLiteral("Nothing selected"),
                               QStringLiteral("Tick the items you want to move to the Trash."))});

    // Once something is listed, such a drop leaves it as it was.
    drop({lanternfish_});
    QVERIFY(model().setData(model().index(1), Qt::Unchecked, Qt::CheckStateRole));
    const std::vector<Hit> listed = model().hits();
    drop({broken, missing});
    QCOMPARE(closeDialogs(window_.get()), failed);
    QCOMPARE(model().hits(), listed);
    QVERIFY(listShown());
}

void WindowTest::selectAllAndNone()
{
    // A find the scan is unsure of arrives unticked and stays so; "Select all" still ticks
    // every row, "Select none" unticks every row.
    makeWindow(
        velkin::app::defaultTrashMover(),
        scriptedScan(
            {{lanternfish_.toStdString(),
              ScanScript{{hitAt(prefs_, velkin::FindKind::Prefs, 300), hitAt(support_, velkin::FindKind::Support, 5000, false)},
                         {},
                         nullptr}}}));
    click("selectAllButton");  // nothing listed: nothing happens
    click("selectNoneButton");
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{});

    drop({lanternfish_});
    QCOMPARE(ticks(model()), (QList<bool>{true, false}));

    QSignalSpy changed(&model(), &HitsModel::dataChanged);
    click("selectAllButton");
    QCOMPARE(ticks(model()), (QList<bool>{true, true}));
    click("selectNoneButton");
    QCOMPARE(ticks(model()), (QList<bool>{false, false}));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{});
}

void WindowTest::totalsFollowTicks()
{
    // Two apps that found the same three items: listed under each, their bytes count once.
    const QString copy = fixture_->makeBundle(QStringLiteral("Lanternfish Copy.app"),
                                              QStringLiteral("Lanternfish"),
                                              QStringLiteral("com.quillmoor.Lanternfish"));
    const std::vector<Hit> shared{hitAt(prefs_, velkin::FindKind::Prefs, 300), hitAt(support_, velkin::FindKind::Support, 5000),
                                  hitAt(cache_, velkin::FindKind::Cache, 70000)};
    const auto finds = [&shared](const QString& bundle) {
        std::vector<Hit> hits{Hit{bundle.toStdString(), velkin::FindKind::App, velkin::FindScope::Bundle, 100, true, {}}};
        hits.insert(hits.end(), shared.begin(), shared.end());
        return ScanScript{hits, {}, nullptr};
    };
    makeWindow(velkin::app::defaultTrashMover(),
               scriptedScan({{lanternfish_.toStdString(), finds(lanternfish_)},
                             {copy.toStdString(), finds(copy)}}));
    drop({lanternfish_, copy});
    QCOMPARE(model().rowCount(), 8);
    QCOMPARE(model().hits()[5].Path, model().hits()[1].Path);
    const int64_t bytes = 100 + 100 + 300 + 5000 + 70000;
    const int64_t prefsBytes = model().hits()[1].SizeBytes;
    QCOMPARE(label("totalsLabel")->text(),
             QStringLiteral("8 of 8 selected, %1").arg(sizeText(bytes)));

    QVERIFY(model().setData(model().index(1), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(label("totalsLabel")->text(),
             QStringLiteral("7 of 8 selected, %1").arg(sizeText(bytes)));
    QVERIFY(model().setData(model().index(5), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(label("totalsLabel")->text(),
             QStringLiteral("6 of 8 selected, %1").arg(sizeText(bytes - prefsBytes)));

    click("selectNoneButton");
    QCOMPARE(label("totalsLabel")->text(), QStringLiteral("0 of 8 selected"));
    click("selectAllButton");
    QCOMPARE(label("totalsLabel")->text(),
             QStringLiteral("8 of 8 selected, %1").arg(sizeText(bytes)));

    // Rows that leave take their share with them.
    QVERIFY(QFile::remove(prefs_));
    tickAndWait();
    QCOMPARE(label("totalsLabel")->text(),
             QStringLiteral("6 of 6 selected, %1").arg(sizeText(bytes - prefsBytes)));
}

void WindowTest::sortingKeepsTicks()
{
    makeWindow();
    drop({lanternfish_});
    QVERIFY(model().setData(model().index(2), Qt::Unchecked, Qt::CheckStateRole));  // support
    const std::vector<Hit> delivered = model().hits();
    auto* sortBox = window_->findChild<QComboBox*>(QStringLiteral("sortBox"));
    QVERIFY(sortBox->isVisible());
    QCOMPARE(sortBox->currentText(), QStringLiteral("App"));

    const auto shown = [this] { return shownPaths(); };
    const auto tickShown = [this](const QString& path) {
        return shownIndex(path).data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    };

    // The bundle holds its small Info.plist; Name goes by the name, letter case aside.
    const struct {
        const char* key;
        QStringList order;
    } cases[] = {
        {"Size", {cache_, support_, lanternfish_, prefs_}},
        {"Name", {cache_, prefs_, support_, lanternfish_}},
        {"Path", {lanternfish_, support_, cache_, prefs_}},
        {"Kind", {lanternfish_, prefs_, support_, cache_}},
        {"App", {lanternfish_, prefs_, support_, cache_}},
    };
    for (const auto& c : cases) {
        sortBox->setCurrentText(QString::fromLatin1(c.key));
        QCOMPARE(shown(), c.order);
        QCOMPARE(model().hits(), delivered);
        QVERIFY(!tickShown(support_));
        QVERIFY(tickShown(prefs_));
    }

    // A tick through the sorted view lands on its own row; rows arriving later take their place
    // in the order shown, each app's rows together below its header.
    sortBox->setCurrentText(QStringLiteral("Size"));
    QVERIFY(list()->model()->setData(shownIndex(prefs_), Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(!model().hits()[1].Selected);  // prefs
    drop({moorhen_, lanternfish_});
    std::map<QString, int64_t> sizes;
    for (const Hit& hit : model().hits()) {
        sizes[QString::fromStdString(hit.Path)] = hit.SizeBytes;
    }
    QStringList headers;
    int64_t previous = std::numeric_limits<int64_t>::max();
    for (int row = 0; row < list()->model()->rowCount(); ++row) {
        const QModelIndex index = list()->model()->index(row, 0);
        if (index.data(GroupedRows::IsHeaderRole).toBool()) {
            headers.append(index.data(HitsModel::AppNameRole).toString());
            previous = std::numeric_limits<int64_t>::max();
            continue;
        }
        const int64_t size = sizes[index.data(HitsModel::PathRole).toString()];
        QVERIFY2(previous >= size, qPrintable(index.data(HitsModel::PathRole).toString()));
        previous = size;
    }
    QCOMPARE(headers, (QStringList{QStringLiteral("Lanternfish"), QStringLiteral("Moorhen")}));
    QCOMPARE(shownPaths().size(), 7);
}

void WindowTest::moveOfEverythingIsDone()
{
    // The same bundle twice in one drop is scanned once; every listed element leaves the list.
    std::vector<velkin::MoveItem> handed;
    makeWindow(
        [&handed](const std::vector<velkin::MoveItem>& items, const velkin::MoveOptions& options) {
            handed = items;
            return velkin::moveToTrash(items, options);
        });
    drop({lanternfish_, moorhen_, lanternfish_});
    QCOMPARE(model().rowCount(), 7);

    moveTicked();
    waitIdle();
    QCOMPARE(closeDialogs(window_.get()),
             QList<Shown>{
                 info(QStringLiteral("Done"), QStringLiteral("Moved 7 items (74 KB) to the Trash."))});
    QCOMPARE(handed.size(), 7u);
    QCOMPARE(QString::fromStdString(handed.front().path), lanternfish_);
    QCOMPARE(handed[3].kind, std::string("Cache"));
    QCOMPARE(handed[3].sizeBytes, int64_t{70000});  // as the scan measured it
    QCOMPARE(model().rowCount(), 0);
    QVERIFY(!listShown());
    const QDir trash(fixture_->home() + QStringLiteral("/.Trash"));
    QCOMPARE(trash.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 7);
    QVERIFY(!QFile::exists(prefs_));
}

void WindowTest::moveRefusedBySystemKeepsTheItem()
{
    // Lanternfish's support folder sits in a folder nobody may write to. Root may write
    // anywhere, so ctest starts this binary without the capabilities that allow it.
    Unwritable guard(QFileInfo(support_).absolutePath());
    REQUIRE_REFUSAL(guard);

    // The user takes a while over the folder chooser and then cancels. By then the bundle and
    // the preferences file are in the Trash; a tick of the background task comes meanwhile (made
    // certain here) and must not thin the list before the move is counted.
    auto chooser = std::make_shared<Gate>();
    std::atomic<int> asked = 0;
    velkin::sandboxfs::setFolderChooser([chooser, &asked](std::string_view, std::string_view) {
        ++asked;
        chooser->wait({});
        return std::optional<std::string>();
    });

    makeWindow();
    drop({lanternfish_});
    QCOMPARE(paths(model()), (QStringList{lanternfish_, prefs_, support_, cache_}));
    QVERIFY(model().setData(model().index(3), Qt::Unchecked, Qt::CheckStateRole));

    moveTicked();
    QTRY_COMPARE_WITH_TIMEOUT(chooser->arrived(), 1, kJobWait);
    QVERIFY(!QFileInfo::exists(prefs_));
    tickAndWait();
    QCOMPARE(model().rowCount(), 4);
    chooser->open();
    waitIdle();

    QVERIFY(asked > 0);
    QCOMPARE(closeDialogs(window_.get()),
             QList<Shown>{info(QStringLiteral("Finished with restrictions"),
                               QStringLiteral("Moved 2 items (610 B) to the Trash.\n1 item stayed "
                                              "because you declined access to their "
                                              "folder:\n\u2022 ") +
                                   QFileInfo(support_).fileName() +
                                   QStringLiteral("\n\nYou can remove those directly in Finder "
                                                  "(or by clicking the paths here)."))});
    QCOMPARE(paths(model()), (QStringList{support_, cache_}));
    QCOMPARE(ticks(model()), (QList<bool>{true, false}));
    QVERIFY(listShown());
    QVERIFY(QFileInfo::exists(support_));
}

void WindowTest::moveErrorKeepsWhatMovedBeforeIt()
{
    // The real mover: the first item moves, then the rename of the second fails with an I/O
    // error, which ends the run. The summary counts the first; the second stays listed.
    makeWindow();
    drop({moorhen_});
    const std::vector<Hit> before = model().hits();
    QVERIFY(before.size() >= 3);
    velkin::sysfs::testing::injectFault(velkin::sysfs::testing::Call::RenameNoReplace, EIO, 1,
                                        before[1].Path);
    moveTicked();
    waitIdle();
    const QList<Shown> shown = closeDialogs(window_.get());
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].title, QStringLiteral("Finished with restrictions"));
    QVERIFY2(shown[0].text.startsWith(QStringLiteral("Moved 1 item (")), qPrintable(shown[0].text));
    QVERIFY2(shown[0].text.contains(QStringLiteral("The move stopped early: Move ") +
                                    QString::fromStdString(before[1].Path) +
                                    QStringLiteral(" to Trash: rename ")),
             qPrintable(shown[0].text));
    const qsizetype notTried = before.size() - 2;
    QVERIFY2(shown[0].text.endsWith(QStringLiteral(": input/output error.\nStopped before the "
                                                   "other %1 %2; they stay in the list.")
                                        .arg(notTried)
                                        .arg(notTried == 1 ? "item" : "items")),
             qPrintable(shown[0].text));
    QStringList left;
    for (size_t i = 1; i < before.size(); ++i) {
        left << QString::fromStdString(before[i].Path);
    }
    QCOMPARE(paths(model()), left);
    QVERIFY(!QFileInfo::exists(QString::fromStdString(before[0].Path)));
    QVERIFY(QFileInfo::exists(QString::fromStdString(before[1].Path)));
    QVERIFY(listShown());
}

void WindowTest::moveShowsProgressLocksTheListAndStops()
{
    auto gate = std::make_shared<Gate>();
    makeWindow(velkin::testing::moverPausedAfterFirst(gate));
    drop({lanternfish_});

    moveTicked();
    QTRY_COMPARE_WITH_TIMEOUT(gate->arrived(), 1, kJobWait);
    QTRY_COMPARE(label("progressLabel")->text(), QStringLiteral("Moving to the Trash: 1 of 4"));
    QVERIFY(label("progressLabel")->isVisible());
    // Nothing may change the list under the move: no ticks, no "Select", no second move.
    for (const char* name :
         {"moveButton", "selectAllButton", "selectNoneButton", "showPutBackButton"}) {
        QVERIFY2(!button(name)->isEnabled(), name);
    }
    QVERIFY(!model().setData(model().index(2), Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(!list()->model()->index(2, 0).flags().testFlag(Qt::ItemIsUserCheckable));

    // Cancel stops before the next item; what was not tried stays listed and ticked.
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    QCOMPARE(label("progressLabel")->text(),
             QStringLiteral("Stopping after the current item\u2026"));
    waitIdle();
    QCOMPARE(closeDialogs(window_.get()),
             QList<Shown>{info(QStringLiteral("Stopped"),
                               QStringLiteral("Moved 1 item (310 B) to the Trash.\nStopped before the "
                                              "other 3 items; they stay in the list."))});
    QCOMPARE(paths(model()), (QStringList{prefs_, support_, cache_}));
    QCOMPARE(ticks(model()), QList<bool>(3, true));
    QVERIFY(!QFileInfo::exists(lanternfish_));
    QVERIFY(QFileInfo::exists(prefs_));
    QVERIFY(model().setData(model().index(2), Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(button("moveButton")->isEnabled());
    QVERIFY(!label("progressLabel")->isVisible());
}

void WindowTest::scanShowsProgressAndEnds()
{
    auto first = std::make_shared<Gate>();
    auto second = std::make_shared<Gate>();
    makeWindow(velkin::app::defaultTrashMover(),
               scriptedScan({
                   {lanternfish_.toStdString(),
                    ScanScript{{hitAt(prefs_, velkin::FindKind::Prefs, 300)}, {1, 300}, first}},
                   {moorhen_.toStdString(),
                    ScanScript{{hitAt(moorhenPrefs_, velkin::FindKind::Prefs, 40)}, {2, 123456}, second}},
               }));
    QVERIFY(dropUrls(window_.get(), fileUrls({lanternfish_, moorhen_})));
    QTRY_COMPARE_WITH_TIMEOUT(first->arrived(), 1, kJobWait);
    QTRY_COMPARE(label("progressLabel")->text(),
                 QStringLiteral("Scanning Lanternfish.app (1 of 2): 1 item, 300 B"));
    QVERIFY(label("progressLabel")->isVisible());
    QVERIFY(button("cancelButton")->isVisible());
    QVERIFY(!button("moveButton")->isEnabled());
    QVERIFY(button("selectAllButton")->isEnabled());
    QVERIFY(!listShown());  // nothing found yet: the placeholder stays

    // The first bundle's finds show at once; the second counts on from them.
    first->open();
    QTRY_COMPARE_WITH_TIMEOUT(second->arrived(), 1, kJobWait);
    QTRY_COMPARE(model().rowCount(), 1);
    QVERIFY(listShown());
    QTRY_COMPARE(
        label("progressLabel")->text(),
        QStringLiteral("Scanning Moorhen.APP (2 of 2): 3 items, %1").arg(sizeText(300 + 123456)));

    second->open();
    waitIdle();
    QVERIFY(!label("progressLabel")->isVisible());
    QVERIFY(label("totalsLabel")->isVisible());
    QCOMPARE(label("totalsLabel")->text(),
             QStringLiteral("2 of 2 selected, %1").arg(sizeText(340)));
    QVERIFY(button("moveButton")->isEnabled());
    QCOMPARE(paths(model()), (QStringList{prefs_, moorhenPrefs_}));
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{});
}

void WindowTest::cancelledScanKeepsFinishedBundles()
{
    // A bundle finished before Cancel stays listed; the one being scanned leaves nothing, and
    // no "No leftovers found" follows a cancel. Cancel comes from the button or from Esc.
    const struct {
        bool escape;
        int stopIn;  // the bundle being scanned when the user cancels
    } cases[] = {{false, 0}, {true, 0}, {false, 1}, {true, 1}};
    for (const auto& c : cases) {
        const QString name =
            QStringLiteral("%1 in bundle %2").arg(c.escape ? "Esc" : "Cancel").arg(c.stopIn);
        auto first = std::make_shared<Gate>();
        auto second = std::make_shared<Gate>();
        if (c.stopIn == 1) {
            first->open();
        }
        makeWindow(
            velkin::app::defaultTrashMover(),
            scriptedScan({
                {lanternfish_.toStdString(),
                 ScanScript{
                     {hitAt(prefs_, velkin::FindKind::Prefs, 300), hitAt(support_, velkin::FindKind::Support, 9)}, {}, first}},
                {moorhen_.toStdString(),
                 ScanScript{{hitAt(moorhenPrefs_, velkin::FindKind::Prefs, 40)}, {}, second}},
            }));
        QVERIFY(dropUrls(window_.get(), fileUrls({lanternfish_, moorhen_})));
        auto& blocked = c.stopIn == 0 ? first : second;
        QTRY_VERIFY2_WITH_TIMEOUT(blocked->arrived() == 1, qPrintable(name), kJobWait);
        QTRY_COMPARE(model().rowCount(), c.stopIn == 0 ? 0 : 2);

        if (c.escape) {
            QTest::keyClick(window_.get(), Qt::Key_Escape);
        } else {
            click("cancelButton");
        }
        QCOMPARE(label("progressLabel")->text(), QStringLiteral("Stopping\u2026"));
        QVERIFY(!button("cancelButton")->isEnabled());
        waitIdle();
        QCOMPARE(closeDialogs(window_.get()), QList<Shown>{});
        if (c.stopIn == 0) {
            QCOMPARE(model().rowCount(), 0);
            QVERIFY2(!listShown(), qPrintable(name));
        } else {
            QCOMPARE(paths(model()), (QStringList{prefs_, support_}));
            QVERIFY2(listShown(), qPrintable(name));
        }
        QCOMPARE(button("moveButton")->isEnabled(), c.stopIn != 0);  // something ticked
        QVERIFY(!label("progressLabel")->isVisible());
        window_.reset();
    }
}

void WindowTest::dropDuringAJobIsRefused()
{
    auto scanGate = std::make_shared<Gate>();
    auto moveGate = std::make_shared<Gate>();
    makeWindow(
        velkin::testing::moverPausedAfterFirst(moveGate),
        scriptedScan(
            {{lanternfish_.toStdString(),
              ScanScript{
                  {hitAt(prefs_, velkin::FindKind::Prefs, 300), hitAt(support_, velkin::FindKind::Support, 5000)}, {}, scanGate}},
             {moorhen_.toStdString(),
              ScanScript{{hitAt(moorhenPrefs_, velkin::FindKind::Prefs, 40)}, {}, nullptr}}}));

    // A drop while a scan runs is refused, not queued; the scan goes on undisturbed.
    QVERIFY(dropUrls(window_.get(), fileUrls({lanternfish_})));
    QTRY_COMPARE_WITH_TIMEOUT(scanGate->arrived(), 1, kJobWait);
    QVERIFY(dropUrls(window_.get(), fileUrls({moorhen_})));
    QCOMPARE(closeDialogs(window_.get()),
             QList<Shown>{info(QStringLiteral("Scan in progress"),
                               QStringLiteral("Please wait until the current scan has finished, "
                                              "or cancel it, before dropping more apps."))});
    scanGate->open();
    waitIdle();
    QCOMPARE(paths(model()), (QStringList{prefs_, support_}));

    // So is one while a move runs.
    moveTicked();
    QTRY_COMPARE_WITH_TIMEOUT(moveGate->arrived(), 1, kJobWait);
    QVERIFY(dropUrls(window_.get(), fileUrls({moorhen_})));
    QCOMPARE(closeDialogs(window_.get()),
             QList<Shown>{info(QStringLiteral("Move in progress"),
                               QStringLiteral("Please wait until the items have been moved to "
                                              "the Trash before dropping more apps."))});
    moveGate->open();
    waitIdle();
    QCOMPARE(closeDialogs(window_.get()),
             QList<Shown>{
                 info(QStringLiteral("Done"), QStringLiteral("Moved 2 items (5.2 KB) to the Trash."))});
    QCOMPARE(model().rowCount(), 0);
}

void WindowTest::backgroundPassDropsVanishedItems()
{
    makeWindow();
    drop({lanternfish_, moorhen_});
    QVERIFY(model().setData(model().index(3), Qt::Unchecked, Qt::CheckStateRole));
    QSignalSpy removed(&model(), &HitsModel::rowsRemoved);

    // The first pass comes by itself, a period after the window was made.
    QVERIFY(QFile::remove(prefs_));
    // A dangling link cannot be examined either.
    QVERIFY(QDir(support_).removeRecursively());
    QVERIFY(QFile::link(fixture_->home() + QStringLiteral("/gone"), support_));
    QTRY_COMPARE_WITH_TIMEOUT(model().rowCount(), 5, kPassWait);
    QCOMPARE(paths(model()),
             (QStringList{lanternfish_, cache_, moorhen_, moorhenPrefs_, moorhenDaemon_}));
    QCOMPARE(ticks(model()), (QList<bool>{true, false, true, true, true}));
    QCOMPARE(removed.count(), 1);  // the two rows went as one run

    // Passes that find nothing gone leave the list alone.
    tickAndWait();
    tickAndWait();
    QCOMPARE(removed.count(), 1);

    // An item whose folder can no longer be searched cannot be examined: it goes too. (Root
    // searches any folder, so ctest runs this binary without that capability.)
    const QByteArray caches = QFile::encodeName(QFileInfo(cache_).absolutePath());
    QVERIFY(::chmod(caches.constData(), 0) == 0);
    const auto reopen = qScopeGuard([&] { ::chmod(caches.constData(), 0755); });
    struct stat st;
    if (::stat(QFile::encodeName(cache_).constData(), &st) == 0) {
        QFAIL(
            "a folder without permissions is still searched: run as root only with "
            "DAC_READ_SEARCH dropped (ctest does this through setpriv)");
    }
    tickAndWait();
    QCOMPARE(paths(model()), (QStringList{lanternfish_, moorhen_, moorhenPrefs_, moorhenDaemon_}));

    // The last item going leaves an empty list on screen, not the placeholder.
    QVERIFY(QDir(lanternfish_).removeRecursively());
    QVERIFY(QDir(moorhen_).removeRecursively());
    QVERIFY(QFile::remove(moorhenPrefs_));
    QVERIFY(QFile::remove(moorhenDaemon_));
    tickAndWait();
    QCOMPARE(model().rowCount(), 0);
    QVERIFY(listShown());
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{});
}

void WindowTest::backgroundPassWaitsForScanDelivery()
{
    // While a scan is delivering its bundles, a tick makes no pass: a find already listed whose
    // item vanished stays until the scan is done, and goes at the next tick after it.
    auto second = std::make_shared<Gate>();
    makeWindow(
        velkin::app::defaultTrashMover(),
        scriptedScan(
            {{lanternfish_.toStdString(),
              ScanScript{
                  {hitAt(prefs_, velkin::FindKind::Prefs, 300), hitAt(support_, velkin::FindKind::Support, 5000)}, {}, nullptr}},
             {moorhen_.toStdString(),
              ScanScript{{hitAt(moorhenPrefs_, velkin::FindKind::Prefs, 40)}, {}, second}}}));
    QVERIFY(dropUrls(window_.get(), fileUrls({lanternfish_, moorhen_})));
    QTRY_COMPARE_WITH_TIMEOUT(second->arrived(), 1, kJobWait);
    QTRY_COMPARE(model().rowCount(), 2);

    QVERIFY(QFile::remove(prefs_));
    tickAndWait();
    QCOMPARE(model().rowCount(), 2);

    second->open();
    waitIdle();
    QCOMPARE(model().rowCount(), 3);
    tickAndWait();
    QCOMPARE(paths(model()), (QStringList{support_, moorhenPrefs_}));
}

void WindowTest::putBackUndoesAMove()
{
    // Contents and modes that tell the items apart.
    writeText(prefs_, "<plist>prefs</plist>");
    ::chmod(QFile::encodeName(prefs_).constData(), 0600);
    writeText(support_ + QStringLiteral("/state.db"), "state");
    const QStringList items{lanternfish_, prefs_, support_, cache_};
    const QStringList before = treeOf(items);
    makeWindow();
    drop({lanternfish_});
    QCOMPARE(paths(model()), items);

    moveTicked();
    waitIdle();
    QCOMPARE(closeDialogs(window_.get()),
             QList<Shown>{
                 info(QStringLiteral("Done"), QStringLiteral("Moved 4 items (69 KB) to the Trash."))});
    for (const QString& item : items) {
        QVERIFY2(!QFileInfo::exists(item), qPrintable(item));
    }

    // "Put Back…" lists the move as one run; the whole run goes back.
    click("showPutBackButton");
    PutBackDialog* dialog = window_->putBackDialog();
    QVERIFY(dialog != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->reading(), kJobWait);
    auto* runs = dialog->findChild<QTreeView*>(QStringLiteral("runsView"));
    QCOMPARE(runs->model()->rowCount(), 1);
    // Named by the app its items were listed for.
    QCOMPARE(runs->model()->index(0, 1).data().toString(), QStringLiteral("Lanternfish"));
    QCOMPARE(runs->model()->index(0, 2).data().toString(), QStringLiteral("4"));
    runs->setCurrentIndex(runs->model()->index(0, 0));
    clickIn(dialog, "showItemsButton");
    QSignalSpy finished(dialog, &PutBackDialog::putBackFinished);
    clickIn(dialog, "putBackButton");
    QVERIFY(finished.wait(kJobWait));
    QCOMPARE(closeDialogs(dialog),
             QList<Shown>{info(QStringLiteral("Done"), QStringLiteral("Put back 4 items (69 KB)."))});
    QCOMPARE(treeOf(items), before);
    QCOMPARE(QDir(fixture_->home() + QStringLiteral("/.Trash"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    clickIn(dialog, "backButton");
    clickIn(dialog, "closeButton");
    QTRY_VERIFY(window_->putBackDialog() == nullptr);
    // Closing the view scans the app again, for what came back.
    waitIdle();
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{});

    // Nothing remembered of the move hides them from the next drop.
    drop({lanternfish_});
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{});
    QCOMPARE(paths(model()), items);
    QCOMPARE(ticks(model()), QList<bool>(4, true));
}

void WindowTest::moveThatCannotBeRecordedSaysSo()
{
    // The journal's place holds a file that is not ours: it stays as it is, nothing moves until
    // the user says so, and the summary then says the move cannot be undone.
    const QString journal = QString::fromStdString(*velkin::JournalFile::defaultPath());
    QVERIFY(QDir().mkpath(QFileInfo(journal).absolutePath()));
    writeText(journal, "{\"someone\":\"else\"}\n");
    makeWindow();
    drop({moorhen_});
    const int rows = model().rowCount();
    const QString why = QStringLiteral("open the list of moved items: ") + journal +
                        QStringLiteral(": not a Velkin move journal; left as it is");
    // One sentence, with the cause rather than the chain of what was being done.
    const QString question =
        QStringLiteral("Velkin cannot record this move, so it could not be put back: ") +
        journal + QStringLiteral(" is not a Velkin move journal.");

    // "Cancel" is the default: nothing moves, the list stays.
    moveTicked();
    waitIdle();
    QMessageBox* box = velkin::testing::openDialog(window_.get());
    QVERIFY(box != nullptr);
    QCOMPARE(box->text(), question);
    QCOMPARE(box->defaultButton()->text(), QStringLiteral("Cancel"));
    QCOMPARE(box->escapeButton(), box->defaultButton());
    box->defaultButton()->click();
    QVERIFY(velkin::testing::openDialog(window_.get()) == nullptr);
    QVERIFY(QFileInfo::exists(moorhenPrefs_));
    QCOMPARE(model().rowCount(), rows);

    // "Move Anyway": moved, and never called "Done".
    moveTicked();
    waitIdle();
    box = velkin::testing::openDialog(window_.get());
    QVERIFY(box != nullptr);
    box->findChild<QPushButton*>(QStringLiteral("yesButton"))->click();
    waitIdle();
    QCOMPARE(closeDialogs(window_.get()),
             QList<Shown>{info(QStringLiteral("Finished with restrictions"),
                               QStringLiteral("Moved 3 items (356 B) to the Trash.\nThis move "
                                              "cannot be undone with Put Back: ") +
                                   why + QLatin1Char('.'))});
    QVERIFY(!QFileInfo::exists(moorhenPrefs_));
    QFile kept(journal);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("{\"someone\":\"else\"}\n"));

    // With no place for a journal at all, the same question.
    Backend nowhere;
    nowhere.journal = std::unexpected(Error::make("HOME is not set"));
    window_.reset();
    makeWindow(std::move(nowhere));
    drop({lanternfish_});
    QVERIFY(model().setData(model().index(0), Qt::Unchecked, Qt::CheckStateRole));
    moveTicked();
    waitIdle();
    const Shown cannotRecord{QStringLiteral("Velkin"),
                             QStringLiteral("Velkin cannot record this move, so it could not be "
                                            "put back: HOME is not set."),
                             QMessageBox::Warning};
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{cannotRecord});
    QVERIFY(QFileInfo::exists(prefs_));
    click("showPutBackButton");
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{error(QStringLiteral("HOME is not set"))});
    QVERIFY(window_->putBackDialog() == nullptr);
}

void WindowTest::closingDuringAMoveFinishesItsRecord()
{
    // The mover is held after its first item, past the window's own wait for it; the program's
    // end still waits until the item's record is written.
    auto gate = std::make_shared<Gate>();
    makeWindow([gate](const std::vector<velkin::MoveItem>& items,
                      const velkin::MoveOptions& options) {
        velkin::MoveOptions held = options;
        held.progress = [gate](size_t done, size_t) {
            if (done == 1) {
                gate->wait({});
            }
        };
        return velkin::moveToTrash(items, held);
    });
    drop({lanternfish_});
    moveTicked();
    QTRY_COMPARE_WITH_TIMEOUT(gate->arrived(), 1, kJobWait);
    window_->close();
    window_.reset();
    gate->open();
    velkin::app::MoveJob::waitForMoves();
    auto runs = velkin::readRuns(velkin::JournalFile(*velkin::JournalFile::defaultPath()));
    QVERIFY(runs && runs->runs.size() == 1);
    QCOMPARE(runs->runs[0].items.size(), size_t(1));
    QCOMPARE(runs->runs[0].items[0].item.originalPath, lanternfish_.toStdString());
    QCOMPARE(runs->runs[0].items[0].state, velkin::ItemState::InTrash);
    QVERIFY(QFileInfo::exists(prefs_));
}

void WindowTest::closingDuringAPutBack()
{
    // A move of Lanternfish's items, recorded; then the preferences' folder refuses for real,
    // so putting the run back asks for folder access.
    makeWindow();
    drop({lanternfish_});
    moveTicked();
    waitIdle();
    closeDialogs(window_.get());
    window_.reset();
    Unwritable guard(QFileInfo(prefs_).absolutePath());
    REQUIRE_REFUSAL(guard);

    // The program's own folder chooser opens for the put back's worker, and the window is
    // closed while it is open: the chooser closes, the put back stops after the item in hand,
    // nothing waits on anything, and no summary comes.
    velkin::app::registerFolderChooser();
    makeWindow();
    PutBackDialog* dialog = openPutBack();
    QVERIFY(dialog != nullptr);
    bool sawChooser = false;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QFileDialog*>(w) && w->isVisible() && !sawChooser) {
                sawChooser = true;
                window_->close();  // inside the chooser's own event loop
            }
        }
    });
    poll.start();
    clickIn(dialog, "putBackButton");
    QTRY_VERIFY_WITH_TIMEOUT(sawChooser, kJobWait);
    QTRY_VERIFY_WITH_TIMEOUT(window_->putBackDialog() == nullptr, kJobWait);
    QTRY_COMPARE_WITH_TIMEOUT(Worker::running(), 0, kJobWait);
    poll.stop();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        QVERIFY(!w->isVisible());
    }
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{});
    // The bundle went back before the refusal and is recorded so; the rest stay in the Trash.
    QVERIFY(QFileInfo::exists(lanternfish_));
    for (const QString& item : {prefs_, support_, cache_}) {
        QVERIFY2(!QFileInfo::exists(item), qPrintable(item));
    }
    auto runs = velkin::readRuns(velkin::JournalFile(*velkin::JournalFile::defaultPath()));
    QVERIFY(runs && runs->runs.size() == 1);
    QCOMPARE(runs->runs[0].count(velkin::ItemState::PutBack), size_t(1));
    window_.reset();

    // A put back stuck where it cannot hear the stop (folder access that never answers):
    // destroying the window waits for it a little at most, and lets it finish on its own.
    auto deaf = std::make_shared<Gate>(true);
    Backend stuck;
    stuck.moveOptions.requestAccess = [deaf](const std::string&) {
        deaf->wait({});
        return velkin::Error{};
    };
    makeWindow(std::move(stuck));
    dialog = openPutBack();
    QVERIFY(dialog != nullptr);
    clickIn(dialog, "putBackButton");
    QTRY_COMPARE_WITH_TIMEOUT(deaf->arrived(), 1, kJobWait);
    QVERIFY(window_->close());
    window_.reset();
    QCOMPARE(Worker::running(), 1);  // the stuck put back, let go
    deaf->open();
    QTRY_COMPARE_WITH_TIMEOUT(Worker::running(), 0, kJobWait);
    QCoreApplication::processEvents();
    QVERIFY(!QFileInfo::exists(prefs_));
}

void WindowTest::opensFromTheDialogTheDockAndTheCommandLine()
{
    // Open… and Cmd+O ask the chooser; what it picks is scanned as a drop would be.
    Backend backend;
    int asked = 0;
    QStringList answer{lanternfish_};
    backend.chooseApps = [&](QWidget*, std::function<void(const QStringList&)> done) {
        ++asked;
        done(answer);
    };
    makeWindow(std::move(backend));
    click("openButton");
    QTRY_COMPARE_WITH_TIMEOUT(model().rowCount(), 4, kJobWait);
    waitIdle();
    QCOMPARE(asked, 1);
    QCOMPARE(paths(model()), (QStringList{lanternfish_, prefs_, support_, cache_}));
    answer = {moorhen_};
    list()->setFocus();
    QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(asked, 2);
    QTRY_COMPARE_WITH_TIMEOUT(model().rowCount(), 7, kJobWait);
    waitIdle();

    // The Dock, "Open With": one event per bundle, to the application; they go as one drop.
    // A document among them is left out as it is from a drop.
    window_.reset();
    makeWindow();
    const QString note = fixture_->makeFile(QStringLiteral("note.txt"));
    for (const QString& path : {lanternfish_, note, moorhen_}) {
        QFileOpenEvent open(path);
        QCoreApplication::sendEvent(qApp, &open);
    }
    QTRY_COMPARE_WITH_TIMEOUT(model().rowCount(), 7, kJobWait);
    waitIdle();
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{});

    // The command line: bundles made absolute, options left out.
    window_.reset();
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(fixture_->apps()));
    const QStringList given = velkin::app::bundleArguments(
        {QStringLiteral("-psn_0_12345"), QStringLiteral("Moorhen.APP")});
    QDir::setCurrent(cwd);
    QCOMPARE(given, QStringList{moorhen_});
    Backend fromShell;
    fromShell.roots = fixture_->scanRoots();
    fromShell.checks.protectedReason = [](const std::string&) { return std::string(); };
    fromShell.checks.running = [](const std::string&) { return false; };
    window_ = velkin::app::openMainWindow(given, std::move(fromShell));
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QTRY_COMPARE_WITH_TIMEOUT(model().rowCount(), 3, kJobWait);
    waitIdle();
}

void WindowTest::groupsRowsByAppWithSubtotals()
{
    makeWindow();
    drop({lanternfish_, moorhen_});
    QAbstractItemModel* shown = list()->model();
    QCOMPARE(shown->rowCount(), 9);  // two headers and seven items
    const QModelIndex lantern = shown->index(0, 0);
    const QModelIndex moor = shown->index(5, 0);
    QVERIFY(lantern.data(GroupedRows::IsHeaderRole).toBool());
    QVERIFY(moor.data(GroupedRows::IsHeaderRole).toBool());
    QCOMPARE(lantern.data(HitsModel::AppNameRole).toString(), QStringLiteral("Lanternfish"));
    QCOMPARE(moor.data(HitsModel::AppNameRole).toString(), QStringLiteral("Moorhen"));
    int64_t bytes = 0;
    for (size_t row = 0; row < 4; ++row) {
        bytes += model().hits()[row].SizeBytes;
    }
    QCOMPARE(lantern.data(GroupedRows::AppSummaryRole).toString(),
             QStringLiteral("4 items, %1").arg(sizeText(bytes)));
    QCOMPARE(lantern.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);

    // One item unticked makes the app's tick partial; the app's tick then takes all its items,
    // and no other app's.
    QVERIFY(model().setData(model().index(2), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(lantern.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::PartiallyChecked);
    QVERIFY(shown->setData(lantern, Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(ticks(model()), (QList<bool>{false, false, false, false, true, true, true}));
    QCOMPARE(lantern.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
    QVERIFY(shown->setData(lantern, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(ticks(model()), QList<bool>(7, true));

    // A click on the header's tick box does the same.
    const QRect rect = list()->visualRect(lantern);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rect.topLeft() + QPoint(16, 10));
    QCOMPARE(ticks(model()), (QList<bool>{false, false, false, false, true, true, true}));

    // A move takes the moved rows out, and with its last row an app's header.
    moveTicked();
    waitIdle();
    closeDialogs(window_.get());
    QCOMPARE(shown->rowCount(), 5);
    QCOMPARE(shown->index(0, 0).data(HitsModel::AppNameRole).toString(),
             QStringLiteral("Lanternfish"));
    QVERIFY(!shownIndex(moorhen_, true).isValid());
}

void WindowTest::secondDropAddsAndRescansInPlace()
{
    makeWindow();
    drop({lanternfish_});
    drop({moorhen_});
    QCOMPARE(model().rowCount(), 7);
    QCOMPARE(model().appOf(0), model().appOf(3));
    QVERIFY(model().appOf(4) != model().appOf(0));

    // Lanternfish again, with a log it has written since: its rows are replaced where they
    // stood, Moorhen's stay as they were with their ticks.
    QVERIFY(model().setData(model().index(5), Qt::Unchecked, Qt::CheckStateRole));
    const QString log = fixture_->makeFile(QStringLiteral("Library/Logs/Lanternfish/run.log"));
    const QString lanternLogs = QFileInfo(log).absolutePath();
    drop({lanternfish_});
    QCOMPARE(model().rowCount(), 8);
    QStringList got = paths(model());
    QCOMPARE(got.mid(0, 5).contains(lanternLogs), true);
    QCOMPARE(got.mid(5), (QStringList{moorhen_, moorhenPrefs_, moorhenDaemon_}));
    QCOMPARE(ticks(model()).mid(5), (QList<bool>{true, false, true}));
    QCOMPARE(list()->model()->rowCount(), 10);
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{});
}

void WindowTest::appIconFromItsBundle()
{
    // Lanternfish names its .icns in its Info.plist; it is read on a worker through Qt's ICNS
    // plugin. Moorhen names none and gets the stand-in icon, drawn by the delegate.
    const QString resources = lanternfish_ + QStringLiteral("/Contents/Resources");
    QVERIFY(QDir().mkpath(resources));
    QImage art(64, 64, QImage::Format_ARGB32);
    art.fill(QColor(20, 120, 200));
    QImageWriter writer(resources + QStringLiteral("/Fish.icns"), "icns");
    QVERIFY2(writer.write(art), qPrintable(writer.errorString()));
    writeText(lanternfish_ + QStringLiteral("/Contents/Info.plist"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
              "<key>CFBundleName</key><string>Lanternfish</string>\n"
              "<key>CFBundleIdentifier</key><string>com.quillmoor.Lanternfish</string>\n"
              "<key>CFBundleShortVersionString</key><string>2.4.1</string>\n"
              "<key>CFBundleIconFile</key><string>Fish</string>\n"
              "</dict></plist>\n");
    makeWindow();
    drop({lanternfish_, moorhen_});
    const QModelIndex lantern = shownIndex(lanternfish_, true);
    QTRY_VERIFY_WITH_TIMEOUT(!lantern.data(Qt::DecorationRole).value<QImage>().isNull(), kJobWait);
    const QImage icon = lantern.data(Qt::DecorationRole).value<QImage>();
    QCOMPARE(icon.pixelColor(32, 32).rgb(), QColor(20, 120, 200).rgb());
    QCOMPARE(lantern.data(GroupedRows::AppVersionRole).toString(), QStringLiteral("2.4.1"));
    const QModelIndex moor = shownIndex(moorhen_, true);
    QVERIFY(moor.data(Qt::DecorationRole).value<QImage>().isNull());

    // The header row is painted with an icon either way.
    const QImage shot = list()->viewport()->grab().toImage();
    QVERIFY(!shot.isNull());
}

void WindowTest::appHeaderNamesItsInstaller()
{
    // Homebrew keeps the app in its Caskroom, beside the cask's own definition in JSON.
    const QString json = fixture_->makeRootFile(
        QStringLiteral("sys/opt/homebrew/Caskroom/tern/.metadata/1.0/20240101/Casks/tern.json"));
    writeText(json, R"({"token": "tern", "artifacts": [{"app": ["Tern.app"]}]})");
    const QString root = json.left(json.indexOf(QStringLiteral("/opt/homebrew/")));
    const QString tern = root + QStringLiteral("/opt/homebrew/Caskroom/tern/1.0/Tern.app");
    QVERIFY(QDir().mkpath(tern + QStringLiteral("/Contents")));
    writeText(tern + QStringLiteral("/Contents/Info.plist"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
              "<key>CFBundleName</key><string>Tern</string>\n"
              "<key>CFBundleIdentifier</key><string>com.quillmoor.Tern</string>\n"
              "</dict></plist>\n");
    systemRoot_ = root.toStdString();
    makeWindow();
    drop({tern, moorhen_});
    const QString said = QStringLiteral("installed by Homebrew (cask tern)");
    const QModelIndex header = shownIndex(tern, true);
    QTRY_COMPARE_WITH_TIMEOUT(header.data(GroupedRows::AppOriginRole).toString(), said, kJobWait);
    QVERIFY(header.data(Qt::AccessibleDescriptionRole).toString().endsWith(said));
    // An app no installer recorded says nothing of it.
    QTRY_COMPARE_WITH_TIMEOUT(shownIndex(moorhen_, true).data(HitsModel::AppNameRole).toString(),
                              QStringLiteral("Moorhen"), kJobWait);
    QCOMPARE(shownIndex(moorhen_, true).data(GroupedRows::AppOriginRole).toString(), QString());
}

void WindowTest::foldersPrivacyRefusesAreNoticed()
{
    namespace seam = velkin::sysfs::testing;
    struct Reset {
        ~Reset() { seam::reset(); }
    } reset;
    makeWindow();
    QVERIFY(label("privacyNotice")->isHidden());
    // Privacy protection refuses the listing of the Preferences folder (EPERM).
    seam::injectFault(seam::Call::OpenDirAt, EPERM, seam::kAlways,
                      QFileInfo(prefs_).absolutePath().toStdString());
    drop({lanternfish_});
    QVERIFY(!label("privacyNotice")->isHidden());
    QVERIFY2(label("privacyNotice")->text().startsWith(QStringLiteral("Velkin could not read ")),
             qPrintable(label("privacyNotice")->text()));
    QVERIFY(label("privacyNotice")->text().contains(QStringLiteral(" of your Library")));
    // What it holds is not listed as if looked at: the plist there is no find.
    QVERIFY(!shownIndex(prefs_).isValid());
    QVERIFY(shownIndex(cache_).isValid());

    // Coming back to the app looks again: still refused, the notice stays; given, it says so.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    QVERIFY(label("privacyNotice")->text().startsWith(QStringLiteral("Velkin could not read ")));
    seam::reset();
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    QCOMPARE(label("privacyNotice")->text(),
             QString::fromLatin1(velkin::kRefusedFoldersReadable));
    QVERIFY(!label("privacyNotice")->isHidden());
}

void WindowTest::sheetNamesWhatNeedsAnAdministrator()
{
    // The daemon's folder belongs to another user than the one moving: only an administrator
    // can move it, whatever folder is chosen.
    const QByteArray daemons = QFileInfo(moorhenDaemon_).absolutePath().toLocal8Bit();
    QCOMPARE(::chown(daemons.constData(), 61234, 61234), 0);
    struct Case {
        bool canAsk;
        QString says;
    };
    for (const Case& c :
         {Case{true, QStringLiteral("1 item belongs to the system: the system will ask for an "
                                    "administrator's approval.")},
          Case{false, QStringLiteral("1 item belongs to the system: nothing here can ask for an "
                                     "administrator's approval, so it will stay.")}}) {
        Backend backend;
        velkin::privileged::Elevation elevation;
        if (c.canAsk) {
            elevation.argv = {"/usr/bin/pkexec"};
        }
        backend.moveOptions.elevation = elevation;
        makeWindow(std::move(backend));
        drop({moorhen_});
        click("moveButton");
        QMessageBox* sheet = window_->moveSheet();
        QVERIFY(sheet != nullptr);
        QVERIFY2(sheet->informativeText().startsWith(c.says),
                 qPrintable(sheet->informativeText()));
        sheet->reject();
        QTRY_VERIFY(window_->moveSheet() == nullptr);
        window_.reset();
    }
    QCOMPARE(::chown(daemons.constData(), 0, 0), 0);
}

void WindowTest::runningAppIsWarnedOfAndAsked()
{
    Backend backend;
    std::atomic<bool> running{true};
    const std::string lantern = lanternfish_.toStdString();
    backend.checks.running = [&running, lantern](const std::string& path) {
        return running && path == lantern;
    };
    standInChecks_ = true;
    makeWindow(std::move(backend));
    drop({lanternfish_, moorhen_});
    QTRY_COMPARE_WITH_TIMEOUT(
        shownIndex(lanternfish_, true).data(GroupedRows::AppWarningRole).toString(),
        QStringLiteral("Running"), kJobWait);
    QCOMPARE(shownIndex(moorhen_, true).data(GroupedRows::AppWarningRole).toString(), QString());

    // The move asks first, and says which app runs.
    click("moveButton");
    QMessageBox* sheet = window_->moveSheet();
    QVERIFY(sheet != nullptr);
    QCOMPARE(sheet->icon(), QMessageBox::Warning);
    QVERIFY2(sheet->informativeText().startsWith(QStringLiteral("Lanternfish is running.")),
             qPrintable(sheet->informativeText()));
    // Names from the bundles: every text of the sheet shows as plain text.
    for (const QLabel* label : sheet->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
    }
    sheet->findChild<QPushButton*>(QStringLiteral("sheetCancelButton"))->click();
    QTRY_VERIFY(window_->moveSheet() == nullptr);
    QVERIFY(!window_->busy());
    QVERIFY(QFile::exists(prefs_));

    // Quit since: asked again at the move, the warning goes.
    running = false;
    click("moveButton");
    QVERIFY(window_->moveSheet() != nullptr);
    QCOMPARE(window_->moveSheet()->icon(), QMessageBox::Question);
    QCOMPARE(shownIndex(lanternfish_, true).data(GroupedRows::AppWarningRole).toString(),
             QString());
    window_->moveSheet()->reject();
}

void WindowTest::quitAndMove_data()
{
    QTest::addColumn<bool>("runs");
    QTest::addColumn<bool>("quits");
    QTest::newRow("quits") << true << true;
    QTest::newRow("does not quit") << true << false;
    QTest::newRow("not running") << false << false;
}

// "Quit and Move" asks the running app to quit and moves once it has; one that does not quit
// keeps everything of it, while the other app's items move; without a running app there is
// nothing to quit.
void WindowTest::quitAndMove()
{
    QFETCH(bool, runs);
    QFETCH(bool, quits);
    Backend backend;
    bool running = runs;
    int asked = 0;
    const std::string lantern = lanternfish_.toStdString();
    backend.checks.running = [&running, lantern](const std::string& path) {
        return running && path == lantern;
    };
    backend.checks.askToQuit = [&](const std::string& path) {
        QCOMPARE(path, lantern);
        ++asked;
        running = running && !quits;
    };
    // An app that never quits is given up at the first look after this.
    backend.quitWait = std::chrono::milliseconds(quits ? 60000 : 1);
    standInChecks_ = true;
    makeWindow(std::move(backend));
    drop({lanternfish_, moorhen_});

    click("moveButton");
    QMessageBox* sheet = window_->moveSheet();
    QVERIFY(sheet != nullptr);
    auto* quit = sheet->findChild<QPushButton*>(QStringLiteral("sheetQuitButton"));
    auto* move = sheet->findChild<QPushButton*>(QStringLiteral("sheetMoveButton"));
    if (!runs) {
        QVERIFY(quit == nullptr);
        QCOMPARE(move->text(), QStringLiteral("Move to Trash"));
        sheet->reject();
        return;
    }
    QVERIFY(quit != nullptr);
    QCOMPARE(sheet->defaultButton(), quit);
    QCOMPARE(move->text(), QStringLiteral("Move Anyway"));
    quit->click();
    waitIdle();
    QCOMPARE(asked, 1);
    const QList<Shown> shown = closeDialogs(window_.get());
    if (quits) {
        QCOMPARE(shown, QList<Shown>{info(QStringLiteral("Done"),
                                          QStringLiteral("Moved 7 items (74 KB) to the Trash."))});
        QVERIFY(!QFile::exists(lanternfish_));
        return;
    }
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0], info(QStringLiteral("Quit and Move"),
                            QStringLiteral("Lanternfish did not quit within 1 second, so nothing "
                                           "of it was moved. Quit it yourself and move again, or "
                                           "choose Move Anyway.")));
    QVERIFY(QFile::exists(lanternfish_));
    QVERIFY(QFile::exists(prefs_));
    QVERIFY(!QFile::exists(moorhen_));
    QVERIFY(!QFile::exists(moorhenPrefs_));
}

void WindowTest::movedAppStillListedInLoginItems_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("listed") << false;
    QTest::newRow("store refused") << true;
}

// After the move the summary names the moved app the background-items store still lists (by
// its path), not the other app of the move, and offers the Login Items settings; a store whose
// folder is refused is said not to have been looked at.
void WindowTest::movedAppStillListedInLoginItems()
{
    QFETCH(bool, refused);
    const QString storeDir = fixture_->home() + QStringLiteral("/btm");
    QVERIFY(QDir().mkpath(storeDir));
    velkin::test::KeyedArchiveWriter w;
    const auto lantern = btmRecord(w, {.type = velkin::kBackgroundApp,
                                       .name = "Lanternfish",
                                       .identifier = "2.com.quillmoor.Lanternfish",
                                       .url = "file://" + lanternfish_.toStdString() + "/"});
    const auto other = btmRecord(w, {.type = velkin::kBackgroundAgent,
                                     .name = "Tidewater Sync",
                                     .identifier = "com.tidewater.sync",
                                     .url = "file:///Library/LaunchAgents/com.tidewater.sync.plist"});
    const std::string store =
        velkin::test::btmStore(w, {{"1CAA5D2B-A526-49E2-9A6F-58CACBDF0AFB", {lantern, other}}});
    QFile file(storeDir + QStringLiteral("/BackgroundItems-v8.btm"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(store.data(), static_cast<qint64>(store.size()));
    file.close();
    if (refused) {
        QVERIFY(QFile::setPermissions(storeDir, QFileDevice::Permissions{}));
    }
    Backend backend;
    backend.backgroundStoreDir = storeDir.toStdString();
    int opened = 0;
    backend.openLoginItems = [&opened] { ++opened; };
    makeWindow(std::move(backend));
    drop({lanternfish_, moorhen_});
    // Its header says so before the move; the other app's does not.
    const QString mark = refused ? QString() : QStringLiteral("runs in the background");
    QTRY_COMPARE_WITH_TIMEOUT(
        shownIndex(lanternfish_, true).data(GroupedRows::AppOriginRole).toString(), mark,
        kJobWait);
    QTRY_COMPARE_WITH_TIMEOUT(
        shownIndex(moorhen_, true).data(HitsModel::AppNameRole).toString(),
        QStringLiteral("Moorhen"), kJobWait);
    QCOMPARE(shownIndex(moorhen_, true).data(GroupedRows::AppOriginRole).toString(), QString());
    moveTicked();
    waitIdle();
    QMessageBox* box = velkin::testing::openDialog(window_.get());
    QVERIFY(box != nullptr);
    const QString text = box->text();
    QFile::setPermissions(storeDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner);
    auto* open = [box]() -> QAbstractButton* {
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == QStringLiteral("Open Login Items Settings")) {
                return b;
            }
        }
        return nullptr;
    }();
    if (refused) {
        QVERIFY2(text.endsWith(QStringLiteral("\n\nVelkin could not look at what macOS lists "
                                              "under Login Items & Extensions: that needs Full "
                                              "Disk Access.")),
                 qPrintable(text));
        QVERIFY(open == nullptr);
        closeDialogs(window_.get());
        return;
    }
    QVERIFY2(text.endsWith(QStringLiteral("\n\nmacOS still lists Lanternfish under Login Items & "
                                          "Extensions; it goes when the Trash is emptied, or "
                                          "switch it off now.")),
             qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("Moorhen")));
    QVERIFY(open != nullptr);
    open->click();
    QTRY_COMPARE(opened, 1);
}

// A bundle with a system extension says so in its header; one whose extensions folder is a link
// (to a folder that holds one) does not.
void WindowTest::systemExtensionIsMarked()
{
    QVERIFY(QDir().mkpath(lanternfish_ +
                          QStringLiteral("/Contents/Library/SystemExtensions/"
                                         "com.quillmoor.Lanternfish.filter.systemextension")));
    QVERIFY(QDir().mkpath(moorhen_ + QStringLiteral("/Contents/Library")));
    QVERIFY(QFile::link(lanternfish_ + QStringLiteral("/Contents/Library/SystemExtensions"),
                        moorhen_ + QStringLiteral("/Contents/Library/SystemExtensions")));
    QVERIFY(velkin::app::hasSystemExtension(lanternfish_.toStdString()));
    QVERIFY(!velkin::app::hasSystemExtension(moorhen_.toStdString()));
    makeWindow();
    drop({lanternfish_, moorhen_});
    QTRY_COMPARE_WITH_TIMEOUT(
        shownIndex(lanternfish_, true).data(GroupedRows::AppOriginRole).toString(),
        QStringLiteral("has a system extension: macOS removes it only when the app goes to the "
                       "Trash through Finder"),
        kJobWait);
    QTRY_COMPARE_WITH_TIMEOUT(
        shownIndex(moorhen_, true).data(HitsModel::AppNameRole).toString(),
        QStringLiteral("Moorhen"), kJobWait);
    QCOMPARE(shownIndex(moorhen_, true).data(GroupedRows::AppOriginRole).toString(), QString());
}

void WindowTest::systemExtensionGoesThroughFinderWhenAgreed_data()
{
    QTest::addColumn<bool>("finder");  // whether this system has Finder's way
    QTest::addColumn<bool>("agreed");
    QTest::newRow("agreed") << true << true;
    QTest::newRow("declined") << true << false;
    QTest::newRow("no Finder here") << false << false;
}

// The sheet offers Finder's way for a bundle with a system extension, ticked; agreed, the bundle
// alone goes that way (its other items are renamed as always); declined, or where there is no
// Finder, it is renamed like any other item.
void WindowTest::systemExtensionGoesThroughFinderWhenAgreed()
{
    QFETCH(bool, finder);
    QFETCH(bool, agreed);
    QVERIFY(QDir().mkpath(lanternfish_ +
                          QStringLiteral("/Contents/Library/SystemExtensions/"
                                         "com.quillmoor.Lanternfish.filter.systemextension")));
    Backend backend;
    std::vector<std::string> recycled;
    if (finder) {
        backend.moveOptions.finderRecycle =
            [&recycled](const std::string& path) -> std::expected<std::string, velkin::Error> {
            recycled.push_back(path);
            const std::string to = *velkin::trashDir() + "/" + velkin::baseName(path);
            if (::rename(path.c_str(), to.c_str()) != 0) {
                return std::unexpected(velkin::Error::make("could not rename"));
            }
            return to;
        };
    }
    makeWindow(std::move(backend));
    drop({lanternfish_});
    QTRY_COMPARE_WITH_TIMEOUT(
        shownIndex(lanternfish_, true).data(GroupedRows::AppOriginRole).toString(),
        QStringLiteral("has a system extension: macOS removes it only when the app goes to the "
                       "Trash through Finder"),
        kJobWait);

    click("moveButton");
    QMessageBox* sheet = window_->moveSheet();
    QVERIFY(sheet != nullptr);
    auto* through = sheet->findChild<QCheckBox*>(QStringLiteral("sheetThroughFinder"));
    QCOMPARE(through != nullptr, finder);
    if (through != nullptr) {
        QVERIFY(through->isChecked());
        QVERIFY(through->text().contains(QStringLiteral("Lanternfish")));
        through->setChecked(agreed);
    }
    sheet->findChild<QPushButton*>(QStringLiteral("sheetMoveButton"))->click();
    waitIdle();
    closeDialogs(window_.get());
    QVERIFY(!QFile::exists(lanternfish_));
    QVERIFY(!QFile::exists(prefs_));
    QCOMPARE(recycled, agreed ? std::vector<std::string>{lanternfish_.toStdString()}
                              : std::vector<std::string>{});
}

void WindowTest::appsMacOSProtectsAreRefused()
{
    // The words, for each way macOS keeps an app: inside /System, on a read-only volume.
    // Apple's apps that users may remove live on the data volume and are scanned.
    using velkin::app::protectedReason;
    QCOMPARE(protectedReason("/System/Applications/Chess.app", false),
             std::string("Chess is part of macOS and cannot be removed."));
    QCOMPARE(protectedReason("/Applications/Safari.app", true),
             std::string("Safari is on a read-only volume, where macOS keeps its own apps; it "
                         "cannot be removed."));
    QCOMPARE(protectedReason("/Applications/Xcode.app", false), std::string());
    QCOMPARE(protectedReason("/SystemTools/GarageBand.app", false), std::string());
    QVERIFY(velkin::app::runsFromBundle("/Applications/Pages.app",
                                        {"/sbin/init", "/Applications/Pages.app/Contents/MacOS/Pages"}));
    QVERIFY(!velkin::app::runsFromBundle("/Applications/Pages.app",
                                         {"/Applications/Pages.app2/Contents/MacOS/Pages"}));

    // In the window: the refused app is named in an error and nothing of it is looked at; the
    // other bundles of the drop are scanned.
    const QString safari = fixture_->makeBundle(QStringLiteral("Safari.app"),
                                                QStringLiteral("Safari"),
                                                QStringLiteral("com.apple.Safari"));
    fixture_->makeFile(QStringLiteral("Library/Preferences/com.apple.Safari.plist"));
    Backend backend;
    const std::string refused = safari.toStdString();
    backend.checks.protectedReason = [refused](const std::string& path) {
        return protectedReason(path, path == refused);
    };
    backend.checks.running = [](const std::string&) { return false; };
    standInChecks_ = true;
    makeWindow(std::move(backend));
    drop({safari, lanternfish_});
    QCOMPARE(closeDialogs(window_.get()),
             QList<Shown>{error(QStringLiteral(
                 "Safari is on a read-only volume, where macOS keeps its own apps; it cannot "
                 "be removed."))});
    QCOMPARE(paths(model()), (QStringList{lanternfish_, prefs_, support_, cache_}));
}

void WindowTest::bundleWithoutInfoPlistStartsUnticked()
{
    const QString bare = fixture_->apps() + QStringLiteral("/Bare.app");
    QVERIFY(QDir().mkpath(bare + QStringLiteral("/Contents/MacOS")));
    makeWindow();
    drop({bare});
    QCOMPARE(model().rowCount(), 1);
    const Hit& hit = model().hits()[0];
    QCOMPARE(QString::fromStdString(hit.Path), bare);
    QVERIFY(!hit.Selected);
    QVERIFY(model().index(0).data(Qt::ToolTipRole).toString().contains(
        QStringLiteral("no Info.plist")));
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{});
}

// An index of installed apps cut short is said once, above the list, with where; what it would
// have decided starts unticked. It goes with the last find, and a whole index says nothing.
void WindowTest::incompleteIndexIsSaidAboveTheList()
{
    makeWindow();
    drop({lanternfish_});
    QVERIFY(!label("indexNotice")->isVisible());

    // The fixture's folder of apps holds both apps: a bound of two entries is reached.
    indexBounds_ = velkin::IndexBounds{.entriesPerFolder = 2};
    makeWindow();
    drop({lanternfish_, moorhen_});
    QLabel* notice = label("indexNotice");
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->text(),
             QStringLiteral("Not every installed app could be looked at (at least 2 entries in "
                            "%1), so finds that another app might own start unticked.")
                 .arg(fixture_->apps()));
    QVERIFY(notice->geometry().bottom() <= center()->geometry().top());
    QVERIFY(listShown());
    for (const Hit& hit : model().hits()) {
        if (hit.Kind != velkin::FindKind::App) {
            QVERIFY2(!hit.Selected, hit.Path.c_str());
        }
    }
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{});

    click("selectAllButton");
    moveTicked();
    waitIdle();
    closeDialogs(window_.get());
    QTRY_VERIFY_WITH_TIMEOUT(!listShown(), kJobWait);
    QVERIFY(!notice->isVisible());
}

void WindowTest::sheetSaysWhatWillMove()
{
    makeWindow();
    drop({lanternfish_, moorhen_});
    // Cmd+Backspace opens the same sheet as the button.
    list()->setFocus();
    QTest::keyClick(window_.get(), Qt::Key_Backspace, Qt::ControlModifier);
    QMessageBox* sheet = window_->moveSheet();
    QVERIFY(sheet != nullptr);
    int64_t bytes = 0;
    for (const Hit& hit : model().hits()) {
        bytes += hit.SizeBytes;
    }
    QCOMPARE(sheet->text(),
             QStringLiteral("Move 7 items (%1) of 2 apps to the Trash?").arg(sizeText(bytes)));
    QCOMPARE(sheet->informativeText(),
             QStringLiteral("You can put them back with Put Back\u2026"));
    QCOMPARE(sheet->defaultButton()->text(), QStringLiteral("Move to Trash"));
    QVERIFY(!button("moveButton")->isEnabled());
    // Cancel moves nothing.
    sheet->reject();
    QTRY_VERIFY(window_->moveSheet() == nullptr);
    QVERIFY(button("moveButton")->isEnabled());
    QVERIFY(QFile::exists(prefs_));

    // One item of one app; Cmd+A ticks all again after.
    click("selectNoneButton");
    QVERIFY(model().setData(model().index(1), Qt::Checked, Qt::CheckStateRole));
    click("moveButton");
    QCOMPARE(window_->moveSheet()->text(),
             QStringLiteral("Move 1 item (%1) of 1 app to the Trash?").arg(sizeText(300)));
    // Return takes the default, "Move to Trash".
    QTest::keyClick(window_->moveSheet(), Qt::Key_Return);
    waitIdle();
    QCOMPARE(closeDialogs(window_.get()),
             QList<Shown>{
                 info(QStringLiteral("Done"), QStringLiteral("Moved 1 item (300 B) to the Trash."))});
    QVERIFY(!QFile::exists(prefs_));
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(ticks(model()), QList<bool>(6, true));

    // Cmd+Z opens Put Back on that move.
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QTest::keyClick(window_.get(), Qt::Key_Z, Qt::ControlModifier);
    PutBackDialog* putBack = window_->putBackDialog();
    QVERIFY(putBack != nullptr);
    QTRY_VERIFY(putBack->findChild<QListView*>(QStringLiteral("itemsView"))->isVisible());
    QCOMPARE(putBack->findChild<QListView*>(QStringLiteral("itemsView"))->model()->rowCount(), 2);
    putBack->reject();
}

// What came back is listed again under its app once the Put Back view closes, and the rest of
// the list stays as it was.
void WindowTest::putBackListsItemsAgain()
{
    makeWindow();
    drop({lanternfish_, moorhen_});
    QStringList listed = shownPaths();
    click("selectNoneButton");
    for (const QString& path : {prefs_, moorhenPrefs_}) {
        QVERIFY(list()->model()->setData(shownIndex(path), Qt::Checked, Qt::CheckStateRole));
    }
    moveTicked();
    waitIdle();
    closeDialogs(window_.get());
    QVERIFY(!shownPaths().contains(prefs_) && !shownPaths().contains(moorhenPrefs_));

    PutBackDialog* dialog = openPutBack();
    QVERIFY(dialog != nullptr);
    QSignalSpy done(dialog, &PutBackDialog::putBackFinished);
    clickIn(dialog, "putBackButton");
    QVERIFY(done.wait(kJobWait));
    closeDialogs(dialog);
    QVERIFY(QFile::exists(prefs_) && QFile::exists(moorhenPrefs_));
    // Nothing is scanned over the open view.
    QVERIFY(!window_->busy());
    dialog->reject();
    waitIdle();
    closeDialogs(window_.get());
    QStringList now = shownPaths();
    listed.sort();
    now.sort();
    QCOMPARE(now, listed);
}

void WindowTest::contextMenuCopiesThePath()
{
    makeWindow();
    drop({lanternfish_});
    const QRect rect = list()->visualRect(shownIndex(support_));
    window_->showContextMenu(rect.center());
    QMenu* menu = window_->contextMenu();
    QVERIFY(menu != nullptr);
    QStringList texts;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            texts.append(action->text());
        }
    }
    QCOMPARE(texts, (QStringList{QStringLiteral("Reveal in Finder"), QStringLiteral("Copy Path"),
                                 QStringLiteral("Open Enclosing Folder"),
                                 QStringLiteral("Reset Lanternfish\u2026"),
                                 QStringLiteral("Never List This Item"),
                                 QStringLiteral("Never List This App"),
                                 QStringLiteral("Copy List"), QStringLiteral("Export List\u2026")}));
    menu->findChild<QAction*>(QStringLiteral("copyPathAction"))->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), support_);  // the full path, not the ~ form
    menu->close();

    // Below the last row there is no menu.
    delete window_->contextMenu();
    const QRect last =
        list()->visualRect(list()->model()->index(list()->model()->rowCount() - 1, 0));
    const QPoint below(5, last.bottom() + 5);
    QVERIFY(list()->viewport()->rect().contains(below));
    window_->showContextMenu(below);
    QVERIFY(window_->contextMenu() == nullptr);
}

void WindowTest::filterNarrowsTheList()
{
    makeWindow();
    drop({lanternfish_, moorhen_});
    list()->setFocus();
    QTest::keyClick(window_.get(), Qt::Key_F, Qt::ControlModifier);
    auto* filter = window_->findChild<QLineEdit*>(QStringLiteral("filterField"));
    QVERIFY(filter->hasFocus());
    // The clear button comes with the first letter typed.
    QVERIFY(!filter->isClearButtonEnabled());
    QTest::keyClick(filter, Qt::Key_X);
    QVERIFY(filter->isClearButtonEnabled());
    filter->clear();

    // By path, by kind, by app; letter case aside.
    const struct {
        const char* text;
        QStringList shown;
    } cases[] = {
        {"caches", {cache_}},
        {"prefs", {prefs_, moorhenPrefs_}},
        {"moorhen", {moorhen_, moorhenPrefs_, moorhenDaemon_}},
        {"nothing like it", {}},
    };
    for (const auto& c : cases) {
        filter->setText(QString::fromLatin1(c.text));
        QCOMPARE(shownPaths(), c.shown);
    }
    QVERIFY(filter->isVisible());  // stays to be cleared, though nothing shows

    // "Select none" unticks only what shows.
    filter->setText(QStringLiteral("prefs"));
    click("selectNoneButton");
    QCOMPARE(ticks(model()), (QList<bool>{true, false, true, true, true, false, true}));
    QCOMPARE(list()->model()->rowCount(), 4);  // each app's header over its prefs
    filter->clear();
    QCOMPARE(shownPaths().size(), 7);
}

void WindowTest::liveAppearanceChangeRepaints()
{
    makeWindow();
    drop({lanternfish_});
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(30, 30, 32));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(20, 20, 22));
    dark.setColor(QPalette::Text, QColor(235, 235, 235));
    dark.setColor(QPalette::Link, QColor(90, 170, 255));
    dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 155));
    dark.setColor(QPalette::Highlight, QColor(10, 95, 210));
    dark.setColor(QPalette::HighlightedText, QColor(255, 255, 254));
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();

    QLabel* drop = label("dropLabel");
    QCOMPARE(drop->palette().color(drop->foregroundRole()), QColor(90, 170, 255));
    QLabel* note = label("infoLabel");
    QCOMPARE(note->palette().color(note->foregroundRole()), QColor(150, 150, 155));
    QPushButton* move = button("moveButton");
    QTRY_COMPARE(move->palette().color(QPalette::Active, QPalette::Button), QColor(10, 95, 210));
    QCOMPARE(move->palette().color(QPalette::Active, QPalette::ButtonText),
             QColor(255, 255, 254));
    // The note is drawn in the new colour, not the one it had.
    const QImage shot = note->grab().toImage();
    bool newColour = false;
    for (int y = 0; y < shot.height() && !newColour; ++y) {
        for (int x = 0; x < shot.width() && !newColour; ++x) {
            const QColor c = shot.pixelColor(x, y);
            newColour = std::abs(c.red() - 150) < 12 && std::abs(c.blue() - 155) < 12;
        }
    }
    QApplication::setPalette(light);
    QVERIFY(newColour);
    QTRY_COMPARE(move->palette().color(QPalette::Active, QPalette::Button),
                 light.color(QPalette::Active, QPalette::Highlight));
}

void WindowTest::longNameScanKeepsTheWidth()
{
    const QString longName = QString(QStringLiteral("Tidewater Notes Professional Edition "))
                                 .repeated(6)
                                 .trimmed() +
                             QStringLiteral(".app");
    const QString bundle = fixture_->makeBundle(longName, QStringLiteral("Tidewater Notes"),
                                                QStringLiteral("com.tidewater.Notes"));
    auto gate = std::make_shared<Gate>();
    makeWindow(velkin::app::defaultTrashMover(),
               scriptedScan({{bundle.toStdString(),
                              ScanScript{{hitAt(prefs_, velkin::FindKind::Prefs, 300)}, {1, 300}, gate}}}));
    const QSize before = window_->size();
    QVERIFY(window_->minimumSizeHint().width() <= before.width());
    QVERIFY(dropUrls(window_.get(), fileUrls({bundle})));
    QTRY_COMPARE_WITH_TIMEOUT(gate->arrived(), 1, kJobWait);
    auto* progress = label("progressLabel");
    QTRY_VERIFY(progress->isVisible() && progress->accessibleName().endsWith(QStringLiteral("300 B")));
    QCoreApplication::processEvents();
    QCOMPARE(window_->size(), before);
    QVERIFY(window_->minimumSizeHint().width() <= before.width());
    QVERIFY(progress->text().contains(QChar(0x2026)));  // shortened on screen
    QVERIFY(progress->accessibleName().contains(longName));  // whole for VoiceOver
    gate->open();
    waitIdle();
    QCOMPARE(window_->size(), before);
}

void WindowTest::accessibleNamesAndDescriptions()
{
    makeWindow();
    drop({lanternfish_});
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(list());
    QVERIFY(view != nullptr);
    QCOMPARE(view->text(QAccessible::Name), QStringLiteral("Results"));
    for (const char* name : {"openButton", "moveButton", "selectAllButton", "selectNoneButton",
                             "showPutBackButton"}) {
        QAccessibleInterface* b = QAccessible::queryAccessibleInterface(button(name));
        QVERIFY2(!b->text(QAccessible::Name).isEmpty(), name);
    }
    QAccessibleInterface* filter = QAccessible::queryAccessibleInterface(
        window_->findChild<QLineEdit*>(QStringLiteral("filterField")));
    QCOMPARE(filter->text(QAccessible::Name), QStringLiteral("Filter results"));

    // The prefs row, as a screen reader reads it: app, kind, size, path, what happens, why.
    QVERIFY(model().setData(model().index(1), Qt::Unchecked, Qt::CheckStateRole));
    const QModelIndex prefs = shownIndex(prefs_);
    QAccessibleInterface* cell = nullptr;
    for (int i = 0; i < view->childCount() && cell == nullptr; ++i) {
        QAccessibleInterface* child = view->child(i);
        if (child != nullptr && child->text(QAccessible::Name) == QStringLiteral(
                                                                      "com.quillmoor.Lanternfish.plist")) {
            cell = child;
        }
    }
    QVERIFY(cell != nullptr);
    const QString description = cell->text(QAccessible::Description);
    QVERIFY2(description.startsWith(QStringLiteral("Lanternfish, Preferences (User), %1, ~/Library/"
                                                   "Preferences/com.quillmoor.Lanternfish.plist, "
                                                   "will not move")
                                        .arg(sizeText(300))),
             qPrintable(description));
    QCOMPARE(prefs.data(Qt::AccessibleDescriptionRole).toString(), description);
    const QString header = shownIndex(lanternfish_, true).data(Qt::AccessibleDescriptionRole).toString();
    QVERIFY2(header.contains(QStringLiteral("3 of 4 will move to the Trash")), qPrintable(header));
}

void WindowTest::closingStopsTheBackgroundPass()
{
    makeWindow();
    drop({lanternfish_});
    QVERIFY(window_->close());
    QVERIFY(!window_->isVisible());
    QVERIFY(window_->close());  // a second request does no harm

    // The task's thread has ended: no pass can come any more.
    QTRY_COMPARE_WITH_TIMEOUT(Worker::running(), 0, kJobWait);
    QVERIFY(QFile::remove(prefs_));
    prune()->tickNow();
    QCoreApplication::processEvents();
    QCOMPARE(model().rowCount(), 4);
}

void WindowTest::closingStopsJobsWithoutWaitingLong()
{
    // A scan that hears the stop: the window closes at once, the worker ends, no dialog comes.
    auto heard = std::make_shared<Gate>();
    makeWindow(velkin::app::defaultTrashMover(),
               scriptedScan({{lanternfish_.toStdString(),
                              ScanScript{{hitAt(prefs_, velkin::FindKind::Prefs, 300)}, {}, heard}}}));
    QVERIFY(dropUrls(window_.get(), fileUrls({lanternfish_})));
    QTRY_COMPARE_WITH_TIMEOUT(heard->arrived(), 1, kJobWait);
    QVERIFY(window_->close());
    waitIdle();
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{});
    window_.reset();
    QTRY_COMPARE_WITH_TIMEOUT(Worker::running(), 0, kJobWait);

    // A scan stuck where it cannot hear the stop (a hung system call): destroying the window
    // does not wait for it, and what it still delivers reaches nothing.
    auto deaf = std::make_shared<Gate>(true);
    makeWindow(velkin::app::defaultTrashMover(),
               scriptedScan({{lanternfish_.toStdString(),
                              ScanScript{{hitAt(prefs_, velkin::FindKind::Prefs, 300)}, {}, deaf}}}));
    QVERIFY(dropUrls(window_.get(), fileUrls({lanternfish_})));
    QTRY_COMPARE_WITH_TIMEOUT(deaf->arrived(), 1, kJobWait);
    QVERIFY(window_->close());
    window_.reset();
    QCOMPARE(Worker::running(), 1);  // the stuck scan, let go
    deaf->open();
    QTRY_COMPARE_WITH_TIMEOUT(Worker::running(), 0, kJobWait);
    QCoreApplication::processEvents();

    // A move: the item being moved is finished, the rest stay where they are, no summary.
    auto gate = std::make_shared<Gate>();
    makeWindow(velkin::testing::moverPausedAfterFirst(gate));
    drop({lanternfish_});
    moveTicked();
    QTRY_COMPARE_WITH_TIMEOUT(gate->arrived(), 1, kJobWait);
    QVERIFY(window_->close());
    waitIdle();
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{});
    QVERIFY(!QFileInfo::exists(lanternfish_));
    QVERIFY(QFileInfo::exists(prefs_));
    QVERIFY(QFileInfo::exists(cache_));
}

void WindowTest::closingWhileTheChooserIsOpen()
{
    // The program's own folder chooser, and a real refusal: the worker waits for the dialog on
    // the UI thread when the window is closed. The dialog closes, the worker stops before the
    // next item, and nothing waits on anything.
    velkin::app::registerFolderChooser();
    Unwritable guard(QFileInfo(support_).absolutePath());
    REQUIRE_REFUSAL(guard);
    makeWindow();
    drop({lanternfish_});

    bool sawDialog = false;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QFileDialog*>(w) && w->isVisible() && !sawDialog) {
                sawDialog = true;
                window_->close();  // inside the dialog's own event loop
            }
        }
    });
    poll.start();
    moveTicked();
    waitIdle();
    poll.stop();
    QVERIFY(sawDialog);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        QVERIFY(!(qobject_cast<QFileDialog*>(w) && w->isVisible()));
    }
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{});
    QVERIFY(QFileInfo::exists(support_));
    QVERIFY(QFileInfo::exists(cache_));  // after the refused item: never tried
}

void WindowTest::closingWhileTheMacPanelIsOpen()
{
    // The Apple bridge's flow, with a Qt dialog for its panel: opened on the UI thread (the
    // main queue) with no loop of its own, answering through its end. The window is closed
    // while the move's worker waits for it: the worker gives up at once, and what main does
    // next, waiting for the moves, returns without the UI thread running anything; the panel
    // closes once it does.
    QPointer<QFileDialog> panel;
    int shown = 0;
    velkin::testsupport::AppleLikeBridge bridge({
        .post = [](std::function<void()> fn) { velkin::app::postTo(qApp, std::move(fn)); },
        .show = [&](const std::string& message, const std::string& start,
                    velkin::sandboxfs::MainQueuePanel::Answer answer) -> std::function<void()> {
            ++shown;
            QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow(),
                                                           QString::fromStdString(message),
                                                           QString::fromStdString(start));
            dialog->setFileMode(QFileDialog::Directory);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            connect(dialog, &QDialog::finished, [dialog, answer](int result) {
                std::optional<std::string> chosen;
                if (result == QDialog::Accepted && dialog && !dialog->selectedFiles().isEmpty()) {
                    chosen = dialog->selectedFiles().constFirst().toStdString();
                }
                answer(chosen);
            });
            dialog->open();
            panel = dialog;
            return [dialog] {
                if (dialog) {
                    dialog->reject();
                }
            };
        },
    });
    Unwritable guard(QFileInfo(support_).absolutePath());
    REQUIRE_REFUSAL(guard);
    makeWindow();
    drop({lanternfish_});

    moveTicked();
    QTRY_VERIFY_WITH_TIMEOUT(panel && panel->isVisible(), kJobWait);
    QVERIFY(window_->close());
    velkin::app::MoveJob::waitForMoves();
    QTRY_VERIFY_WITH_TIMEOUT(!panel, kJobWait);
    waitIdle();
    QCOMPARE(shown, 1);
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{});
    QVERIFY(QFileInfo::exists(support_));
    QVERIFY(QFileInfo::exists(cache_));  // after the refused item: never tried
}

void WindowTest::chooserOverAnOpenDialog()
{
    // A dialog of the window is open ("Move in progress") when the mover asks for a folder: the
    // chooser comes up over it, is answered, and the summary follows the first dialog.
    velkin::app::registerFolderChooser();
    Unwritable guard(QFileInfo(support_).absolutePath());
    REQUIRE_REFUSAL(guard);
    auto gate = std::make_shared<Gate>();
    makeWindow(velkin::testing::moverPausedAfterFirst(gate));
    drop({lanternfish_});
    QVERIFY(model().setData(model().index(3), Qt::Unchecked, Qt::CheckStateRole));

    moveTicked();
    QTRY_COMPARE_WITH_TIMEOUT(gate->arrived(), 1, kJobWait);
    QVERIFY(dropUrls(window_.get(), fileUrls({moorhen_})));
    QTRY_VERIFY(velkin::testing::openDialog(window_.get()) != nullptr);

    int chooserShown = 0;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
                ++chooserShown;
                d->reject();
            }
        }
    });
    poll.start();
    gate->open();
    waitIdle();
    poll.stop();
    QCOMPARE(chooserShown, 1);
    QCOMPARE(closeDialogs(window_.get()),
             (QList<Shown>{
                 info(QStringLiteral("Move in progress"),
                      QStringLiteral("Please wait until the items have been moved to the Trash "
                                     "before dropping more apps.")),
                 info(QStringLiteral("Finished with restrictions"),
                      QStringLiteral("Moved 2 items (610 B) to the Trash.\n1 item stayed because "
                                     "you declined access to their folder:\n\u2022 ") +
                          QFileInfo(support_).fileName() +
                          QStringLiteral("\n\nYou can remove those directly in Finder (or by "
                                         "clicking the paths here).")),
             }));
    QCOMPARE(paths(model()), (QStringList{support_, cache_}));
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"
