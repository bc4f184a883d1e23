// The window's first page, the installed apps: what it lists of a system made at test time, its
// search, its sorts by clicking the column headers, and the chosen apps scanned as a drop.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QDate>
#include <QLabel>
#include <QLocale>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QTest>
#include <QTreeView>
#include <memory>

#include "app/apps/apps_model.h"
#include "app/apps/apps_view.h"
#include "app/results/hits_model.h"
#include "app/ui/main_window.h"
#include "fixture.h"
#include "window_driver.h"

using velkin::app::AppsModel;
using velkin::app::AppsView;
using velkin::app::Backend;
using velkin::app::HitsModel;
using velkin::app::MainWindow;
using velkin::testing::closeDialogs;
using velkin::testing::FixtureHome;

namespace {

// In milliseconds. It is an upper bound: the waits that use it end as soon as their condition
// holds.
constexpr int kJobWait = 20000;

}  // namespace

// Qt Test calls init() before and cleanup() after each test slot, so every test starts with a new
// home folder and a new window whose apps are already listed. No test depends on what another one
// chose, sorted or removed.
class AppsViewTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listsTheInstalledAppsButNotTheSystems();
    void searchesByNameOrIdentifier();
    void sortsByClickingTheColumnHeaders();
    void showLeftoversScansTheChosenAppsAsADrop();

private:
    void makeWindow();
    // Goes through window_, so it and tree() can be used only between makeWindow() and cleanup().
    AppsView* apps() { return window_->appsView(); }
    QTreeView* tree() { return apps()->view(); }
    // The shown rows' names, top to bottom.
    QStringList shownNames()
    {
        QStringList out;
        // The tree's own model is the sorted and filtered one, so the names come in the order and
        // number the user sees. The text is the displayed one, with the mark of a running app
        // included.
        const QAbstractItemModel* m = tree()->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            out.append(m->index(r, AppsModel::Name).data().toString());
        }
        return out;
    }
    void clickHeader(int section)
    {
        QHeaderView* header = tree()->header();
        // The section's left edge plus half its width: an edge at 300 and a width of 120 give 360.
        // The middle keeps clear of the borders between sections, where a press would start a
        // resize instead of a sort.
        const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }
    // Makes a small app at `rel`, counted from the folder above the home, and returns its path.
    // The path is a null string if Info.plist can't be opened.
    QString bundle(const QString& rel, const QString& name, const QString& id, qint64 bytes)
    {
        const QString path = fixture_->home() + QStringLiteral("/../") + rel;
        QDir().mkpath(path + QStringLiteral("/Contents/MacOS"));
        QFile info(path + QStringLiteral("/Contents/Info.plist"));
        if (!info.open(QIODevice::WriteOnly)) {
            return {};
        }
        // The version is made from the size, so it differs between the apps: 300000 bytes give
        // 1.300 and 10000 give 1.10.
        info.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
                                  "version=\"1.0\"><dict><key>CFBundleName</key><string>%1</string>"
                                  "<key>CFBundleIdentifier</key><string>%2</string>"
                                  "<key>CFBundleShortVersionString</key><string>1.%3</string>"
                                  "</dict></plist>\n")
                       .arg(name, id)
                       .arg(bytes / 1000)
                       .toUtf8());
        // Filled with real bytes, not just stretched to a length, so the file holds as much data
        // as its size says.
        QFile exe(path + QStringLiteral("/Contents/MacOS/") + name);
        if (exe.open(QIODevice::WriteOnly)) {
            exe.write(QByteArray(static_cast<int>(bytes), 'x'));
        }
        // Cleaned of the "home/.." it was built with, because the tests compare it as text with
        // the paths the window reports.
        return QDir::cleanPath(path);
    }
    // The app's preferences, last changed `daysAgo` days ago.
    void prefs(const QString& id, int daysAgo)
    {
        const QString path = fixture_->makeFile(QStringLiteral("Library/Preferences/%1.plist").arg(id));
        const time_t when = ::time(nullptr) - daysAgo * 86400;
        const timespec times[2] = {{when, 0}, {when, 0}};
        // QCOMPARE returns from this helper only. After a failure init() still goes on to its next
        // step, though the failure is recorded.
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }

    // Declared before window_, so that it is destroyed after it, the order cleanup() follows too.
    std::unique_ptr<FixtureHome> fixture_;
    std::unique_ptr<MainWindow> window_;
    QString alpha_, beta_, gamma_;
};

