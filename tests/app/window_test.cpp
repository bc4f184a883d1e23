// Drives the real window offscreen against a fixture home: drops, "Select all", moves (also one
// the system refuses for real), the background pass and closing.
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <memory>

#include "app/hits_model.h"
#include "app/prune.h"
#include "app/ui/main_window.h"
#include "fixture.h"
#include "sandboxfs/chooser.h"
#include "window_driver.h"

using velkin::Error;
using velkin::Hit;
using velkin::app::HitsModel;
using velkin::app::MainWindow;
using velkin::app::TrashMover;
using velkin::testing::closeDialogs;
using velkin::testing::dropUrls;
using velkin::testing::fileUrls;
using velkin::testing::FixtureHome;
using velkin::testing::Shown;

namespace {

// Long enough for one pass of the background task to come and finish.
constexpr int kPassWait = velkin::app::AutoPrune::kPeriodMs + 500;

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

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsEmptyWithHeader();
    void dropScansOnlyBundles();
    void dropOfDocumentsOnlyChangesNothing();
    void failedBundleShowsOneErrorAndTheOtherFinds();
    void dropThatFindsNothingEmptiesTheList();
    void selectAllTicksEverything();
    void moveOfEverythingIsDone();
    void moveRefusedBySystemKeepsTheItem();
    void moveErrorIsShownAndChangesNothing();
    void backgroundPassDropsVanishedItems();
    void closingStopsTheBackgroundPass();

private:
    // Lanternfish leaves three items in the fixture home; Moorhen one there and one in the
    // fixture's machine-wide Library.
    void makeApps();
    void makeWindow(TrashMover mover = velkin::app::defaultTrashMover());
    HitsModel& model() { return *static_cast<HitsModel*>(list()->model()); }
    QListView* list() { return window_->findChild<QListView*>(QStringLiteral("hitsList")); }
    QStackedWidget* center()
    {
        return window_->findChild<QStackedWidget*>(QStringLiteral("center"));
    }
    bool listShown() { return center()->currentWidget() == list(); }
    void click(const char* button)
    {
        window_->findChild<QPushButton*>(QString::fromLatin1(button))->click();
    }

    std::unique_ptr<FixtureHome> fixture_;
    std::unique_ptr<MainWindow> window_;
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
    fixture_.reset();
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
    moorhenDaemon_ = fixture_->makeRootFile(
        QStringLiteral("Library/LaunchDaemons/org.moorhen.Moorhen.helper.plist"));
}

void WindowTest::makeWindow(TrashMover mover)
{
    window_ = std::make_unique<MainWindow>(
        velkin::app::Backend{.roots = fixture_->scanRoots(), .mover = std::move(mover)});
    window_->resize(720, 640);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void WindowTest::startsEmptyWithHeader()
{
    makeWindow();
    QCOMPARE(window_->windowTitle(), QStringLiteral("Velkin"));
    QCOMPARE(window_->findChild<QLabel*>(QStringLiteral("familyLine"))->text(),
             QStringLiteral("· The Quillmoor Tools ·"));
    QCOMPARE(window_->findChild<QLabel*>(QStringLiteral("titleLine"))->text(),
             QStringLiteral("Velkin"));
    QCOMPARE(window_->findChild<QLabel*>(QStringLiteral("headerIcon"))->size(), QSize(140, 140));
    QCOMPARE(window_->findChild<QLabel*>(QStringLiteral("dropLabel"))->text(),
             QStringLiteral("Drop an app here."));
    QCOMPARE(window_->findChild<QLabel*>(QStringLiteral("placeholder"))->text(), kPlaceholder);
    QVERIFY(!listShown());
    QCOMPARE(model().rowCount(), 0);
    QVERIFY(list()->uniformItemSizes());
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
    QVERIFY(dropUrls(window_.get(), fileUrls({lanternfish_})));
    QVERIFY(model().setData(model().index(1), Qt::Unchecked, Qt::CheckStateRole));
    const std::vector<Hit> before = model().hits();

    const QString notes = fixture_->makeRootFile(QStringLiteral("notes.txt"));
    const QString other = fixture_->makeRootFile(QStringLiteral("Lanternfish.app.zip"));
    QVERIFY(dropUrls(window_.get(), fileUrls({notes, other})));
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
    QVERIFY(dropUrls(window_.get(), fileUrls({broken, moorhen_})));
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{error(QStringLiteral("Not an app bundle"))});
    QCOMPARE(paths(model()), (QStringList{moorhen_, moorhenPrefs_, moorhenDaemon_}));
    QVERIFY(listShown());
}

