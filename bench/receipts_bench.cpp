// A drop on a machine with 500 package receipts, one of them holding 100,000 paths, against
// the same drop on a machine without receipts. The bundle dropped is the big package's, so
// its whole bill of materials is read and weighed against the others.
//
// Ratios: the drop with receipts over the drop without; and the same when the dropped bundle
// comes from a small package (the index is built, the big bill of materials read once for it).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_data.h"
#include "bom_writer.h"
#include "core/scan/scanner.h"
#include "ratio_reporter.h"

namespace velkin::bench {
namespace {

constexpr int kReceipts = 500;
constexpr int kBigPaths = 100'000;

const ScanOptions kAll{.IncludeAppBundle = true, .IncludeCaches = true, .IncludeLogs = true};

void makeApp(const std::string& root, const std::string& name, const std::string& id)
{
    const std::string c = root + "/Applications/" + name + ".app/Contents";
    makeDir(root + "/Applications/" + name + ".app");
    makeDir(c);
    writeText(c + "/Info.plist", plist(member("CFBundleName", name) + member("CFBundleIdentifier", id)));
}

void receipt(const std::string& root, const std::string& id, const std::vector<std::string>& paths)
{
    writeText(root + "/var/db/receipts/" + id + ".plist",
              plist(member("PackageIdentifier", id) + member("InstallPrefixPath", "/")));
    writeText(root + "/var/db/receipts/" + id + ".bom", test::writeBom(paths, 256));
}

std::string machine()
{
    return ensureData("receipts", "v1", [](const std::string& root) {
        for (const char* d : {"/Applications", "/Library", "/Library/LaunchDaemons",
                              "/Library/Application Support", "/Library/Application Support/Big",
                              "/var", "/var/db", "/var/db/receipts", "/Users", "/Users/kim",
                              "/Users/kim/Library"}) {
            makeDir(root + d);
        }
        makeApp(root, "Big", "com.big.Big");
        std::vector<std::string> big = {"Applications/Big.app/Contents/Info.plist",
                                        "Library/LaunchDaemons/com.big.helper.plist"};
        for (int i = 0; i < kBigPaths - 2; ++i) {
            big.push_back("Library/Application Support/Big/" + std::to_string(i / 1000) + "/f" +
                          std::to_string(i));
        }
        writeText(root + "/Library/LaunchDaemons/com.big.helper.plist", "x");
        receipt(root, "com.big.pkg", big);
        for (int r = 1; r < kReceipts; ++r) {
            const std::string name = "Small" + std::to_string(r);
            std::vector<std::string> paths = {"Library/LaunchDaemons/com.small" +
                                              std::to_string(r) + ".plist"};
            for (int f = 0; f < 20; ++f) {
                paths.push_back("Applications/" + name + ".app/Contents/Resources/r" +
                                std::to_string(f));
            }
            receipt(root, "com.small" + std::to_string(r) + ".pkg", paths);
        }
        makeApp(root, "Small7", "com.small7.Small7");
    });
}

ScanRoots rootsOf(const std::string& root, bool receipts)
{
    ScanRoots r{root + "/Users/kim", root + "/Library", {root + "/Applications"}};
    r.systemRoot = receipts ? root : std::string();
    return r;
}

// One drop of one bundle; argument 1 reads the receipts.
void drop(benchmark::State& state, const char* app)
{
    const std::string root = machine();
    const bool receipts = state.range(0) != 0;
    size_t found = 0;
    for (auto _ : state) {
        Scanner scanner(rootsOf(root, receipts), kAll);
        auto hits = scanner.scan(root + "/Applications/" + app + ".app");
        if (!hits) {
            state.SkipWithError(hits.error().message().c_str());
            return;
        }
        found = hits->size();
    }
    state.counters["finds"] = static_cast<double>(found);
}

void BM_DropBig(benchmark::State& state)
{
    drop(state, "Big");
}
void BM_DropSmall(benchmark::State& state)
{
    drop(state, "Small7");
}

BENCHMARK(BM_DropBig)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DropSmall)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velkin::bench

int main(int argc, char** argv)
{
    velkin::bench::RatioReporter reporter;
    reporter.addRatio("BM_DropBig/1", "BM_DropBig/0", true);
    reporter.addRatio("BM_DropSmall/1", "BM_DropSmall/0", true);
    return velkin::bench::runWithRatios(argc, argv, reporter);
}
