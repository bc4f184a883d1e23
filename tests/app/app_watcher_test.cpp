// The watcher of the folders of apps: vendors' folders that come and go while it runs, and
// folders that turn into links. Every wait is for an event of the folders; the grace ends when
// the test says.
#include <QDir>
#include <QFile>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/jobs/worker.h"
#include "app/ui/app_watcher.h"
#include "core/fs/sysfs.h"
#include "fixture.h"

using velkin::app::AppWatcher;
using velkin::app::WatchedApp;
using velkin::app::Worker;
using velkin::testing::FixtureHome;

namespace {

constexpr int kWait = 20000;

// A bundle made complete in `folder` before anything watched sees it, as a copy to a temporary
// name and a rename would.
QString makeApp(const QString& folder, const QString& name, const QString& id)
{
    const QString bundle = folder + QLatin1Char('/') + name + QStringLiteral(".app");
    QDir().mkpath(bundle + QStringLiteral("/Contents"));
    QFile file(bundle + QStringLiteral("/Contents/Info.plist"));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<plist version=\"1.0\"><dict>\n"
                                  "<key>CFBundleName</key><string>%1</string>\n"
                                  "<key>CFBundleIdentifier</key><string>%2</string>\n"
                                  "</dict></plist>\n")
                       .arg(name, id)
                       .toUtf8());
    }
    return bundle;
}

}  // namespace

class AppWatcherTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void vendorFolderComesAndGoes();
    void folderTurnedLinkIsNotFollowed_data();
    void folderTurnedLinkIsNotFollowed();
    void newVendorFoldersAreBounded();
    void unrelatedChangesReadNoApp();

private:
    void start()
    {
        watcher_ = std::make_unique<AppWatcher>(
            std::vector<std::string>{apps_.toStdString()},
            [this](std::function<void()> done) { graces_.push_back(std::move(done)); },
            [this](const WatchedApp& app) { gone_.push_back(QString::fromStdString(app.name)); });
        QVERIFY(QTest::qWaitFor([this] { return watcher_->indexed(); }, kWait));
    }
    bool knows(const QString& name) const
    {
        const auto apps = watcher_->apps();
        return std::ranges::any_of(apps, [&](const WatchedApp& a) {
            return QString::fromStdString(a.name) == name;
        });
    }
    bool watches(const QString& folder) const
    {
        return std::ranges::find(watcher_->folders(), folder.toStdString()) !=
               watcher_->folders().end();
    }
    // Staged outside the watched folders, then renamed in.
    void installApp(const QString& where, const QString& name, const QString& id)
    {
        const QString staged = makeApp(staging_, name, id);
        QVERIFY(QDir().rename(staged, where + QLatin1Char('/') + name + QStringLiteral(".app")));
    }
    // Events of one folder arrive in order: once this is known, what came before was heard.
    void settle(const QString& name)
    {
        installApp(apps_, name, QStringLiteral("org.sentinel.") + name);
        QTRY_VERIFY_WITH_TIMEOUT(knows(name), kWait);
    }

    std::unique_ptr<FixtureHome> fixture_;
    QString apps_;
    QString staging_;
    QString outside_;
    std::vector<std::function<void()>> graces_;
    QStringList gone_;
    std::unique_ptr<AppWatcher> watcher_;
};

void AppWatcherTest::init()
{
    fixture_ = std::make_unique<FixtureHome>();
    QVERIFY(fixture_->isValid());
    apps_ = fixture_->apps();
    const QString root = QFileInfo(apps_).absolutePath();
    staging_ = root + QStringLiteral("/staging");
    outside_ = root + QStringLiteral("/outside");
    QVERIFY(QDir().mkpath(apps_) && QDir().mkpath(staging_) && QDir().mkpath(outside_));
    graces_.clear();
    gone_.clear();
}

void AppWatcherTest::cleanup()
{
    watcher_.reset();
    QTRY_COMPARE_WITH_TIMEOUT(Worker::running(), 0, kWait);
    fixture_.reset();
}

void AppWatcherTest::vendorFolderComesAndGoes()
{
    start();
    const QString vendor = apps_ + QStringLiteral("/NewVendor");
    // A vendor's folder moved in with its app inside, then a second app put into it.
    makeApp(staging_ + QStringLiteral("/NewVendor"), QStringLiteral("Tool"),
            QStringLiteral("com.newvendor.Tool"));
    QVERIFY(QDir().rename(staging_ + QStringLiteral("/NewVendor"), vendor));
    QTRY_VERIFY_WITH_TIMEOUT(knows(QStringLiteral("Tool")), kWait);
    QVERIFY(watches(vendor));
    installApp(vendor, QStringLiteral("Other"), QStringLiteral("com.newvendor.Other"));
    QTRY_VERIFY_WITH_TIMEOUT(knows(QStringLiteral("Other")), kWait);

    // One app out of it: missed after its grace.
    QVERIFY(QDir().rename(vendor + QStringLiteral("/Tool.app"),
                          outside_ + QStringLiteral("/Tool.app")));
    QTRY_COMPARE_WITH_TIMEOUT(graces_.size(), size_t{1}, kWait);
    graces_[0]();
    QCOMPARE(gone_, QStringList{QStringLiteral("Tool")});

    // The whole folder out: its last app missed, its watch dropped.
    QVERIFY(QDir(vendor).removeRecursively());
    QTRY_COMPARE_WITH_TIMEOUT(graces_.size(), size_t{2}, kWait);
    settle(QStringLiteral("Sentinel"));
    QVERIFY(!watches(vendor));
    graces_[1]();
    QCOMPARE(gone_, (QStringList{QStringLiteral("Tool"), QStringLiteral("Other")}));
    QCOMPARE(graces_.size(), size_t{2});
}