void WindowTest::dropThatFindsNothingEmptiesTheList()
{
    makeWindow();
    QVERIFY(dropUrls(window_.get(), fileUrls({lanternfish_})));
    QVERIFY(listShown());

    const QString broken = fixture_->makeRootFile(QStringLiteral("Broken.app"));
    const QString missing = fixture_->apps() + QStringLiteral("/Missing.app");
    QVERIFY(dropUrls(window_.get(), fileUrls({broken, missing})));
    // Every scan failed: its errors first, in drop order, then the summary.
    QCOMPARE(closeDialogs(window_.get()),
             (QList<Shown>{
                 error(QStringLiteral("Not an app bundle")),
                 error(QStringLiteral("Stat %1: no such file or directory").arg(missing)),
                 info(QStringLiteral("No leftovers found"),
                      QStringLiteral("Nothing matching this app was found in common locations.")),
             }));
    QCOMPARE(model().rowCount(), 0);
    QVERIFY(!listShown());

    click("moveButton");
    QCOMPARE(closeDialogs(window_.get()),
             QList<Shown>{info(QStringLiteral("Nothing selected"),
                               QStringLiteral("Please select at least one item to remove."))});
}

void WindowTest::selectAllTicksEverything()
{
    makeWindow();
    click("selectAllButton");  // nothing listed: nothing happens
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{});

    QVERIFY(dropUrls(window_.get(), fileUrls({lanternfish_})));
    for (int row = 0; row < 4; ++row) {
        QVERIFY(model().setData(model().index(row), Qt::Unchecked, Qt::CheckStateRole));
    }
    QCOMPARE(ticks(model()), QList<bool>(4, false));

    QSignalSpy changed(&model(), &HitsModel::dataChanged);
    click("selectAllButton");
    QCOMPARE(ticks(model()), QList<bool>(4, true));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{});
}

void WindowTest::moveOfEverythingIsDone()
{
    // The same bundle dropped twice lists each of its items twice; the mover still gets each
    // path once, and every listed element leaves the list.
    std::vector<std::string> handed;
    makeWindow([&handed](const std::vector<std::string>& p) {
        handed = p;
        return velkin::app::defaultTrashMover()(p);
    });
    QVERIFY(dropUrls(window_.get(), fileUrls({lanternfish_, moorhen_, lanternfish_})));
    QCOMPARE(model().rowCount(), 11);

    click("moveButton");
    QCOMPARE(closeDialogs(window_.get()),
             QList<Shown>{
                 info(QStringLiteral("Done"), QStringLiteral("Moved 11 item(s) to the Trash."))});
    QCOMPARE(handed.size(), 7u);
    QCOMPARE(QString::fromStdString(handed.front()), lanternfish_);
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
    const QString guarded = QFileInfo(support_).absolutePath();
    QVERIFY(::chmod(QFile::encodeName(guarded).constData(), 0555) == 0);
    const auto unguard =
        qScopeGuard([&] { ::chmod(QFile::encodeName(guarded).constData(), 0755); });
    const QString probe = guarded + QStringLiteral("/probe");
    if (QFile(probe).open(QIODevice::WriteOnly)) {
        QFile::remove(probe);
        QFAIL(
            "the guarded folder is writable: run as root only with DAC_OVERRIDE dropped "
            "(ctest does this through setpriv)");
    }

    // While the folder chooser is open, a tick of the background task comes (made certain
    // here, not left to the timer) and finds the moved preferences file gone. The move holds
    // passes off, so the list is not thinned before the move is counted; were a pass let out,
    // its verdict would be applied before the chooser returns.
    makeWindow();
    auto* prune = window_->findChild<velkin::app::AutoPrune*>();
    QVERIFY(prune != nullptr);
    int asked = 0;
    int passesOut = 0;
    velkin::sandboxfs::setFolderChooser([&](std::string_view, std::string_view) {
        ++asked;
        if (prune->tickNow() && QTest::qWaitFor([&] { return !prune->passOut(); }, 10000)) {
            ++passesOut;
        }
        return std::optional<std::string>();
    });

    QVERIFY(dropUrls(window_.get(), fileUrls({lanternfish_})));
    QCOMPARE(paths(model()), (QStringList{lanternfish_, prefs_, support_, cache_}));
    QVERIFY(model().setData(model().index(3), Qt::Unchecked, Qt::CheckStateRole));

    click("moveButton");
    QVERIFY(asked > 0);
    QCOMPARE(passesOut, 0);
    QCOMPARE(closeDialogs(window_.get()),
             QList<Shown>{info(QStringLiteral("Finished with restrictions"),
                               QStringLiteral("Moved 2 item(s) to the Trash.\nmacOS didn't allow "
                                              "moving 1 item(s).\n\nYou can remove those directly "
                                              "in Finder (or by clicking the paths here)."))});
    QCOMPARE(paths(model()), (QStringList{support_, cache_}));
    QCOMPARE(ticks(model()), (QList<bool>{true, false}));
    QVERIFY(listShown());
    QVERIFY(QFileInfo::exists(support_));
    QVERIFY(!QFileInfo::exists(prefs_));
}

