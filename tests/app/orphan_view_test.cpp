// The window's list of leftovers of deleted apps: the real orphan scan over a fixture made at
// test time, its groups by identifier and ticks, ownership decided again before the move,
// Cancel, and an index that cannot be completed. Stand-ins with gates set the worker's pace.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>

#include "app/jobs/worker.h"
#include "app/results/grouped_rows.h"
#include "app/results/hits_model.h"
#include "app/ui/main_window.h"
#include "app/ui/status_texts.h"
#include "core/format.h"
#include "core/fs/sysfs.h"
#include "core/scan/orphans.h"
#include "core/scan/trashed_apps.h"
#include "fixture.h"
#include "pacing.h"
#include "sandboxfs/chooser.h"
#include "window_driver.h"

using velkin::Error;
using velkin::Hit;
using velkin::OrphanFind;
using velkin::ScanControl;
using velkin::ScanProgress;
using velkin::ScanRoots;
using velkin::app::Backend;
using velkin::app::GroupedRows;
using velkin::app::HitsModel;
using velkin::app::MainWindow;
using velkin::app::Worker;
using velkin::testing::closeDialogs;
using velkin::testing::FixtureHome;
using velkin::testing::Gate;
using velkin::testing::Shown;

namespace {

using namespace std::chrono_literals;

constexpr int kJobWait = 20000;

// Files made now look 60 days old to the scan: quiet enough to start ticked.
std::expected<std::vector<OrphanFind>, Error> scanLater(const ScanRoots& roots,
                                                        const ScanControl& control)
{
    return velkin::scanOrphans(roots, control,
                               {.now = std::chrono::system_clock::now() + 24h * 60});
}

}  // namespace

class OrphanViewTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listsLeftoversByIdentifierBesideDrops();
    void findThatGainsAnOwnerStaysWithItsReason();
    void moveSheetNamesLeftoversByIdentifier();
    void copiesTheSystemKnowsOwnLeftovers();
    void cancelAndCloseStopTheSearch();
    void incompleteIndexSaysWhy();
    void foldersPrivacyRefusesAreNoticed();
    void appsInTheTrashComeFirstAsDrops_data();
    void appsInTheTrashComeFirstAsDrops();
    void groupsComeIntoViewUnderTheirHeading();
    void trashPrivacyRefusesIsNoticedAndProgressCounts();
    void foldersRefusedToTheTrashedScanAreNoticed();
    void removedAppIsOffered_data();
    void removedAppIsOffered();
    void updateOffersNothing_data();
    void updateOffersNothing();

