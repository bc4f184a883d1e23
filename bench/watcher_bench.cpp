// The watcher of the folders of apps, with 300 apps installed (a third in 20 vendors' folders,
// made once under build/bench/data):
//   - at rest: the CPU time the window spends over 10 s left alone with its watcher on, against
//     the same window with it off, each a process of its own (velkin-watcher-probe) started
//     one after the other in the same iteration; the difference as a share of one core;
//   - one change: an app moved to the Trash, the CPU time until the watcher misses it and until
//     the offer of what it left shows.
//
//   QT_QPA_PLATFORM=offscreen build/bench/velkin_watcher_bench
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_data.h"

extern char** environ;

namespace velkin::bench {
namespace {

constexpr int kApps = 300;
constexpr int kVendors = 20;
constexpr int kSettleMs = 3000;
constexpr int kIdleMs = 10000;

// <root>/Applications with 300 apps, 100 of them in vendors' folders, their preferences and
// caches in <root>/home/Library.
std::string watcherData()
{
    return ensureData("watcher-300", "300/20 v1", [](const std::string& dir) {
        for (const char* sub :
             {"/Applications", "/home", "/home/.Trash", "/home/Applications", "/home/Library",
              "/home/Library/Preferences", "/home/Library/Caches", "/Library"}) {
            makeDir(dir + sub);
        }
        for (int v = 0; v < kVendors; ++v) {
            makeDir(dir + "/Applications/Vendor " + std::to_string(v));
        }
        for (int i = 0; i < kApps; ++i) {
            const std::string name = "App " + std::to_string(i);
            const std::string id = "com.example.app" + std::to_string(i);
            const std::string folder =
                i % 3 == 0 ? "/Applications/Vendor " + std::to_string(i / 3 % kVendors)
                           : std::string("/Applications");
            const std::string bundle = dir + folder + "/" + name + ".app";
            for (const char* sub : {"", "/Contents", "/Contents/MacOS", "/Contents/Resources"}) {
                makeDir(bundle + sub);
            }
            writeText(bundle + "/Contents/Info.plist",
                      plist(member("CFBundleName", name) + member("CFBundleIdentifier", id) +
                            member("CFBundleShortVersionString", "1." + std::to_string(i))));
            makeSparseFile(bundle + "/Contents/MacOS/" + name, 1 << 20);
            writeText(dir + "/home/Library/Preferences/" + id + ".plist", plist(""));
            makeDir(dir + "/home/Library/Caches/" + id);
            makeSparseFile(dir + "/home/Library/Caches/" + id + "/Cache.db", 1 << 16);
        }
    });
}

// The probe's numbers on its standard output; none when it failed.
std::vector<long long> runProbe(const std::vector<std::string>& args)
{
    const std::string probe = VELKIN_WATCHER_PROBE;
    std::vector<char*> argv = {const_cast<char*>(probe.c_str())};
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The window's settings and journal go to the data's home, never the real one.
    const std::string& root = args.at(args[0] == "idle" ? 2 : 1);
    std::vector<std::string> env = {"HOME=" + root + "/home",
                                    "XDG_CONFIG_HOME=" + root + "/home/.config"};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view var = *e;
        if (!var.starts_with("HOME=") && !var.starts_with("XDG_CONFIG_HOME=")) {
            env.emplace_back(var);
        }
    }
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    const bool spawned =
        ::posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; spawned && (n = ::read(out[0], buf, sizeof buf)) > 0;) {
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    if (!spawned || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return {};
    }
    std::vector<long long> values;
    std::istringstream in(text);
    for (long long v; in >> v;) {
        values.push_back(v);
    }
    return values;
}

void BM_AtRest(benchmark::State& state)
{
    const std::string root = watcherData();
    double off = 0;
    double on = 0;
    double wall = 0;
    int n = 0;
    for (auto _ : state) {
        // Alternated, so that neither always runs on a machine just woken or just busy.
        std::vector<long long> a;
        std::vector<long long> b;
        for (const char* mode : n % 2 == 0 ? std::vector{"off", "on"} : std::vector{"on", "off"}) {
            auto values = runProbe({"idle", mode, root, std::to_string(kSettleMs),
                                    std::to_string(kIdleMs)});
            (std::string(mode) == "on" ? b : a) = std::move(values);
        }
        if (a.size() != 2 || b.size() != 2) {
            state.SkipWithError("the probe failed: is there QT_QPA_PLATFORM=offscreen?");
            return;
        }
        off += static_cast<double>(a[0]);
        on += static_cast<double>(b[0]);
        wall += static_cast<double>(a[1] + b[1]) / 2;
        ++n;
        state.SetIterationTime(static_cast<double>(b[0] - a[0]) / 1e6);
    }
    // Shares of one core, in percent, over the time left alone.
    state.counters["off_core_pct"] = 100 * off / wall;
    state.counters["on_core_pct"] = 100 * on / wall;
    state.counters["extra_core_pct"] = 100 * (on - off) / wall;
}
BENCHMARK(BM_AtRest)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OneAppRemoved(benchmark::State& state)
{
    const std::string root = watcherData();
    for (auto _ : state) {
        const auto values = runProbe({"burst", root, std::to_string(kSettleMs)});
        if (values.size() != 4) {
            state.SkipWithError("the probe failed: is there QT_QPA_PLATFORM=offscreen?");
            return;
        }
        state.SetIterationTime(static_cast<double>(values[2]) / 1e6);
        state.counters["missed_cpu_ms"] = static_cast<double>(values[0]) / 1e3;
        state.counters["missed_wall_ms"] = static_cast<double>(values[1]) / 1e3;
        state.counters["offer_cpu_ms"] = static_cast<double>(values[2]) / 1e3;
        state.counters["offer_wall_ms"] = static_cast<double>(values[3]) / 1e3;
    }
}
BENCHMARK(BM_OneAppRemoved)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velkin::bench

BENCHMARK_MAIN();
