// Start-up in a process of its own, as the program starts: nothing loaded yet that a test before
// would have brought in.
#include <link.h>

#include <QApplication>
#include <QTest>
#include <memory>

#include "app/startup.h"
#include "app/ui/main_window.h"
#include "fixture.h"

using velkin::app::Backend;
using velkin::testing::FixtureHome;

namespace {

// The image-format plugins in the process: each drags its libraries in (libtiff, libwebp, ...),
// which cost the first frame more than the window does.
QStringList imagePlugins()
{
    QStringList found;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            const QString name = QString::fromLocal8Bit(info->dlpi_name);
            if (name.contains(QLatin1String("/imageformats/"))) {
                static_cast<QStringList*>(out)->append(name);
            }
            return 0;
        },
        &found);
    return found;
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void firstFrameLoadsNoImagePlugin();
};

void StartupTest::firstFrameLoadsNoImagePlugin()
{
    QVERIFY(imagePlugins().isEmpty());
    FixtureHome fixture;
    QVERIFY(fixture.isValid());
    fixture.makeBundle(QStringLiteral("Lanternfish.app"), QStringLiteral("Lanternfish"),
                       QStringLiteral("com.quillmoor.Lanternfish"));
    velkin::app::setUpApplication(*qApp);
    Backend backend;
    backend.roots = fixture.scanRoots();
    backend.checks.protectedReason = [](const std::string&) { return std::string(); };
    backend.checks.running = [](const std::string&) { return false; };
    auto window = velkin::app::openMainWindow({}, std::move(backend));
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Painted: the search field's clear button, the header and the toolbar's arrows drawn.
    window->grab();
    QCOMPARE(imagePlugins(), QStringList());
}

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