void AppsViewTest::init()
{
    fixture_ = std::make_unique<FixtureHome>();
    QVERIFY(fixture_->isValid());
    // Three apps of different sizes, one three folders down, one in ~/Applications; one of the
    // system's own, linked into Applications, which is not listed.
    alpha_ = bundle(QStringLiteral("Apps/Alpha.app"), QStringLiteral("Alpha"),
                    QStringLiteral("com.test.alpha"), 300000);
    beta_ = bundle(QStringLiteral("Apps/Utilities/Vendor/Beta.app"), QStringLiteral("Beta"),
                   QStringLiteral("com.test.beta"), 100000);
    // Found through "~/Applications" in makeWindow(), while Alpha and Beta are found through the
    // fixture's own applications folder.
    gamma_ = bundle(QStringLiteral("home/Applications/Gamma.app"), QStringLiteral("Gamma"),
                    QStringLiteral("org.zeta.gamma"), 10000);
    // At 1000 bytes it would also fall below the smallest size that
    // listsTheInstalledAppsButNotTheSystems() accepts.
    const QString system = bundle(QStringLiteral("System/Applications/Sys.app"),
                                  QStringLiteral("Sys"), QStringLiteral("com.apple.sys"), 1000);
    QVERIFY(QFile::link(system, fixture_->apps() + QStringLiteral("/Sys.app")));
    // Beta's preferences are newer than Alpha's and Gamma has none, so the order by date (Beta,
    // Alpha, Gamma) differs from the one by name and by size.
    prefs(QStringLiteral("com.test.alpha"), 30);
    prefs(QStringLiteral("com.test.beta"), 2);
    // Comes last because the window starts to list apps when it is made and shown, and has to find
    // all of the above in place.
    makeWindow();
}

void AppsViewTest::cleanup()
{
    // The window goes first, as its roots point into the fixture's folders.
    window_.reset();
    fixture_.reset();
}

void AppsViewTest::makeWindow()
{
    Backend backend;
    backend.roots = fixture_->scanRoots();
    backend.roots.applications = {fixture_->apps().toStdString(), "~/Applications"};
    backend.roots.systemRoot = QDir::cleanPath(fixture_->home() + QStringLiteral("/..")).toStdString();
    // Copied after the roots are filled in, so that both hold the same folders.
    backend.orphanRoots = backend.roots;
    backend.checks.protectedReason = [](const std::string&) { return std::string(); };
    // A copy for the lambda to keep, so that the check holds its own string and not a pointer to
    // this test object.
    const std::string beta = beta_.toStdString();
    backend.checks.running = [beta](const std::string& path) { return path == beta; };
    window_ = std::make_unique<MainWindow>(std::move(backend));
    window_->resize(900, 700);
    window_->show();
    // The apps are the first page.
    QCOMPARE(window_->findChild<QStackedWidget*>(QStringLiteral("center"))->currentWidget(),
             static_cast<QWidget*>(apps()));
    // The listing runs on after show(). Waiting here lets each test read the rows straight away.
    QTRY_VERIFY_WITH_TIMEOUT(!apps()->listing(), kJobWait);
}

void AppsViewTest::listsTheInstalledAppsButNotTheSystems()
{
    // The whole list is compared, so a row for Sys would fail it as surely as a missing app.
    // Beta's mark comes from the running check set in makeWindow().
    QCOMPARE(shownNames(), (QStringList{QStringLiteral("Alpha"),
                                        QStringLiteral("Beta \u2014 Running"),
                                        QStringLiteral("Gamma")}));
    // The model behind the sorting. Its rows may stand in another order than those shown, so this
    // loop checks only what holds for every app.
    const AppsModel* m = apps()->model();
    QCOMPARE(m->unsized(), 0);
    for (int r = 0; r < m->rowCount(); ++r) {
        // 10000 bytes is Gamma's executable alone, the smallest of the three; Info.plist comes on
        // top.
        QVERIFY2(m->row(r).bytes >= 10000,
                 m->row(r).app.name.c_str());
        // None of these bundles has an App Store receipt, a Homebrew record or an installer's
        // receipt to tell where it came from.
        QCOMPARE(m->index(r, AppsModel::Source).data().toString(), QStringLiteral("Other"));
    }
    // Last opened, by the preferences here, said as such; nothing for an app without them.
    const QSortFilterProxyModel* p = apps()->proxy();
    QCOMPARE(p->headerData(AppsModel::LastOpenedColumn, Qt::Horizontal).toString(),
             QStringLiteral("Preferences Changed"));
    const QDate monthAgo = QDate::currentDate().addDays(-30);
    // Row 0 of the proxy is Alpha, dated 30 days back by init(). The expected text is made with
    // the current locale, so the test is not tied to one date format.
    QCOMPARE(p->index(0, AppsModel::LastOpenedColumn).data().toString(),
             QLocale().toString(monthAgo, QLocale::ShortFormat));
    // Row 2 is Gamma, the app without preferences.
    QCOMPARE(p->index(2, AppsModel::LastOpenedColumn).data().toString(), QStringLiteral("\u2014"));
    QCOMPARE(window_->findChild<QLabel*>(QStringLiteral("appsCount"))->text(),
             QStringLiteral("3 apps"));
    // The drop prompt stays in view above the apps.
    QVERIFY(window_->findChild<QLabel*>(QStringLiteral("dropLabel"))->isVisible());
}

