// A drop on a machine of 300 installed apps with their data in the home's and the machine's
// Library, and 500 package receipts (a third of the apps came from a package, the rest are
// fonts, plug-ins, frameworks and tools, and one package holds 100,000 paths), against the same
// drop on the same machine with its receipts left unread. Two apps are dropped: one that no
// package installed, and the big package's.
//
// Ratios, with receipts over without: the first drop of a new cache (as velkin-scan's only drop
// and the window's first), and a later drop of a cache that served one before (the window's
// next drops).
//
// Peak memory, printed before the table: velkin-scan run for each drop with and without `--root`
// (which reads the receipts), its maximum resident set as /usr/bin/time reports it.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_data.h"
#include "bom_writer.h"
#include "core/scan/drop.h"
#include "core/scan/scan_cache.h"
#include "ratio_reporter.h"

extern char** environ;

namespace velkin::bench {
namespace {

constexpr int kApps = 300;
constexpr int kReceipts = 500;
constexpr int kPackagedApps = 100;  // apps 0..99 came from a package each
constexpr int kBigPaths = 100'000;
constexpr int kPlainApp = 150;  // installed by no package

const char* const kUserFolders[] = {
    "Preferences", "Application Support", "Containers", "Caches",
    "Logs",        "HTTPStorages",        "WebKit",     "Saved Application State"};
const char* const kSystemFolders[] = {"Preferences",  "Application Support",
                                      "Caches",       "LaunchDaemons",
                                      "LaunchAgents", "PrivilegedHelperTools"};

const ScanOptions kAll{.IncludeAppBundle = true, .IncludeCaches = true, .IncludeLogs = true};

std::string appName(int i)
{
    return i < 0 ? "Big" : "Tool " + std::to_string(i);
}

std::string bundleId(int i)
{
    return i < 0 ? "com.big.Big"
                 : "com.vendor" + std::to_string(i % 40) + ".Tool" + std::to_string(i);
}

void makeApp(const std::string& root, int app)
{
    const std::string bundle = root + "/Applications/" + appName(app) + ".app";
    const std::string c = bundle + "/Contents";
    for (const std::string& d : {bundle, c, c + "/MacOS", c + "/Resources", c + "/PlugIns",
                                 c + "/PlugIns/Share.appex", c + "/PlugIns/Share.appex/Contents"}) {
        makeDir(d);
    }
    writeText(c + "/Info.plist", plist(member("CFBundleName", appName(app)) +
                                       member("CFBundleIdentifier", bundleId(app)) +
                                       member("CFBundleExecutable", "tool")));
    writeText(c + "/PlugIns/Share.appex/Contents/Info.plist",
              plist(member("CFBundleIdentifier", bundleId(app) + ".share")));
    makeSparseFile(c + "/MacOS/tool", 1 << 20);
    for (int k = 0; k < 10; ++k) {
        makeSparseFile(c + "/Resources/r" + std::to_string(k), 4096);
    }
}

void makeData(const std::string& lib, const char* const* folders, size_t n, int app)
{
    const std::string id = bundleId(app);
    for (size_t i = 0; i < n; ++i) {
        const std::string dir = lib + "/" + folders[i];
        const std::string f = folders[i];
        if (f == "Preferences" || f == "LaunchAgents" || f == "LaunchDaemons") {
            writeText(dir + "/" + id + ".plist",
                      plist(member("Label", id) + member("Program", "/opt/" + id)));
        } else if (f == "PrivilegedHelperTools") {
            makeSparseFile(dir + "/" + id + ".helper", 100000);
        } else {
            const std::string name = f == "Application Support" || f == "Logs" ? appName(app) : id;
            makeDir(dir + "/" + name);
            for (int k = 0; k < 10; ++k) {
                makeSparseFile(dir + "/" + name + "/f" + std::to_string(k), 10000);
            }
        }
    }
}

void receipt(const std::string& root, const std::string& id, const std::vector<std::string>& paths)
{
    writeText(root + "/var/db/receipts/" + id + ".plist",
              plist(member("PackageIdentifier", id) + member("PackageVersion", "1.0") +
                    member("InstallPrefixPath", "/") + member("PackageFileName", id + ".pkg")));
    writeText(root + "/var/db/receipts/" + id + ".bom", test::writeBom(paths, 256));
}

// What a package of app `app` lists: its bundle whole, and its helper's job.
std::vector<std::string> appPayload(int app)
{
    const std::string b = "Applications/" + appName(app) + ".app/Contents/";
    std::vector<std::string> out = {b + "Info.plist", b + "MacOS/tool",
                                    b + "PlugIns/Share.appex/Contents/Info.plist",
                                    "Library/LaunchDaemons/" + bundleId(app) + ".plist"};
    for (int k = 0; k < 10; ++k) {
        out.push_back(b + "Resources/r" + std::to_string(k));
    }
    return out;
}

// The rest of a machine's receipts: fonts, audio plug-ins, frameworks, command-line tools.
std::vector<std::string> otherPayload(int r)
{
    const std::string n = std::to_string(r);
    switch (r % 4) {
        case 0:
            return {"Library/Fonts/Face" + n + "-Regular.otf",
                    "Library/Fonts/Face" + n + "-Bold.otf"};
        case 1: {
            std::vector<std::string> out;
            for (int k = 0; k < 20; ++k) {
                out.push_back("Library/Audio/Plug-Ins/Components/Synth" + n +
                              ".component/Contents/Resources/p" + std::to_string(k));
            }
            return out;
        }
        case 2: {
            std::vector<std::string> out;
            for (int k = 0; k < 30; ++k) {
                out.push_back("Library/Frameworks/Kit" + n + ".framework/Versions/A/Resources/h" +
                              std::to_string(k));
            }
            return out;
        }
        default:
            return {"usr/local/bin/tool" + n, "usr/local/share/man/man1/tool" + n + ".1"};
    }
}

std::string machine()
{
    const std::string recipe = "v3 apps=" + std::to_string(kApps) +
                               " receipts=" + std::to_string(kReceipts) +
                               " big=" + std::to_string(kBigPaths);
    return ensureData("receipts-home", recipe, [](const std::string& root) {
        for (const char* d : {"/Applications", "/Library", "/var", "/var/db", "/var/db/receipts",
                              "/Users", "/Users/kim", "/Users/kim/Library"}) {
            makeDir(root + d);
        }
        for (const char* f : kUserFolders) {
            makeDir(root + "/Users/kim/Library/" + f);
        }
        for (const char* f : kSystemFolders) {
            makeDir(root + "/Library/" + f);
        }
        for (int app = -1; app < kApps; ++app) {
            makeApp(root, app);
            makeData(root + "/Users/kim/Library", kUserFolders, std::size(kUserFolders), app);
            makeData(root + "/Library", kSystemFolders, std::size(kSystemFolders), app);
        }
        std::vector<std::string> big = appPayload(-1);
        for (int i = static_cast<int>(big.size()); i < kBigPaths; ++i) {
            big.push_back("Library/Application Support/Big/" + std::to_string(i / 1000) + "/f" +
                          std::to_string(i));
        }
        receipt(root, "com.big.pkg", big);
        for (int r = 0; r < kReceipts - 1; ++r) {
            if (r < kPackagedApps) {
                receipt(root, bundleId(r) + ".pkg", appPayload(r));
            } else {
                receipt(root, "com.other" + std::to_string(r) + ".pkg", otherPayload(r));
            }
        }
    });
}

ScanRoots rootsOf(const std::string& root, bool receipts)
{
    ScanRoots r{root + "/Users/kim", root + "/Library", {root + "/Applications"}};
    r.systemRoot = receipts ? root : std::string();
    return r;
}

// One drop of one bundle through scanDrop. Arguments: the app (-1 the big package's, else the
// one of no package), whether the receipts are read, and 0 for the first drop of a new cache or
// 1 for a later drop of a cache that served one before.
void drop(benchmark::State& state)
{
    const std::string root = machine();
    const int app = static_cast<int>(state.range(0));
    DropOptions options{.roots = rootsOf(root, state.range(1) != 0), .scan = kAll};
    const std::vector<std::string> paths = {root + "/Applications/" + appName(app) + ".app"};
    size_t found = 0;
    std::string failed;
    DropControl control;
    control.done = [&](size_t, DropResult r) {
        if (!r.finds) {
            failed = r.finds.error().message();
            return;
        }
        found = r.finds->size();
    };
    const bool later = state.range(2) != 0;
    if (later) {
        options.roots.cache = std::make_shared<ScanCache>();
        scanDrop(paths, options, control);
    }
    for (auto _ : state) {
        if (!later) {
            options.roots.cache = std::make_shared<ScanCache>();
        }
        scanDrop(paths, options, control);
        if (!failed.empty()) {
            state.SkipWithError(failed.c_str());
            return;
        }
    }
    state.counters["finds"] = static_cast<double>(found);
    if (later) {
        // What the drops read again rather than took from the cache: nothing, once settled.
        const auto reads = options.roots.cache->receipts().reads();
        state.counters["receipt_reads"] = static_cast<double>(reads.receipts);
        state.counters["payload_reads"] = static_cast<double>(reads.payloads);
    }
}

BENCHMARK(drop)
    ->Name("BM_Drop")
    ->ArgsProduct({{kPlainApp, -1}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// velkin-scan's peak resident set for one drop, in kilobytes; 0 when it could not be run.
// Measured by GNU time, which reports its child's: a child of this process would count this
// process's own resident set too, as Linux carries the largest over fork and exec.
long peakKb(const std::string& root, int app, bool receipts)
{
    const std::string out = std::string(VELKIN_BENCH_DATA_DIR) + "/receipts-peak.txt";
    std::vector<std::string> args = {"/usr/bin/time",
                                     "-f",
                                     "%M",
                                     "-o",
                                     out,
                                     VELKIN_SCAN_BIN,
                                     "--home",
                                     root + "/Users/kim",
                                     "--library",
                                     root + "/Library",
                                     "--applications",
                                     root + "/Applications"};
    if (receipts) {
        args.insert(args.end(), {"--root", root});
    }
    args.push_back(root + "/Applications/" + appName(app) + ".app");
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return 0;
    }
    long kb = 0;
    if (FILE* f = std::fopen(out.c_str(), "r")) {
        if (std::fscanf(f, "%ld", &kb) != 1) {
            kb = 0;
        }
        std::fclose(f);
    }
    return kb;
}

// The median of five runs of each, and the ratio with receipts over without.
void printPeakMemory()
{
    const std::string root = machine();
    std::printf("Peak resident set of velkin-scan, median of 5 runs (GNU time's %%M):\n");
    for (const int app : {kPlainApp, -1}) {
        long kb[2] = {0, 0};
        for (const bool receipts : {false, true}) {
            std::vector<long> runs;
            for (int i = 0; i < 5; ++i) {
                runs.push_back(peakKb(root, app, receipts));
            }
            std::sort(runs.begin(), runs.end());
            kb[receipts] = runs[2];
        }
        std::printf("  %-22s without receipts %6ld KB, with %6ld KB: %.3f\n",
                    (app < 0 ? "the big package's app" : "an app of no package"), kb[0], kb[1],
                    kb[0] > 0 ? static_cast<double>(kb[1]) / static_cast<double>(kb[0]) : 0.0);
    }
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace
}  // namespace velkin::bench

int main(int argc, char** argv)
{
    velkin::bench::printPeakMemory();
    velkin::bench::RatioReporter reporter;
    for (const char* app : {"150", "-1"}) {
        for (const char* later : {"0", "1"}) {
            const std::string a = std::string("BM_Drop/") + app;
            reporter.addRatio(a + "/1/" + later, a + "/0/" + later, true);
        }
    }
    return velkin::bench::runWithRatios(argc, argv, reporter);
}
