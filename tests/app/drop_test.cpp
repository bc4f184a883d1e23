// A drop on the window and velkin-scan given the same bundles list the same finds: both go
// through the core's drop.

#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QtTest>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/jobs/worker.h"
#include "app/results/hits_model.h"
#include "app/ui/main_window.h"
#include "common/run_tool.h"
#include "core/scan/protected_apps.h"
#include "fixture.h"
#include "window_driver.h"

using velkin::Hit;
using velkin::app::Backend;
using velkin::app::HitsModel;
using velkin::app::MainWindow;
using velkin::app::Worker;
using velkin::testing::FixtureHome;

namespace {

// In milliseconds, for the scan and for the workers' end alike.
constexpr int kJobWait = 20000;

// A find as both list it: path, kind, scope, tick and reason, in the words velkin-scan writes.
QString row(const std::string& path, const std::string& kind, const std::string& scope,
            bool selected, const std::string& reason)
{
    // Joined into one line of text, so that a mismatch can be read as it stands: "/r/Pad.app | App
    // |  | [x] | " is a ticked bundle without scope or reason.
    return QString::fromStdString(path + " | " + kind + " | " + scope + " | " +
                                  (selected ? "[x]" : "[ ]") + " | " + reason);
}

// Turns the window's find into the same words that are read from velkin-scan's JSON, so the two
// lists can be compared line by line.
QString row(const Hit& hit)
{
    return row(hit.Path, std::string(label(hit.Kind)), std::string(label(hit.Scope)),
               hit.Selected, hit.Reason);
}

}  // namespace

class DropTest : public QObject {
    Q_OBJECT

private slots:
    void windowAndVelkinScanListTheSameDrop();
};

