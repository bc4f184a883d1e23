// The installed-apps view with 300 apps (made once under build/bench/data):
//   - start-up to the first frame that shows its rows, against the window's start-up to its
//     first frame with no apps installed, and against an empty Qt window's, each a process of
//     its own (velkin-apps-view-probe), in the same run;
//   - the UI thread's longest stall while the apps are listed and their sizes fill in, against
//     an idle event loop of the same length.
//
//   QT_QPA_PLATFORM=offscreen build/bench/velkin_apps_view_bench   (or under xvfb-run -a)
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>

#include "app/apps/apps_model.h"
#include "app/apps/apps_view.h"
#include "app/ui/main_window.h"
#include "bench_data.h"
#include "ratio_reporter.h"

extern char** environ;

namespace velkin::bench {
namespace {

constexpr int kApps = 300;
constexpr int kFilesPerApp = 60;

std::string be32(uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// An .icns holding one 128-pixel PNG, as real apps' files hold among others.
std::string icns(int hue)
{
    QImage image(128, 128, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setBrush(QColor::fromHsv(hue % 360, 160, 220));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(8, 8, 112, 112, 24, 24);
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const std::string entry = "ic07" + be32(static_cast<uint32_t>(png.size() + 8)) +
                              std::string(png.constData(), static_cast<size_t>(png.size()));
    return "icns" + be32(static_cast<uint32_t>(entry.size() + 8)) + entry;
}

// <root>/Applications with 300 apps (a third of them two folders down), their preferences in
// <root>/home/Library/Preferences.
std::string appsData()
{
    return ensureData("apps-view-300", "300x60 v1", [](const std::string& dir) {
        for (const char* sub : {"/Applications", "/Applications/Utilities",
                                "/Applications/Utilities/Vendor", "/home", "/home/Library",
                                "/home/Library/Preferences", "/home/Applications", "/Library"}) {
            makeDir(dir + sub);
        }
        for (int i = 0; i < kApps; ++i) {
            const std::string name = "App " + std::to_string(i);
            const std::string id = "com.example.app" + std::to_string(i);
            const std::string bundle = dir + (i % 3 == 0 ? "/Applications/Utilities/Vendor/"
                                                         : "/Applications/") +
                                       name + ".app";
            for (const char* sub : {"", "/Contents", "/Contents/MacOS", "/Contents/Resources"}) {
                makeDir(bundle + sub);
            }
            writeText(bundle + "/Contents/Info.plist",
                      plist(member("CFBundleName", name) + member("CFBundleIdentifier", id) +
                            member("CFBundleShortVersionString", "1." + std::to_string(i)) +
                            member("CFBundleIconFile", "AppIcon")));
            writeText(bundle + "/Contents/Resources/AppIcon.icns", icns(i * 7));
            makeSparseFile(bundle + "/Contents/MacOS/" + name, 1 << 20);
            for (int f = 0; f < kFilesPerApp; ++f) {
                makeSparseFile(bundle + "/Contents/Resources/r" + std::to_string(f), 4096);
            }
            writeText(dir + "/home/Library/Preferences/" + id + ".plist", plist(""));
        }
    });
}

bool runProbe(const std::vector<std::string>& args)
{
    const std::string probe = VELKIN_APPS_VIEW_PROBE;
    std::vector<char*> argv = {const_cast<char*>(probe.c_str())};
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, probe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The same folders with no app in them.
std::string noAppsData()
{
    return ensureData("apps-view-none", "v1", [](const std::string& dir) {
        for (const char* sub : {"/Applications", "/home", "/home/Library", "/Library"}) {
            makeDir(dir + sub);
        }
    });
}

void BM_FirstFrame(benchmark::State& state, const char* mode)
{
    const std::string m = mode;
    const std::vector<std::string> args =
        m == "apps"     ? std::vector<std::string>{m, appsData()}
        : m == "window" ? std::vector<std::string>{m, noAppsData()}
                        : std::vector<std::string>{m};
    for (auto _ : state) {
        if (!runProbe(args)) {
            state.SkipWithError("the probe failed: is there a display, or QT_QPA_PLATFORM?");
            return;
        }
    }
}
BENCHMARK_CAPTURE(BM_FirstFrame, empty, "empty")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FirstFrame, window, "window")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FirstFrame, apps, "apps")->Unit(benchmark::kMillisecond)->UseRealTime();

// The longest gap between beats of a timer due every millisecond: the longest time the UI
// thread was kept from its event loop.
class Heartbeat : public QObject {
public:
    Heartbeat()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        connect(&timer_, &QTimer::timeout, this, [this] { beat(); });
        clock_.start();
        timer_.start();
    }
    double longestMs()
    {
        beat();
        return longest_;
    }

private:
    void beat()
    {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, static_cast<double>(now - last_) / 1e6);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    double longest_ = 0;
};

void spinUntil(const std::function<bool()>& done)
{
    while (!done()) {
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

double lastListingMs = 200;

// From the window shown (its listing under way) until every size is in.
void BM_SizesFillIn(benchmark::State& state)
{
    const std::string root = appsData();
    double worst = 0;
    for (auto _ : state) {
        app::Backend backend;
        backend.roots.home = root + "/home";
        backend.roots.systemLibrary = root + "/Library";
        backend.roots.applications = {root + "/Applications", "~/Applications"};
        backend.roots.systemRoot = root;
        backend.orphanRoots = backend.roots;
        QElapsedTimer took;
        took.start();
        auto window = std::make_unique<app::MainWindow>(std::move(backend));
        window->resize(900, 700);
        window->show();
        // From here on the rows, dates and sizes arrive; building the window is not counted.
        Heartbeat beat;
        app::AppsView* view = window->appsView();
        spinUntil([view] { return !view->listing(); });
        if (view->model()->rowCount() != kApps || view->model()->unsized() != 0) {
            state.SkipWithError("not every app was listed and measured");
            return;
        }
        worst = std::max(worst, beat.longestMs());
        lastListingMs = static_cast<double>(took.nsecsElapsed()) / 1e6;
    }
    state.counters["longest_stall_ms"] = worst;
}
BENCHMARK(BM_SizesFillIn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same length of time with nothing to do.
void BM_IdleLoop(benchmark::State& state)
{
    double worst = 0;
    for (auto _ : state) {
        Heartbeat beat;
        QElapsedTimer took;
        took.start();
        spinUntil([&] { return static_cast<double>(took.elapsed()) >= lastListingMs; });
        worst = std::max(worst, beat.longestMs());
    }
    state.counters["longest_stall_ms"] = worst;
}
BENCHMARK(BM_IdleLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace velkin::bench

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    velkin::bench::RatioReporter reporter;
    reporter.addRatio("BM_FirstFrame/apps", "BM_FirstFrame/window");
    reporter.addRatio("BM_FirstFrame/apps", "BM_FirstFrame/empty");
    reporter.addRatio("BM_FirstFrame/window", "BM_FirstFrame/empty");
    return velkin::bench::runWithRatios(argc, argv, reporter);
}