void AppsViewTest::searchesByNameOrIdentifier()
{
    QLineEdit* search = apps()->searchField();
    // The cases run in order on one field, each replacing the text before it. The last one empties
    // the field and has to bring all three apps back.
    const struct {
        QString typed;
        QStringList shown;
    } cases[] = {
        {QStringLiteral("gam"), {QStringLiteral("Gamma")}},
        {QStringLiteral("ZETA"), {QStringLiteral("Gamma")}},           // its identifier
        {QStringLiteral("com.test"), {QStringLiteral("Alpha"), QStringLiteral("Beta \u2014 Running")}},
        {QStringLiteral("nothing"), {}},
        {QString(), {QStringLiteral("Alpha"), QStringLiteral("Beta \u2014 Running"),
                     QStringLiteral("Gamma")}},
    };
    for (const auto& c : cases) {
        search->setText(c.typed);
        // Compared with no wait in between: the filter has to act as the text changes.
        QCOMPARE(shownNames(), c.shown);
    }
    search->setText(QStringLiteral("alp"));
    QCOMPARE(window_->findChild<QLabel*>(QStringLiteral("appsCount"))->text(),
             QStringLiteral("1 of 3 apps shown"));
    // Cmd+F finds the field; Esc empties it; Return with one app left shows its leftovers.
    tree()->setFocus();
    QVERIFY(tree()->hasFocus());
    // Sent to the list, not to the field, so it is the window's shortcut that has to move the
    // focus. QKeySequence::Find stands for the platform's own keys, Ctrl+F here.
    QTest::keySequence(tree(), QKeySequence::Find);
    QVERIFY(search->hasFocus());
    QTest::keyClick(search, Qt::Key_Escape);
    QCOMPARE(search->text(), QString());
    QCOMPARE(shownNames().size(), 3);
    search->setText(QStringLiteral("alp"));
    QTest::keyClick(search, Qt::Key_Return);
    // Checked at once after the key. Without it the wait below could pass before any scan had
    // begun.
    QVERIFY(window_->busy());
    QTRY_VERIFY_WITH_TIMEOUT(!window_->busy(), kJobWait);
    // findApp() gives a negative number for an app that is not among the results.
    QVERIFY(window_->findChild<HitsModel*>()->findApp(alpha_.toStdString()) >= 0);
}

void AppsViewTest::sortsByClickingTheColumnHeaders()
{
    const QString b = QStringLiteral("Beta \u2014 Running");
    const QString a = QStringLiteral("Alpha"), g = QStringLiteral("Gamma");
    // The clicks build on each other: a first click on a column sorts it its own way, a second one
    // reverses that. Sizes of 300000, 100000 and 10000 give Alpha, Beta, Gamma and then the
    // reverse. Reversing the dates puts Gamma, which has none, first.
    const struct {
        int section;
        QStringList order;
    } clicks[] = {
        {AppsModel::Size, {a, b, g}},              // largest first
        {AppsModel::Size, {g, b, a}},              // again: smallest first
        {AppsModel::LastOpenedColumn, {b, a, g}},  // most recent first, never opened last
        {AppsModel::LastOpenedColumn, {g, a, b}},
        {AppsModel::Name, {a, b, g}},
    };
    for (const auto& c : clicks) {
        clickHeader(c.section);
        QCOMPARE(shownNames(), c.order);
    }
    // Cmd+A in the list chooses every app shown, in the order shown.
    tree()->setFocus();
    QVERIFY(tree()->hasFocus());
    QTest::keySequence(tree(), QKeySequence::SelectAll);
    // The order expected is that of the last click above, by name.
    QCOMPARE(apps()->chosenPaths(), (QStringList{alpha_, beta_, gamma_}));
}