void DropTest::windowAndVelkinScanListTheSameDrop()
{
    FixtureHome fixture;
    QVERIFY(fixture.isValid());
    const QString apps = fixture.apps();
    const QString root = QFileInfo(apps).absolutePath();
    const QString pad = fixture.makeBundle(QStringLiteral("Pad.app"), QStringLiteral("Pad"),
                                           QStringLiteral("com.quillmoor.Pad"));
    const QString tern = fixture.makeBundle(QStringLiteral("Tern.app"), QStringLiteral("Tern"),
                                            QStringLiteral("com.quillmoor.Tern"));
    // Pad leaves two finds, by its identifier and by one that extends it; Tern leaves one by its
    // name and one in the system's Library.
    fixture.makeFile(QStringLiteral("Library/Preferences/com.quillmoor.Pad.plist"));
    fixture.makeFile(QStringLiteral("Library/Caches/com.quillmoor.Pad.Backup/x"));
    fixture.makeFile(QStringLiteral("Library/Application Support/Tern/state"));
    fixture.makeRootFile(QStringLiteral("Library/LaunchAgents/com.quillmoor.Tern.plist"));
    // A bundle without Info.plist, named for what it left.
    const QString bare = apps + QStringLiteral("/Bare.app");
    QVERIFY(QDir().mkpath(bare + QStringLiteral("/Contents/MacOS")));
    fixture.makeFile(QStringLiteral("Library/Application Support/Bare/x"));
    // Pad once more, by another way to its folder; Tern through a link.
    const QString appsLink = root + QStringLiteral("/AppsLink");
    QVERIFY(QFile::link(apps, appsLink));
    const QString link = root + QStringLiteral("/Tern Link.app");
    QVERIFY(QFile::link(tern, link));
    // An app on a read-only volume, where macOS keeps its own.
    const QString volume = root + QStringLiteral("/Volume");
    QVERIFY(QDir().mkpath(volume));
    const std::string mountPoint = volume.toStdString();
    // Needs the right to mount. Without it the test stops here as skipped and compares nothing.
    if (::mount("velkin-test", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0) {
        QSKIP("mounting a tmpfs needs root");
    }
    // A shared_ptr runs its deleter even for a null pointer, so the volume is unmounted on every
    // way out, a failed QVERIFY included. Being declared after the fixture, it goes first, before
    // the folder holding the mount point.
    const auto unmount = std::shared_ptr<void>(nullptr, [&mountPoint](void*) {
        ::umount2(mountPoint.c_str(), MNT_DETACH);
    });
    const QString locked = volume + QStringLiteral("/Locked.app");
    // The bundle has to be made while the volume can still be written.
    QVERIFY(QDir().mkpath(locked + QStringLiteral("/Contents")));
    QFile plist(locked + QStringLiteral("/Contents/Info.plist"));
    QVERIFY(plist.open(QIODevice::WriteOnly));
    // Closed before the remount, which the kernel refuses while a file on the volume is open for
    // writing.
    plist.close();
    QCOMPARE(::mount("velkin-test", mountPoint.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr),
             0);

    // The order counts, as the finds are checked by position below. Pad comes twice, by two paths
    // to one folder.
    const QStringList drop = {pad, bare, appsLink + QStringLiteral("/Pad.app"), locked, link};
    const velkin::ScanRoots roots = fixture.scanRoots();

    // velkin-scan, with the window's roots.
    std::vector<std::string> args = {"--json",    "--root",         root.toStdString(),
                                     "--home",    roots.home,       "--library",
                                     roots.systemLibrary, "--applications", apps.toStdString()};
    for (const QString& path : drop) {
        args.push_back(path.toStdString());
    }
    const velkin::testutil::ToolRun run = velkin::testutil::runTool(VELKIN_SCAN_BIN, args);
    QCOMPARE(run.status, 1);  // the protected app
    QStringList told;
    // One JSON object to a line. Each round takes the text up to the next newline and starts again
    // behind it; "a\nb\n" gives a, then b.
    for (size_t at = 0, nl; (nl = run.out.find('\n', at)) != std::string::npos; at = nl + 1) {
        const auto line = nlohmann::json::parse(run.out.substr(at, nl - at));
        told.append(row(line["path"], line["kind"], line["scope"], line["selected"],
                        line["reason"]));
    }
    // Asked of the core directly, so the test does not repeat the wording. The same text is
    // expected from velkin-scan and in the window's dialog.
    const QString refusal = QString::fromStdString(velkin::protectedAppReason(locked.toStdString()));
    QVERIFY(!refusal.isEmpty());
    // The whole error output is compared: one refusal and nothing more.
    QCOMPARE(QString::fromStdString(run.err),
             QStringLiteral("velkin-scan: %1: %2\n").arg(locked, refusal));

    // The window, with the same roots and the machine's own check of protected apps.
    Backend backend;
    backend.roots = roots;
    backend.roots.systemRoot = root.toStdString();
    backend.roots.applications = {apps.toStdString()};
    backend.checks.protectedReason = velkin::protectedAppReason;
    // Nothing counts as running, so the result does not depend on the machine's processes.
    backend.checks.running = [](const std::string&) { return false; };
    auto window = std::make_unique<MainWindow>(std::move(backend));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(velkin::testing::dropUrls(window.get(), velkin::testing::fileUrls(drop)));
    QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), kJobWait);
    QStringList listed;
    for (const Hit& hit : window->findChild<HitsModel*>()->hits()) {
        listed.append(row(hit));
    }
    const auto shown = velkin::testing::closeDialogs(window.get());
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, refusal);
    // The window is taken down while the fixture and the volume still exist, and the workers get
    // time to end before those go.
    window.reset();
    QTRY_COMPARE_WITH_TIMEOUT(Worker::running(), 0, kJobWait);

    // Compares order as well as content.
    QCOMPARE(listed, told);
    // What the drop made of it: Pad once, Bare unticked, Tern where the link leads.
    QCOMPARE(told.size(), 8);
    QVERIFY2(told[0].startsWith(pad + QStringLiteral(" | App |  | [x]")), qPrintable(told[0]));
    QVERIFY2(told[3].startsWith(bare + QStringLiteral(" | App |  | [ ] | no Info.plist")),
             qPrintable(told[3]));
    // The path is that of the bundle itself, not of "Tern Link.app", which was dropped.
    QVERIFY2(told[5].startsWith(tern + QStringLiteral(" | App |  | [x]")), qPrintable(told[5]));
}

QTEST_MAIN(DropTest)
#include "drop_test.moc"
