// The program's window over a folder made by velkin_watcher_bench, with its watcher of the
// folders of apps on or off. Prints the CPU time (user + system, every thread) and the wall
// time, in microseconds, of:
//   idle on|off <root> <settle-ms> <measure-ms>: the window left alone for <measure-ms>, once
//     it has settled for <settle-ms> (its first index in, its apps' sizes added);
//   burst <root> <settle-ms>: from an app moved to the Trash to the watcher missing it ("grace"),
//     then to the offer of what it left showing ("offer"), with no grace to wait out. The app
//     is put back before it quits.
#include <sys/resource.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/startup.h"
#include "app/ui/app_watcher.h"
#include "app/ui/main_window.h"

namespace {

// Every thread's CPU time, in microseconds.
long long cpuMicros()
{
    rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000LL + ru.ru_utime.tv_usec +
           ru.ru_stime.tv_usec;
}

long long wallMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Quits once the offer's bar is shown.
class OfferShown : public QObject {
public:
    std::function<void()> shown;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && shown &&
            watched->objectName() == QStringLiteral("trashOffer")) {
            std::exchange(shown, nullptr)();
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

int main(int argc, char* argv[])
{
    const bool idle = argc == 6 && std::strcmp(argv[1], "idle") == 0 &&
                      (std::strcmp(argv[2], "on") == 0 || std::strcmp(argv[2], "off") == 0);
    const bool burst = argc == 4 && std::strcmp(argv[1], "burst") == 0;
    if (!idle && !burst) {
        std::fprintf(stderr, "usage: velkin-watcher-probe idle on|off <root> <settle-ms> "
                             "<measure-ms> | burst <root> <settle-ms>\n");
        return 2;
    }
    const bool watching = burst || std::strcmp(argv[2], "on") == 0;
    const std::string root = argv[burst ? 2 : 3];
    const int settleMs = std::atoi(argv[burst ? 3 : 4]);
    const int measureMs = idle ? std::atoi(argv[5]) : 0;
    // The app the burst removes, and where it goes.
    const std::string app = root + "/Applications/Vendor 3/App 9.app";
    const std::string trashed = root + "/home/.Trash/App 9.app";
    std::error_code ec;
    if (std::filesystem::exists(trashed, ec)) {
        std::filesystem::rename(trashed, app, ec);  // a run that was cut short
    }

    QApplication qapp(argc, argv);
    OfferShown offer;
    qapp.installEventFilter(&offer);
    long long burstCpu = 0;
    long long burstWall = 0;
    long long graceCpu = -1;
    long long graceWall = 0;
    velkin::app::Backend backend;
    backend.roots.home = root + "/home";
    backend.roots.systemLibrary = root + "/Library";
    backend.roots.applications = {root + "/Applications", "~/Applications"};
    backend.roots.systemRoot = root;
    backend.orphanRoots = backend.roots;
    backend.watchApps = watching;
    backend.appGoneGrace = [&](std::function<void()> done) {
        if (graceCpu < 0) {
            graceCpu = cpuMicros() - burstCpu;
            graceWall = wallMicros() - burstWall;
        }
        QTimer::singleShot(0, std::move(done));
    };
    velkin::app::setUpApplication(qapp);
    auto window = velkin::app::openMainWindow({}, std::move(backend));
    int status = 0;
    QTimer::singleShot(settleMs, [&] {
        const auto* watcher = window->findChild<velkin::app::AppWatcher*>();
        if (watching && (watcher == nullptr || !watcher->indexed())) {
            std::fprintf(stderr, "the watcher's index was not in after %d ms\n", settleMs);
            status = 3;
            QCoreApplication::quit();
            return;
        }
        if (idle) {
            const long long cpu = cpuMicros();
            const long long wall = wallMicros();
            QTimer::singleShot(measureMs, [cpu, wall] {
                std::printf("%lld %lld\n", cpuMicros() - cpu, wallMicros() - wall);
                QCoreApplication::quit();
            });
            return;
        }
        offer.shown = [&] {
            const long long cpu = cpuMicros() - burstCpu;
            const long long wall = wallMicros() - burstWall;
            std::printf("%lld %lld %lld %lld\n", graceCpu, graceWall, cpu, wall);
            QCoreApplication::quit();
        };
        QTimer::singleShot(60000, [&] {
            std::fprintf(stderr, "no offer within a minute\n");
            status = 4;
            QCoreApplication::quit();
        });
        burstCpu = cpuMicros();
        burstWall = wallMicros();
        std::filesystem::rename(app, trashed, ec);
        if (ec) {
            std::fprintf(stderr, "%s: %s\n", app.c_str(), ec.message().c_str());
            status = 5;
            QCoreApplication::quit();
        }
    });
    QApplication::exec();
    window.reset();
    if (burst) {
        std::filesystem::rename(trashed, app, ec);
    }
    return status;
}