void WindowTest::moveErrorIsShownAndChangesNothing()
{
    makeWindow(
        [](const std::vector<std::string>&) -> std::expected<std::vector<std::string>, Error> {
            return std::unexpected(Error::make("trash is full").wrap("moving items"));
        });
    QVERIFY(dropUrls(window_.get(), fileUrls({moorhen_})));
    const std::vector<Hit> before = model().hits();
    click("moveButton");
    QCOMPARE(closeDialogs(window_.get()),
             QList<Shown>{error(QStringLiteral("Moving items: trash is full"))});
    QCOMPARE(model().hits(), before);
    QVERIFY(listShown());
}

void WindowTest::backgroundPassDropsVanishedItems()
{
    makeWindow();
    QVERIFY(dropUrls(window_.get(), fileUrls({lanternfish_})));
    QVERIFY(model().setData(model().index(3), Qt::Unchecked, Qt::CheckStateRole));
    QSignalSpy removed(&model(), &HitsModel::rowsRemoved);

    QVERIFY(QFile::remove(prefs_));
    // A dangling link cannot be examined either.
    QVERIFY(QDir(support_).removeRecursively());
    QVERIFY(QFile::link(fixture_->home() + QStringLiteral("/gone"), support_));

    QTRY_COMPARE_WITH_TIMEOUT(model().rowCount(), 2, kPassWait + 1000);
    QCOMPARE(paths(model()), (QStringList{lanternfish_, cache_}));
    QCOMPARE(ticks(model()), (QList<bool>{true, false}));
    QCOMPARE(removed.count(), 1);  // the two rows went as one run

    // Passes that find nothing gone leave the list alone; the last item going leaves an empty
    // list on screen, not the placeholder.
    QTest::qWait(kPassWait);
    QCOMPARE(removed.count(), 1);
    QVERIFY(QDir(lanternfish_).removeRecursively());
    QVERIFY(QDir(cache_).removeRecursively());
    QTRY_COMPARE_WITH_TIMEOUT(model().rowCount(), 0, kPassWait + 1000);
    QVERIFY(listShown());
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{});
}

void WindowTest::closingStopsTheBackgroundPass()
{
    makeWindow();
    QVERIFY(dropUrls(window_.get(), fileUrls({lanternfish_})));
    QVERIFY(window_->close());
    QVERIFY(!window_->isVisible());
    QVERIFY(window_->close());  // a second request does no harm

    QVERIFY(QFile::remove(prefs_));
    QTest::qWait(kPassWait + 500);
    QCOMPARE(model().rowCount(), 4);
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"