private:
    // Acme's Foo is installed; its Bar was removed and left data, and so did Baz.
    void makeMachine();
    // The search tells ages as files made now look 60 days on, unless `aged` is false.
    void makeWindow(Backend backend = {}, bool aged = true);
    HitsModel& model() { return *window_->findChild<HitsModel*>(); }
    QAbstractItemModel* shown()
    {
        return window_->findChild<QListView*>(QStringLiteral("hitsList"))->model();
    }
    QPushButton* button(const char* name)
    {
        return window_->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    QString progressText()
    {
        return window_->findChild<QLabel*>(QStringLiteral("progressLabel"))->text();
    }
    void findOrphans()
    {
        button("findOrphansButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window_->busy(), kJobWait);
    }
    // Moves what is ticked, through the sheet, and expects nothing to have moved, for `why`.
    void expectNothingMoved(const QString& why)
    {
        button("moveButton")->click();
        QMessageBox* sheet = window_->moveSheet();
        QVERIFY(sheet != nullptr);
        sheet->findChild<QPushButton*>(QStringLiteral("sheetMoveButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window_->busy(), kJobWait);
        QCOMPARE(closeDialogs(window_.get()),
                 (QList<Shown>{{QStringLiteral("Nothing moved"),
                                QStringLiteral("Nothing was moved to the Trash.\n\nLeft in "
                                               "place, no longer a leftover:\n") +
                                    why,
                                QMessageBox::Information}}));
    }
    // Headers as "# name", rows as "path [x]" or "path [ ]", in view order; paths below the
    // home start with "~/".
    QStringList layout()
    {
        QStringList out;
        const QString home = fixture_->home() + QLatin1Char('/');
        for (int row = 0; row < shown()->rowCount(); ++row) {
            const QModelIndex index = shown()->index(row, 0);
            if (index.data(GroupedRows::IsHeaderRole).toBool()) {
                out.append(QStringLiteral("# ") + index.data(HitsModel::AppNameRole).toString());
                continue;
            }
            QString path = index.data(HitsModel::PathRole).toString();
            path.replace(home, QStringLiteral("~/"));
            const bool ticked =
                index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
            out.append(path + (ticked ? QStringLiteral(" [x]") : QStringLiteral(" [ ]")));
        }
        return out;
    }
    QString tooltipOf(const QString& path)
    {
        for (int row = 0; row < shown()->rowCount(); ++row) {
            const QModelIndex index = shown()->index(row, 0);
            if (!index.data(GroupedRows::IsHeaderRole).toBool() &&
                index.data(HitsModel::PathRole).toString() == path) {
                return index.data(Qt::ToolTipRole).toString();
            }
        }
        return {};
    }
    QString headingText()
    {
        const auto* heading = window_->findChild<QLabel*>(QStringLiteral("leftoversHeading"));
        return heading->isVisible() ? heading->text() : QString();
    }
    QString noteOf(const QString& path)
    {
        for (int row = 0; row < shown()->rowCount(); ++row) {
            const QModelIndex index = shown()->index(row, 0);
            if (!index.data(GroupedRows::IsHeaderRole).toBool() &&
                index.data(HitsModel::PathRole).toString() == path) {
                return index.data(HitsModel::NoteRole).toString();
            }
        }
        return QStringLiteral("(not listed)");
    }
    // The bar that offers a removed app's leftovers, while it shows.
    QString offerText()
    {
        const auto* bar = window_->findChild<QWidget*>(QStringLiteral("trashOffer"));
        return bar->isVisible()
                   ? window_->findChild<QLabel*>(QStringLiteral("trashOfferText"))->text()
                   : QString();
    }
    // Kite installed with its data, in a window whose watcher's grace the test ends itself.
    QString makeKiteWatched(const std::shared_ptr<std::vector<std::function<void()>>>& graces,
                            const QString& where = QStringLiteral("Kite.app"))
    {
        const QString kite = fixture_->makeBundle(where,
                                                  QStringLiteral("Kite"),
                                                  QStringLiteral("org.kite.Kite"));
        fixture_->makeFile(QStringLiteral("Library/Preferences/org.kite.Kite.plist"), 20);
        fixture_->makeFile(QStringLiteral("Library/Caches/org.kite.Kite/Cache.db"), 100);
        Backend backend;
        backend.appGoneGrace = [graces](std::function<void()> done) {
            graces->push_back(std::move(done));
        };
        makeWindow(std::move(backend));
        // Its first index is read on a worker; empty when it never came.
        const auto* watcher = window_->findChild<velkin::app::AppWatcher*>();
        return QTest::qWaitFor([watcher] { return watcher->indexed(); }, kJobWait) ? kite
                                                                                   : QString();
    }
    QString lib(const QString& rel) const
    {
        return fixture_->home() + QStringLiteral("/Library/") + rel;
    }
    // Kite moved to the home's Trash, its preferences and cache left in the Library; the Trash.
    QString kiteInTheTrash()
    {
        const QString made = fixture_->makeBundle(QStringLiteral("Kite.app"), QStringLiteral("Kite"),
                                                  QStringLiteral("org.kite.Kite"));
        const QString trash = fixture_->home() + QStringLiteral("/.Trash");
        if (!QDir().mkpath(trash) || !QDir().rename(made, trash + QStringLiteral("/Kite.app"))) {
            return QString();
        }
        fixture_->makeFile(QStringLiteral("Library/Preferences/org.kite.Kite.plist"), 20);
        fixture_->makeFile(QStringLiteral("Library/Caches/org.kite.Kite/Cache.db"), 100);
        return trash;
    }

    std::unique_ptr<FixtureHome> fixture_;
    std::unique_ptr<MainWindow> window_;
};

void OrphanViewTest::init()
{
    velkin::sandboxfs::setFolderChooser(
        [](std::string_view, std::string_view) { return std::optional<std::string>(); });
    fixture_ = std::make_unique<FixtureHome>();
    QVERIFY(fixture_->isValid());
    makeMachine();
}

void OrphanViewTest::cleanup()
{
    window_.reset();
    QTRY_COMPARE_WITH_TIMEOUT(Worker::running(), 0, kJobWait);
    fixture_.reset();
}

void OrphanViewTest::makeMachine()
{
    // Of another vendor than the removed apps: theirs may start ticked.
    fixture_->makeBundle(QStringLiteral("Foo.app"), QStringLiteral("Foo"),
                         QStringLiteral("com.foo.Foo"));
    fixture_->makeFile(QStringLiteral("Library/Caches/com.foo.Foo/blob"), 50);
    fixture_->makeFile(QStringLiteral("Library/Caches/com.acme.Bar/Cache.db"), 100);
    fixture_->makeFile(QStringLiteral("Library/Preferences/com.acme.Bar.plist"), 10);
    fixture_->makeFile(QStringLiteral("Library/Caches/com.gone.Baz/x"), 1000);
    fixture_->makeFile(QStringLiteral("Library/Preferences/com.apple.finder.plist"), 10);
}

void OrphanViewTest::makeWindow(Backend backend, bool aged)
{
    backend.roots = fixture_->scanRoots();
    backend.orphanRoots = fixture_->scanRoots();
    backend.orphanRoots.applications = {fixture_->apps().toStdString()};
    if (!backend.trashes) {
        // Only the fixture's Trash: never a volume another test mounted meanwhile.
        backend.trashes = [trash = (fixture_->home() + QStringLiteral("/.Trash")).toStdString()] {
            return std::vector<std::string>{trash};
        };
    }
    if (!backend.orphanScan && aged) {
        backend.orphanScan = scanLater;
    }
    backend.checks.protectedReason = [](const std::string&) { return std::string(); };
    backend.checks.running = [](const std::string&) { return false; };
    window_ = std::make_unique<MainWindow>(std::move(backend));
    window_->resize(720, 640);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void OrphanViewTest::listsLeftoversByIdentifierBesideDrops()
{
    // A dropped app keeps its group; leftovers come in groups named by identifier, ticked only
    // where the app rebuilds them. What is installed, and Apple's, is not listed.
    const QString kite = fixture_->makeBundle(QStringLiteral("Kite.app"), QStringLiteral("Kite"),
                                              QStringLiteral("org.kite.Kite"));
    const QString kitePrefs =
        fixture_->makeFile(QStringLiteral("Library/Preferences/org.kite.Kite.plist"), 20);
    // A team's group container and a helper's cache are Bar's too.
    fixture_->makeFile(QStringLiteral("Library/Group Containers/ABCDE12345.com.acme.Bar/x"), 5);
    fixture_->makeFile(QStringLiteral("Library/Caches/com.Acme.Bar.helper/x"), 5);
    makeWindow();
    window_->openApps({kite});
    QTRY_VERIFY_WITH_TIMEOUT(model().rowCount() > 0, kJobWait);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->busy(), kJobWait);
    QCOMPARE(headingText(), QString());
    const QStringList dropped = layout();
    QVERIFY(dropped.contains(QStringLiteral("~/Library/Preferences/org.kite.Kite.plist [x]")));
    QCOMPARE(button("findOrphansButton")->text(),
             QStringLiteral("Find Leftovers of Deleted Apps\u2026"));

    findOrphans();
    const QStringList listed = dropped + QStringList{
        QStringLiteral("# Bar"),
        QStringLiteral("~/Library/Preferences/com.acme.Bar.plist [ ]"),
        QStringLiteral("~/Library/Group Containers/ABCDE12345.com.acme.Bar [ ]"),
        QStringLiteral("~/Library/Caches/com.acme.Bar [x]"),
        QStringLiteral("~/Library/Caches/com.Acme.Bar.helper [x]"),
        QStringLiteral("# Baz"),
        QStringLiteral("~/Library/Caches/com.gone.Baz [x]"),
    };
    QCOMPARE(layout(), listed);
    QCOMPARE(headingText(), QStringLiteral("Leftovers of 2 removed apps"));
    // Why, in the row itself; the group says whose.
    QCOMPARE(noteOf(lib(QStringLiteral("Caches/com.acme.Bar"))),
             QStringLiteral("unchanged for 2 months"));
    QCOMPARE(noteOf(lib(QStringLiteral("Preferences/com.acme.Bar.plist"))),
             QStringLiteral("unchanged for 2 months; check first"));
    QCOMPARE(noteOf(lib(QStringLiteral("Preferences/org.kite.Kite.plist"))), QString());
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{});
    QCOMPARE(tooltipOf(lib(QStringLiteral("Caches/com.acme.Bar"))),
             lib(QStringLiteral("Caches/com.acme.Bar")) +
                 QStringLiteral("\nno installed app has the identifier com.acme.Bar; "
                                "unchanged for 2 months"));
    QVERIFY(tooltipOf(lib(QStringLiteral("Preferences/com.acme.Bar.plist")))
                .endsWith(QStringLiteral("; check first")));
    // A header without an icon of its own shows the fallback: its icon role is empty.
    for (int row = 0; row < shown()->rowCount(); ++row) {
        const QModelIndex index = shown()->index(row, 0);
        if (index.data(HitsModel::AppNameRole).toString() == QStringLiteral("Baz") &&
            index.data(GroupedRows::IsHeaderRole).toBool()) {
            QVERIFY(index.data(Qt::DecorationRole).value<QImage>().isNull());
        }
    }

    // A second search replaces the leftovers listed before, and the dropped app stays.
    QVERIFY(QDir(lib(QStringLiteral("Caches/com.gone.Baz"))).removeRecursively());
    findOrphans();
    QCOMPARE(layout(), listed.mid(0, listed.size() - 2));
    QCOMPARE(headingText(), QStringLiteral("Leftovers of 1 removed app"));
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{});
    QVERIFY(QFile::exists(kitePrefs));
}

void OrphanViewTest::findThatGainsAnOwnerStaysWithItsReason()
{
    makeWindow();
    findOrphans();
    const QString barCache = lib(QStringLiteral("Caches/com.acme.Bar"));
    const QString bazCache = lib(QStringLiteral("Caches/com.gone.Baz"));
    // Baz is installed after the search, while the sheet is open.
    button("moveButton")->click();
    QMessageBox* sheet = window_->moveSheet();
    QVERIFY(sheet != nullptr);
    const QString baz = fixture_->makeBundle(QStringLiteral("Baz.app"), QStringLiteral("Baz"),
                                             QStringLiteral("com.gone.Baz"));
    sheet->findChild<QPushButton*>(QStringLiteral("sheetMoveButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window_->busy(), kJobWait);

    const QString owned =
        QStringLiteral("com.gone.Baz has an owner now: %1 declares com.gone.Baz").arg(baz);
    const QList<Shown> said = closeDialogs(window_.get());
    QCOMPARE(said.size(), 1);
    QCOMPARE(said[0].title, QStringLiteral("Done"));
    QVERIFY2(said[0].text.startsWith(QStringLiteral("Moved 1 item")), qPrintable(said[0].text));
    QVERIFY2(said[0].text.endsWith(QStringLiteral("\n\nLeft in place, no longer a leftover:\n") +
                                   owned),
             qPrintable(said[0].text));
    QVERIFY(!QFile::exists(barCache));
    QVERIFY(QFile::exists(bazCache));
    QCOMPARE(layout(), (QStringList{QStringLiteral("# Bar"),
                                    QStringLiteral("~/Library/Preferences/com.acme.Bar.plist [ ]"),
                                    QStringLiteral("# Baz"),
                                    QStringLiteral("~/Library/Caches/com.gone.Baz [ ]")}));
    QCOMPARE(tooltipOf(bazCache), bazCache + QLatin1Char('\n') + owned);

    // Ticked again, it is still owned: nothing moves, and the window says why.
    QVERIFY(model().setData(model().index(1), Qt::Checked, Qt::CheckStateRole));
    expectNothingMoved(owned);
    if (QTest::currentTestFailed()) {
        return;
    }
    QVERIFY(QFile::exists(bazCache));
    QVERIFY(!model().hits()[1].Selected);
}

void OrphanViewTest::moveSheetNamesLeftoversByIdentifier()
{
    // Leftovers are named by their identifiers, never counted as apps (one app's may be under
    // several); dropped apps are still counted.
    const auto question = [this]() -> QString {
        button("moveButton")->click();
        QMessageBox* sheet = window_->moveSheet();
        if (sheet == nullptr) {
            return QString();
        }
        const QString text = sheet->text();
        sheet->findChild<QPushButton*>(QStringLiteral("sheetCancelButton"))->click();
        return window_->moveSheet() == nullptr ? text : QStringLiteral("still open: ") + text;
    };
    const auto size = [](int64_t bytes) { return QString::fromStdString(velkin::formatBytes(bytes)); };
    makeWindow();
    findOrphans();
    QCOMPARE(question(), QStringLiteral("Move 2 items (%1), leftovers of deleted apps "
                                        "(com.acme.Bar, com.gone.Baz), to the Trash?")
                             .arg(size(1100)));

    for (const char* id : {"com.gone.Q1", "com.gone.Q2", "com.gone.Q3"}) {
        fixture_->makeFile(QStringLiteral("Library/Caches/%1/x").arg(QLatin1String(id)), 1);
    }
    findOrphans();
    QCOMPARE(question(), QStringLiteral("Move 5 items (%1), leftovers of deleted apps "
                                        "(com.acme.Bar, com.gone.Baz and 3 more), to the Trash?")
                             .arg(size(1103)));

    const QString kite = fixture_->makeBundle(QStringLiteral("Kite.app"), QStringLiteral("Kite"),
                                              QStringLiteral("org.kite.Kite"));
    fixture_->makeFile(QStringLiteral("Library/Preferences/org.kite.Kite.plist"), 20);
    const auto kiteListed = [this] {
        return std::any_of(model().hits().begin(), model().hits().end(), [](const Hit& h) {
            return h.Path.find("org.kite.Kite") != std::string::npos;
        });
    };
    window_->openApps({kite});
    QTRY_VERIFY_WITH_TIMEOUT(kiteListed(), kJobWait);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->busy(), kJobWait);
    const QString mixed = question();
    QVERIFY2(mixed.startsWith(QStringLiteral("Move ")) &&
                 mixed.endsWith(QStringLiteral(" of 1 app, and leftovers of deleted apps "
                                               "(com.acme.Bar, com.gone.Baz and 3 more), to the "
                                               "Trash?")),
             qPrintable(mixed));
    // Only the dropped app's rows ticked: the drop's own wording.
    for (int row = 0; row < model().rowCount(); ++row) {
        if (model().hits()[row].Path.find("org.kite.Kite") == std::string::npos) {
            QVERIFY(model().setData(model().index(row), Qt::Unchecked, Qt::CheckStateRole));
        }
    }
    const QString dropOnly = question();
    QVERIFY2(dropOnly.endsWith(QStringLiteral(") of 1 app to the Trash?")), qPrintable(dropOnly));
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{});
}

void OrphanViewTest::copiesTheSystemKnowsOwnLeftovers()
{
    // The window's own search, and its check before the move, ask what copies the system knows:
    // Bar's is on an external disk, Baz's turns up after the search.
    auto bazKnown = std::make_shared<std::atomic<bool>>(false);
    Backend backend;
    backend.knownApps = [bazKnown](std::string_view id)
        -> std::expected<std::vector<velkin::KnownCopy>, Error> {
        if (id == "com.acme.Bar" || (id == "com.gone.Baz" && bazKnown->load())) {
            return std::vector<velkin::KnownCopy>{{"/Volumes/Ext/" + std::string(id) + ".app", {}}};
        }
        return std::vector<velkin::KnownCopy>{};
    };
    makeWindow(std::move(backend), false);
    findOrphans();
    // Made just now: young, so unticked.
    QCOMPARE(layout(), (QStringList{QStringLiteral("# Baz"),
                                    QStringLiteral("~/Library/Caches/com.gone.Baz [ ]")}));
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{});
    QVERIFY(model().setData(model().index(0), Qt::Checked, Qt::CheckStateRole));
    bazKnown->store(true);
    expectNothingMoved(QStringLiteral("com.gone.Baz has an owner now: the system knows a copy "
                                      "of com.gone.Baz at /Volumes/Ext/com.gone.Baz.app"));
    if (QTest::currentTestFailed()) {
        return;
    }
    QVERIFY(QFile::exists(lib(QStringLiteral("Caches/com.gone.Baz"))));
}