void AppWatcherTest::folderTurnedLinkIsNotFollowed_data()
{
    QTest::addColumn<bool>("replaced");
    QTest::newRow("a vendor's folder replaced by a link") << true;
    QTest::newRow("a link made later") << false;
}

void AppWatcherTest::folderTurnedLinkIsNotFollowed()
{
    QFETCH(bool, replaced);
    const QString birds = apps_ + QStringLiteral("/Birds");
    makeApp(outside_ + QStringLiteral("/Elsewhere"), QStringLiteral("Stranger"),
            QStringLiteral("org.stranger.Stranger"));
    if (replaced) {
        makeApp(birds, QStringLiteral("Kite"), QStringLiteral("org.kite.Kite"));
    }
    start();
    QCOMPARE(watches(birds), replaced);
    if (replaced) {
        QVERIFY(knows(QStringLiteral("Kite")));
        QVERIFY(QDir().rename(birds, outside_ + QStringLiteral("/Birds")));
    }
    QVERIFY(QFile::link(outside_ + QStringLiteral("/Elsewhere"), birds));
    settle(QStringLiteral("Sentinel"));
    // Another change inside the folder it led to is not heard either.
    installApp(outside_ + QStringLiteral("/Elsewhere"), QStringLiteral("Late"),
               QStringLiteral("org.late.Late"));
    settle(QStringLiteral("Sentinel2"));
    QVERIFY(!knows(QStringLiteral("Stranger")));
    QVERIFY(!knows(QStringLiteral("Late")));
    QVERIFY(!watches(birds));
    // Kite left the folders of apps for a folder outside them: missed as any app gone.
    QCOMPARE(graces_.size(), static_cast<size_t>(replaced ? 1 : 0));
    if (replaced) {
        graces_[0]();
        QCOMPARE(gone_, QStringList{QStringLiteral("Kite")});
    }
}

void AppWatcherTest::newVendorFoldersAreBounded()
{
    // 63 at the start; of three more, one is watched: 64 in all.
    for (int i = 0; i < 63; ++i) {
        QVERIFY(QDir().mkpath(apps_ + QStringLiteral("/V%1").arg(i, 2, 10, QLatin1Char('0'))));
    }
    start();
    QCOMPARE(watcher_->folders().size(), size_t{1 + 63});
    for (const char* name : {"W1", "W2", "W3"}) {
        QVERIFY(QDir().mkpath(staging_ + QLatin1Char('/') + QLatin1String(name)));
        QVERIFY(QDir().rename(staging_ + QLatin1Char('/') + QLatin1String(name),
                              apps_ + QLatin1Char('/') + QLatin1String(name)));
    }
    settle(QStringLiteral("Sentinel"));
    QCOMPARE(watcher_->folders().size(), size_t{1 + 64});
    QVERIFY(watches(apps_ + QStringLiteral("/W1")));
    // One goes: another takes its place.
    QVERIFY(QDir(apps_ + QStringLiteral("/V00")).removeRecursively());
    settle(QStringLiteral("Sentinel2"));
    QCOMPARE(watcher_->folders().size(), size_t{1 + 64});
    QVERIFY(!watches(apps_ + QStringLiteral("/V00")));
    QVERIFY(watches(apps_ + QStringLiteral("/W2")));
}

void AppWatcherTest::unrelatedChangesReadNoApp()
{
    // Finder's .DS_Store, a bundle's times touched, a file in a vendor's folder: no app comes
    // or goes, so no app known is read again and none is missed.
    namespace seam = velkin::sysfs::testing;
    struct Reset {
        ~Reset() { seam::reset(); }
    } reset;
    const QString kite = makeApp(apps_, QStringLiteral("Kite"), QStringLiteral("org.kite.Kite"));
    const QString owl = makeApp(apps_ + QStringLiteral("/Birds"), QStringLiteral("Owl"),
                                QStringLiteral("org.owl.Owl"));
    start();
    QVERIFY(knows(QStringLiteral("Kite")) && knows(QStringLiteral("Owl")));
    seam::reset();
    for (const QString& file : {apps_ + QStringLiteral("/.DS_Store"),
                                apps_ + QStringLiteral("/Birds/notes.txt")}) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("x") == 1);
    }
    QVERIFY(QFile::setPermissions(kite, QFile::permissions(kite) | QFileDevice::WriteGroup));
    settle(QStringLiteral("Sentinel"));
    QCOMPARE(seam::callCount(seam::Call::Open, kite.toStdString()), 0);
    QCOMPARE(seam::callCount(seam::Call::Open, owl.toStdString()), 0);
    const QString sentinel = apps_ + QStringLiteral("/Sentinel.app");
    QVERIFY(seam::callCount(seam::Call::Open, sentinel.toStdString()) > 0);  // counted at all
    QCOMPARE(graces_.size(), size_t{0});
}

QTEST_GUILESS_MAIN(AppWatcherTest)
#include "app_watcher_test.moc"