void AppsViewTest::showLeftoversScansTheChosenAppsAsADrop()
{
    const QString alphaPrefs = fixture_->home() + QStringLiteral("/Library/Preferences/com.test.alpha.plist");
    QPushButton* show = window_->findChild<QPushButton*>(QStringLiteral("showLeftoversButton"));
    QVERIFY(!show->isEnabled());  // nothing chosen
    // Alpha, then Gamma with Cmd (Ctrl here), as Finder chooses several.
    const auto rowPoint = [this](int row) {
        // visualRect() counts from the viewport's corner, which is why the clicks below go to the
        // viewport and not to the tree.
        return tree()->visualRect(tree()->model()->index(row, AppsModel::Version)).center();
    };
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, rowPoint(0));
    // A plain click replaces the choice and one with Ctrl adds to it. Beta, in row 1 between the
    // two, stays out and shows later that only chosen apps are scanned.
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, Qt::ControlModifier, rowPoint(2));
    QCOMPARE(apps()->chosenPaths(), (QStringList{alpha_, gamma_}));
    QVERIFY(show->isEnabled());
    tree()->setFocus();
    QVERIFY(tree()->hasFocus());
    QTest::keyClick(tree(), Qt::Key_Return);
    QVERIFY(window_->busy());
    QTRY_VERIFY_WITH_TIMEOUT(!window_->busy(), kJobWait);

    // The reference is used again further down, after the pages have been switched, so it relies
    // on the window keeping this one model.
    const HitsModel& hits = *window_->findChild<HitsModel*>();
    QVERIFY(hits.findApp(alpha_.toStdString()) >= 0);
    QVERIFY(hits.findApp(gamma_.toStdString()) >= 0);
    QVERIFY(hits.findApp(beta_.toStdString()) < 0);
    QStringList found;
    for (const velkin::Hit& h : hits.hits()) {
        found.append(QString::fromStdString(h.Path));
    }
    // On failure the message lists every path found. Alpha's preferences show that leftovers were
    // looked for, not just the bundles listed.
    QVERIFY2(found.contains(alpha_) && found.contains(gamma_) && found.contains(alphaPrefs),
             qPrintable(found.join(QLatin1Char('\n'))));
    QVERIFY(!found.contains(beta_));
    auto* center = window_->findChild<QStackedWidget*>(QStringLiteral("center"));
    QCOMPARE(center->currentWidget()->objectName(), QStringLiteral("hitsList"));
    QVERIFY(window_->findChild<QPushButton*>(QStringLiteral("moveButton"))->isVisible());

    // Back to the apps, and to the results again, from the compact header that stands in for
    // the big one while results are listed.
    QVERIFY(!window_->findChild<QPushButton*>(QStringLiteral("appsButton"))->isVisible());
    auto* toggle = window_->findChild<QToolButton*>(QStringLiteral("compactAppsButton"));
    QVERIFY(toggle != nullptr && toggle->isVisible());
    QCOMPARE(toggle->text(), QStringLiteral("Installed Apps"));
    // One button serves both ways: its text names the page that the next click leads to.
    toggle->click();
    QCOMPARE(center->currentWidget(), static_cast<QWidget*>(apps()));
    QCOMPARE(toggle->text(), QStringLiteral("Back to Results"));
    QVERIFY(toggle->isVisible());
    // Polled, because the field may be hidden a moment after the page has changed.
    QTRY_VERIFY(!window_->findChild<QLineEdit*>(QStringLiteral("filterField"))->isVisible());
    // Nothing acts on results out of sight, by button or by key.
    QVERIFY(!window_->findChild<QPushButton*>(QStringLiteral("moveButton"))->isVisible());
    tree()->setFocus();
    QVERIFY(tree()->hasFocus());
    QTest::keyClick(tree(), Qt::Key_Backspace, Qt::ControlModifier);
    // With the results out of sight, Ctrl+Backspace must not open the sheet for moving them.
    QVERIFY(window_->moveSheet() == nullptr);
    QTest::keyClick(tree(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    // Ctrl+Shift+A must not have reached the hidden results either: their ticks are still there.
    QVERIFY(hits.totals().ticked > 0);
    toggle->click();
    QCOMPARE(center->currentWidget()->objectName(), QStringLiteral("hitsList"));
    // Once the results are back in view, moving them is possible again.
    QVERIFY(window_->findChild<QAction*>(QStringLiteral("moveAction"))->isEnabled());

    // An app gone meanwhile (moved to the Trash, say) is gone from the apps when they show again.
    QVERIFY(QDir(gamma_).removeRecursively());
    toggle->click();
    // Showing the apps again starts that listing, and the old rows may stand until it ends.
    QTRY_VERIFY_WITH_TIMEOUT(!apps()->listing(), kJobWait);
    QCOMPARE(shownNames(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta \u2014 Running")}));
    // No dialog came up at any point in this test.
    QCOMPARE(closeDialogs(window_.get()), QList<velkin::testing::Shown>{});
}

// The class is declared in a .cpp file, so the code moc makes for it is included below.
QTEST_MAIN(AppsViewTest)
#include "apps_view_test.moc"