void OrphanViewTest::cancelAndCloseStopTheSearch()
{
    // Stopped from the Cancel button, Esc, or by closing the window: nothing is listed and
    // nothing said.
    enum class Stop { Button, Escape, Close };
    for (const Stop how : {Stop::Button, Stop::Escape, Stop::Close}) {
        auto gate = std::make_shared<Gate>();
        Backend backend;
        backend.orphanScan = [gate](const ScanRoots& roots, const ScanControl& control)
            -> std::expected<std::vector<OrphanFind>, Error> {
            if (control.progress) {
                control.progress(ScanProgress{2, 2048});
            }
            if (!gate->wait(control.stop)) {
                return std::unexpected(velkin::errCancelled);
            }
            return scanLater(roots, control);
        };
        makeWindow(std::move(backend));
        button("findOrphansButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(gate->arrived(), 1, kJobWait);
        QTRY_COMPARE(progressText(),
                     QStringLiteral("Looking for leftovers of deleted apps: 2 items, 2.0 KB"));
        QVERIFY(!button("findOrphansButton")->isEnabled());
        QVERIFY(!button("moveButton")->isEnabled());
        switch (how) {
            case Stop::Button:
                button("cancelButton")->click();
                break;
            case Stop::Escape:
                QTest::keyClick(window_.get(), Qt::Key_Escape);
                break;
            case Stop::Close:
                window_->close();
                break;
        }
        if (how != Stop::Close) {
            QCOMPARE(progressText(), QStringLiteral("Stopping\u2026"));
            QTRY_VERIFY_WITH_TIMEOUT(!window_->busy(), kJobWait);
            QVERIFY(button("findOrphansButton")->isEnabled());
        }
        QCOMPARE(model().rowCount(), 0);
        QCOMPARE(closeDialogs(window_.get()), QList<Shown>{});
        window_.reset();
        QTRY_COMPARE_WITH_TIMEOUT(Worker::running(), 0, kJobWait);
    }
}

void OrphanViewTest::foldersPrivacyRefusesAreNoticed()
{
    namespace seam = velkin::sysfs::testing;
    struct Reset {
        ~Reset() { seam::reset(); }
    } reset;
    makeWindow();
    seam::injectFault(seam::Call::OpenDirAt, EPERM, seam::kAlways,
                      (fixture_->home() + QStringLiteral("/Library/Preferences")).toStdString());
    findOrphans();
    const auto* notice = window_->findChild<QLabel*>(QStringLiteral("privacyNotice"));
    QVERIFY(!notice->isHidden());
    QVERIFY2(notice->text().startsWith(QStringLiteral("Velkin could not read ")),
             qPrintable(notice->text()));
    // The refused folder is said, not taken for empty; the others are looked in as ever.
    const QStringList listed = layout();
    QVERIFY(!listed.contains(QStringLiteral("~/Library/Preferences/com.acme.Bar.plist [ ]")));
    QVERIFY(listed.contains(QStringLiteral("~/Library/Caches/com.acme.Bar [x]")));
}

void OrphanViewTest::incompleteIndexSaysWhy()
{
    // The real refusal of an unreadable folder of apps (ctest runs this without the
    // capabilities that bypass permission bits), and a bound of the index reached.
    const QString tools = fixture_->apps() + QStringLiteral("/Tools");
    fixture_->makeBundle(QStringLiteral("Tools/Qux.app"), QStringLiteral("Qux"),
                         QStringLiteral("com.acme.Qux"));
    const struct {
        bool closed;
        const char* why;
    } cases[] = {
        {true, "not every installed app could be looked at: list %1/Tools: permission denied"},
        {false, "the installed apps are more than the index looks at"},
    };
    for (const auto& c : cases) {
        Backend backend;
        if (!c.closed) {
            backend.orphanScan = [](ScanRoots roots, const ScanControl& control) {
                roots.indexBounds.entriesPerFolder = 1;
                return scanLater(roots, control);
            };
        }
        makeWindow(std::move(backend));
        const QByteArray closed = QFile::encodeName(tools);
        QVERIFY(::chmod(closed.constData(), c.closed ? 0 : 0755) == 0);
        if (c.closed && ::access(closed.constData(), R_OK) == 0) {
            ::chmod(closed.constData(), 0755);
            QFAIL("the closed folder is readable: run as root only with DAC_OVERRIDE and "
                  "DAC_READ_SEARCH dropped (ctest does this through setpriv)");
        }
        findOrphans();
        ::chmod(closed.constData(), 0755);
        QCOMPARE(closeDialogs(window_.get()),
                 (QList<Shown>{{QStringLiteral("Leftovers not listed"),
                                QStringLiteral("Velkin lists leftovers only when it can look at "
                                               "every installed app, and it could not: no "
                                               "leftovers are listed: ") +
                                    QString::fromLatin1(c.why).replace(QStringLiteral("%1"),
                                                                      fixture_->apps()),
                                QMessageBox::Information}}));
        QCOMPARE(model().rowCount(), 0);
        window_.reset();
    }
}

QTEST_MAIN(OrphanViewTest)
#include "orphan_view_test.moc"

void OrphanViewTest::appsInTheTrashComeFirstAsDrops_data()
{
    QTest::addColumn<bool>("updated");
    QTest::newRow("thrown away") << false;
    QTest::newRow("old copy of an update") << true;
}

void OrphanViewTest::appsInTheTrashComeFirstAsDrops()
{
    // Kite sits in the Trash with its data; after an update a new copy is installed.
    QFETCH(bool, updated);
    const QString made = fixture_->makeBundle(QStringLiteral("Kite.app"), QStringLiteral("Kite"),
                                              QStringLiteral("org.kite.Kite"));
    const QString trash = fixture_->home() + QStringLiteral("/.Trash");
    QVERIFY(QDir().mkpath(trash));
    const QString trashed = trash + QStringLiteral("/Kite.app");
    QVERIFY(QDir().rename(made, trashed));
    QString installed;
    if (updated) {
        installed = fixture_->makeBundle(QStringLiteral("Kite.app"), QStringLiteral("Kite"),
                                         QStringLiteral("org.kite.Kite"));
    }
    fixture_->makeFile(QStringLiteral("Library/Preferences/org.kite.Kite.plist"), 20);
    fixture_->makeFile(QStringLiteral("Library/Caches/org.kite.Kite/Cache.db"), 100);
    makeWindow();
    findOrphans();
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{});

    // What the trashed scan (velkin-scan --trashed) says of the same Trash.
    ScanRoots orphanRoots = fixture_->scanRoots();
    orphanRoots.applications = {fixture_->apps().toStdString()};
    const std::vector<velkin::TrashedApp> apps =
        velkin::trashedApps({trash.toStdString()}, orphanRoots);
    QCOMPARE(apps.size(), size_t{1});
    QCOMPARE(apps[0].copyInstalled, installed.toStdString());
    const velkin::DropPlan plan = velkin::planDrop(velkin::trashedPaths(apps));
    velkin::DropOptions options;
    options.roots = fixture_->scanRoots();
    std::vector<Hit> expected;
    velkin::DropControl control;
    control.done = [&expected](size_t, velkin::DropResult result) {
        if (result.finds) {
            expected = std::move(*result.finds);
        }
    };
    QVERIFY(!velkin::scanTrashed(plan.apps, apps, options, control));
    // Its preferences and its caches; the bundle itself is in the Trash already.
    QVERIFY(expected.size() >= 2);
    QVERIFY(std::none_of(expected.begin(), expected.end(), [&](const Hit& h) {
        return h.Path == trashed.toStdString();
    }));
    QStringList rows;
    const QString home = fixture_->home() + QLatin1Char('/');
    int ticked = 0;
    for (const Hit& h : expected) {
        rows.append(QString::fromStdString(h.Path).replace(home, QStringLiteral("~/")) +
                    (h.Selected ? QStringLiteral(" [x]") : QStringLiteral(" [ ]")));
        ticked += h.Selected ? 1 : 0;
    }
    QCOMPARE(ticked > 0, !updated);

    // Listed first, under the app's own name, its rows ticked exactly so.
    const QStringList listed = layout();
    QVERIFY(listed.size() > rows.size());
    QCOMPARE(listed.first(), QStringLiteral("# Kite"));
    QStringList group = listed.mid(1, rows.size());
    group.sort();
    rows.sort();
    QCOMPARE(group, rows);
    // Then the leftovers as before, Kite once: what its trashed copy was listed with is not
    // listed again, and an installed copy owns its data.
    QCOMPARE(listed.count(QStringLiteral("# Kite")), 1);
    QVERIFY(listed.contains(QStringLiteral("# Bar")));
    if (updated) {
        QVERIFY(tooltipOf(lib(QStringLiteral("Preferences/org.kite.Kite.plist")))
                    .contains(QStringLiteral("another copy is installed: ") + installed));
    }

    // The move takes the ticked rows of the trashed app like any others, and a second search
    // lists it again in place of the first.
    if (updated) {
        return;
    }
    findOrphans();
    QCOMPARE(layout(), listed);
    button("moveButton")->click();
    QMessageBox* sheet = window_->moveSheet();
    QVERIFY(sheet != nullptr);
    sheet->findChild<QPushButton*>(QStringLiteral("sheetMoveButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window_->busy(), kJobWait);
    const QList<Shown> said = closeDialogs(window_.get());
    QCOMPARE(said.size(), 1);
    QVERIFY2(said[0].title == QStringLiteral("Done"), qPrintable(said[0].text));
    QVERIFY(!QFile::exists(lib(QStringLiteral("Caches/org.kite.Kite"))));
}

void OrphanViewTest::groupsComeIntoViewUnderTheirHeading()
{
    // Dropped apps fill the list; the search's groups are scrolled to when it ends.
    QStringList bundles;
    for (const char* name : {"Kite", "Moth", "Wren", "Lark"}) {
        const QString app = QString::fromLatin1(name);
        const QString id = QStringLiteral("org.birds.") + app;
        bundles << fixture_->makeBundle(app + QStringLiteral(".app"), app, id);
        fixture_->makeFile(QStringLiteral("Library/Preferences/%1.plist").arg(id), 20);
        fixture_->makeFile(QStringLiteral("Library/Caches/%1/x").arg(id), 20);
        fixture_->makeFile(QStringLiteral("Library/Application Support/%1/x").arg(id), 20);
    }
    makeWindow();
    window_->resize(720, 420);
    window_->openApps(bundles);
    QTRY_VERIFY_WITH_TIMEOUT(model().rowCount() >= 12, kJobWait);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->busy(), kJobWait);
    auto* list = window_->findChild<QListView*>(QStringLiteral("hitsList"));
    QCOMPARE(list->indexAt(QPoint(4, 4)).row(), 0);
    findOrphans();
    int first = -1;
    for (int row = 0; row < shown()->rowCount() && first < 0; ++row) {
        if (shown()->index(row, 0).data(HitsModel::AppNameRole).toString() ==
            QStringLiteral("Bar")) {
            first = row;
        }
    }
    QVERIFY(first > 0);
    QVERIFY(shown()->index(first, 0).data(GroupedRows::IsHeaderRole).toBool());
    // At the top, or as near as the list's end lets it come.
    const QModelIndex header = list->model()->index(first, 0);
    QTRY_VERIFY(list->viewport()->rect().contains(list->visualRect(header).topLeft()));
    QVERIFY(list->indexAt(QPoint(4, 4)).row() > 0);
    QVERIFY(list->indexAt(QPoint(4, 4)).row() == first ||
            list->verticalScrollBar()->value() == list->verticalScrollBar()->maximum());
    QCOMPARE(headingText(), QStringLiteral("Leftovers of 2 removed apps"));
}

void OrphanViewTest::removedAppIsOffered_data()
{
    QTest::addColumn<bool>("toTrash");
    QTest::addColumn<bool>("trashRefused");
    QTest::addColumn<bool>("show");
    QTest::addColumn<QString>("where");
    const QString top = QStringLiteral("Kite.app");
    QTest::newRow("moved to the Trash, shown") << true << false << true << top;
    QTest::newRow("moved to the Trash, not now") << true << false << false << top;
    QTest::newRow("from a vendor's folder") << true << false << true
                                            << QStringLiteral("Birds/Kite.app");
    // The watcher needs no Full Disk Access: the app is found by the identity kept of it.
    QTest::newRow("in a Trash Velkin may not list") << true << true << true << top;
    QTest::newRow("deleted") << false << false << true << top;
}

void OrphanViewTest::removedAppIsOffered()
{
    QFETCH(bool, toTrash);
    QFETCH(bool, trashRefused);
    QFETCH(bool, show);
    QFETCH(QString, where);
    namespace seam = velkin::sysfs::testing;
    struct Reset {
        ~Reset() { seam::reset(); }
    } reset;
    auto graces = std::make_shared<std::vector<std::function<void()>>>();
    const QString kite = makeKiteWatched(graces, where);
    QVERIFY(!kite.isEmpty());
    const QString trash = fixture_->home() + QStringLiteral("/.Trash");
    QVERIFY(QDir().mkpath(trash));
    if (toTrash) {
        QVERIFY(QDir().rename(kite, trash + QStringLiteral("/Kite.app")));
    } else {
        QVERIFY(QDir(kite).removeRecursively());
    }
    if (trashRefused) {
        seam::injectFault(seam::Call::OpenDirAt, EPERM, seam::kAlways, trash.toStdString());
    }
    // Nothing is looked for, nor offered, before the grace is over (the window's own watch on
    // its rows is the one worker out).
    QTRY_COMPARE_WITH_TIMEOUT(graces->size(), size_t{1}, kJobWait);
    QTRY_COMPARE(Worker::running(), 1);
    QCOMPARE(offerText(), QString());
    (*graces)[0]();
    QTRY_VERIFY_WITH_TIMEOUT(!offerText().isEmpty(), kJobWait);
    const bool seen = toTrash && !trashRefused;
    // The trashed scan finds its preferences and caches; the orphan scan the same two.
    QCOMPARE(offerText(), (seen ? QStringLiteral("Kite was moved to the Trash.")
                                : QStringLiteral("Kite was removed.")) +
                              QStringLiteral(" Remove what it left? 2 items, 120 B"));
    QCOMPARE(model().rowCount(), 0);
    QCOMPARE(closeDialogs(window_.get()), QList<Shown>{});  // no dialog, modal or not
    button(show ? "trashOfferShowButton" : "trashOfferNotNowButton")->click();
    QCOMPARE(offerText(), QString());
    if (!show) {
        QCOMPARE(model().rowCount(), 0);
        return;
    }
    const QStringList listed = layout();
    QCOMPARE(listed.first(), QStringLiteral("# Kite"));
    QStringList rows = listed.mid(1);
    rows.sort();
    QCOMPARE(rows, (QStringList{QStringLiteral("~/Library/Caches/org.kite.Kite [x]"),
                                QStringLiteral("~/Library/Preferences/org.kite.Kite.plist ") +
                                    (seen ? QStringLiteral("[x]") : QStringLiteral("[ ]"))}));
    QCOMPARE(headingText(), QStringLiteral("Leftovers of 1 removed app"));
}

void OrphanViewTest::updateOffersNothing_data()
{
    QTest::addColumn<QString>("newName");
    QTest::newRow("new copy in its place") << QStringLiteral("Kite.app");
    QTest::newRow("new copy beside it") << QStringLiteral("Kite 2.app");
}

void OrphanViewTest::updateOffersNothing()
{
    // An update moves the old copy to the Trash and puts the new one in: nothing is offered.
    QFETCH(QString, newName);
    auto graces = std::make_shared<std::vector<std::function<void()>>>();
    const QString kite = makeKiteWatched(graces);
    QVERIFY(!kite.isEmpty());
    const QString trash = fixture_->home() + QStringLiteral("/.Trash");
    QVERIFY(QDir().mkpath(trash));
    QVERIFY(QDir().rename(kite, trash + QStringLiteral("/Kite.app")));
    QTRY_COMPARE_WITH_TIMEOUT(graces->size(), size_t{1}, kJobWait);
    QTRY_COMPARE(Worker::running(), 1);  // the index's worker is done
    fixture_->makeBundle(newName, QStringLiteral("Kite"), QStringLiteral("org.kite.Kite"));
    (*graces)[0]();
    // Decided when the grace ends: no scan starts (the window's own watch on its rows is the
    // one worker out), nothing shows.
    QCOMPARE(Worker::running(), 1);
    QCOMPARE(offerText(), QString());
    QCOMPARE(model().rowCount(), 0);
}

void OrphanViewTest::trashPrivacyRefusesIsNoticedAndProgressCounts()
{
    // Kite is in the Trash. While the Library is looked through, the progress counts what the
    // Trash gave; a Trash that may not be listed is said where its apps would be.
    namespace seam = velkin::sysfs::testing;
    struct Reset {
        ~Reset() { seam::reset(); }
    } reset;
    const QString trash = kiteInTheTrash();
    QVERIFY(!trash.isEmpty());
    for (const bool refused : {false, true}) {
        auto gate = std::make_shared<Gate>();
        Backend backend;
        backend.orphanScan = [gate](const ScanRoots& roots, const ScanControl& control)
            -> std::expected<std::vector<OrphanFind>, Error> {
            if (control.progress) {
                control.progress(ScanProgress{1, 1000});
            }
            if (!gate->wait(control.stop)) {
                return std::unexpected(velkin::errCancelled);
            }
            return scanLater(roots, control);
        };
        makeWindow(std::move(backend));
        const auto* notice = window_->findChild<QLabel*>(QStringLiteral("privacyNotice"));
        if (refused) {
            seam::injectFault(seam::Call::OpenDirAt, EPERM, seam::kAlways, trash.toStdString());
        }
        button("findOrphansButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(gate->arrived(), 1, kJobWait);
        QTRY_COMPARE(progressText(),
                     refused ? QStringLiteral("Looking for leftovers of deleted apps: 1 item, 1000 B")
                             : QStringLiteral("Looking for leftovers of deleted apps: 3 items, "
                                              "1.1 KB"));
        gate->open();
        QTRY_VERIFY_WITH_TIMEOUT(!window_->busy(), kJobWait);
        // Refused, Kite's data is still found, by the orphan scan, but not its bundle.
        QCOMPARE(model().findApp((trash + QStringLiteral("/Kite.app")).toStdString()) >= 0,
                 !refused);
        QCOMPARE(notice->isVisible(), refused);
        if (refused) {
            QCOMPARE(notice->text(), QString::fromLatin1(velkin::app::kTrashRefusedNotice));
        }
        window_.reset();
        QTRY_COMPARE_WITH_TIMEOUT(Worker::running(), 0, kJobWait);
    }
}

void OrphanViewTest::foldersRefusedToTheTrashedScanAreNoticed()
{
    // Only the scan of the app in the Trash meets the refused folder: it is said all the same.
    namespace seam = velkin::sysfs::testing;
    struct Reset {
        ~Reset() { seam::reset(); }
    } reset;
    const QString trash = kiteInTheTrash();
    QVERIFY(!trash.isEmpty());
    Backend backend;
    backend.orphanScan = [](const ScanRoots&, const ScanControl&)
        -> std::expected<std::vector<OrphanFind>, Error> { return std::vector<OrphanFind>{}; };
    makeWindow(std::move(backend));
    seam::injectFault(seam::Call::OpenDirAt, EPERM, seam::kAlways,
                      lib(QStringLiteral("Preferences")).toStdString());
    findOrphans();
    const auto* notice = window_->findChild<QLabel*>(QStringLiteral("privacyNotice"));
    QVERIFY(notice->isVisible());
    QVERIFY2(notice->text().startsWith(QStringLiteral("Velkin could not read ")),
             qPrintable(notice->text()));
    const QStringList listed = layout();
    QCOMPARE(listed.first(), QStringLiteral("# Kite"));
    // What it has beside a folder it could not look in starts unticked, as for a drop.
    QVERIFY(listed.contains(QStringLiteral("~/Library/Caches/org.kite.Kite [ ]")));
    QVERIFY(std::none_of(listed.begin(), listed.end(), [](const QString& row) {
        return row.startsWith(QStringLiteral("~/Library/Preferences/"));
    }));
}
