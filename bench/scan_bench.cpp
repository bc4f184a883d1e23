// ScanApp on a generated home holding 300 applications' leftovers in every location, with a
// growing number of unrelated entries in each location folder.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_data.h"
#include "core/scan/scanner_detail.h"
#include "ratio_reporter.h"

namespace velkin::bench {
namespace {

constexpr int kApps = 300;

const char* const kUserFolders[] = {
    "Preferences",  "Application Support",    "Containers", "Group Containers",
    "LaunchAgents", "HTTPStorages",           "WebKit",     "Caches",
    "Logs",         "Saved Application State"};
const char* const kSystemFolders[] = {
    "Preferences",   "Application Support",   "Caches",       "Logs",  "LaunchAgents",
    "LaunchDaemons", "PrivilegedHelperTools", "HTTPStorages", "WebKit"};

std::string appName(int i)
{
    return "Tool " + std::to_string(i);
}

std::string bundleId(int i)
{
    return "com.vendor" + std::to_string(i % 40) + ".Tool" + std::to_string(i);
}

void makeLeftovers(const std::string& lib, const std::vector<std::string>& folders, int app)
{
    const std::string id = bundleId(app);
    const std::string name = appName(app);
    for (const std::string& f : folders) {
        const std::string dir = lib + "/" + f;
        if (f == "Preferences" || f == "LaunchAgents" || f == "LaunchDaemons") {
            makeSparseFile(dir + "/" + id + ".plist", 4096);
        } else if (f == "Saved Application State") {
            makeDir(dir + "/" + id + ".savedState");
            makeSparseFile(dir + "/" + id + ".savedState/windows.plist", 2048);
        } else if (f == "Application Support" || f == "Logs") {
            makeDir(dir + "/" + name);  // by display name
            for (int k = 0; k < 20; ++k) {
                makeSparseFile(dir + "/" + name + "/f" + std::to_string(k), 10000);
            }
            makeDir(dir + "/" + id);
        } else if (f == "Group Containers") {
            makeDir(dir + "/ABCDE" + std::to_string(app) + "." + id);
        } else if (f == "PrivilegedHelperTools") {
            makeSparseFile(dir + "/" + id + ".helper", 100000);
        } else {
            makeDir(dir + "/" + id);
            for (int k = 0; k < 20; ++k) {
                makeSparseFile(dir + "/" + id + "/c" + std::to_string(k), 50000);
            }
        }
    }
}

// A home and a system Library with the leftovers of kApps applications and `extra` unrelated
// entries in every location folder; the bundles lie beside them in Applications.
std::string homeWith(int extra)
{
    const std::string recipe =
        "v1 apps=" + std::to_string(kApps) + " extra=" + std::to_string(extra);
    return ensureData(
        "scan-home-" + std::to_string(extra), recipe, [extra](const std::string& root) {
            const std::vector<std::string> user(std::begin(kUserFolders), std::end(kUserFolders));
            const std::vector<std::string> system(std::begin(kSystemFolders),
                                                  std::end(kSystemFolders));
            for (const char* sub : {"/home", "/home/Library", "/SystemLibrary", "/Applications"}) {
                makeDir(root + sub);
            }
            for (const std::string& f : user) {
                makeDir(root + "/home/Library/" + f);
            }
            for (const std::string& f : system) {
                makeDir(root + "/SystemLibrary/" + f);
            }
            for (int app = 0; app < kApps; ++app) {
                const std::string bundle = root + "/Applications/" + appName(app) + ".app";
                makeDir(bundle);
                makeDir(bundle + "/Contents");
                writeText(
                    bundle + "/Contents/Info.plist",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                    "<key>CFBundleName</key><string>" +
                        appName(app) + "</string><key>CFBundleIdentifier</key><string>" +
                        bundleId(app) + "</string></dict></plist>\n");
                makeLeftovers(root + "/home/Library", user, app);
                makeLeftovers(root + "/SystemLibrary", system, app);
            }
            for (int k = 0; k < extra; ++k) {
                const std::string name =
                    "/com.unrelated" + std::to_string(k % 97) + ".Thing" + std::to_string(k);
                for (const std::string& f : user) {
                    makeSparseFile(root + "/home/Library/" + f + name, 100);
                }
                for (const std::string& f : system) {
                    makeSparseFile(root + "/SystemLibrary/" + f + name, 100);
                }
            }
        });
}

void BM_ScanApp(benchmark::State& state)
{
    const int extra = static_cast<int>(state.range(0));
    const std::string root = homeWith(extra);
    const std::string app = root + "/Applications/" + appName(kApps / 2) + ".app";
    const ScanOptions all{.IncludeAppBundle = true, .IncludeCaches = true, .IncludeLogs = true};
    size_t found = 0;
    for (auto _ : state) {
        auto hits = detail::scanAppIn(app, all, root + "/home", root + "/SystemLibrary");
        if (!hits) {
            state.SkipWithError(hits.error().message().c_str());
            return;
        }
        found = hits->size();
        benchmark::DoNotOptimize(hits);
    }
    // Entries per location folder, about: kApps leftovers (Application Support and Logs hold
    // two per application) and the unrelated ones.
    state.SetComplexityN(kApps + extra);
    state.counters["finds"] = static_cast<double>(found);
    state.counters["per_folder"] = static_cast<double>(kApps + extra);
}

BENCHMARK(BM_ScanApp)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace velkin::bench

int main(int argc, char** argv)
{
    velkin::bench::RatioReporter reporter;
    reporter.addRatio("BM_ScanApp/1000", "BM_ScanApp/0");
    reporter.addRatio("BM_ScanApp/4000", "BM_ScanApp/0");
    reporter.addRatio("BM_ScanApp/16000", "BM_ScanApp/0");
    return velkin::bench::runWithRatios(argc, argv, reporter);
}
