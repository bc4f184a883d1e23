// Scans of a generated home holding 300 applications' leftovers in every location, with a
// growing number of unrelated entries in each location folder. Every bundle carries what real
// ones do: a login item, an XPC service, an app extension, a privileged helper (declared, in
// LaunchServices, installed with its launchd job), and the 300 bundles are the installed apps
// the scan judges ownership against.
//
// Ratios: the cost of a scan as the folders grow (it should stay linear in the entries listed),
// of the installed-apps index against a scan, of a drop of 100 bundles against one (in folders
// of about 300 entries, and of 4,300), and of a
// scan where every app has also left what the exact rules of vendor folders, help books,
// native-messaging manifests, executable-named logs and plug-ins find (their look-ups then read
// 300 manifests and 300 plug-ins' Info.plists) against one where those folders are empty.
// The orphan scan of the same Library, with the apps installed and with them gone, against a
// drop scan of one app and against listing the folders it looks in.
//
// A drop as the window makes it, through scanDrop with the cache the window keeps across
// drops: the first drop of a cache (which reads everything) and a later one (which looks at
// what it read and reads nothing again), against listing the two Libraries two levels deep (the
// bench's own lister, and `find -maxdepth 2` as a process), and against a drop without a cache,
// as every drop was made before; the later drop as the folders grow, against listing them at
// each size; and the orphan scan over a cache that served one before.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_data.h"
#include "core/fs/file_stamp.h"
#include "core/fs/glob.h"
#include "core/scan/app_identity.h"
#include "core/scan/drop.h"
#include "core/scan/installed_apps.h"
#include "core/scan/orphans.h"
#include "core/scan/scan_cache.h"
#include "core/scan/scanner.h"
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

const ScanOptions kAll{.IncludeAppBundle = true, .IncludeCaches = true, .IncludeLogs = true};

std::string appName(int i)
{
    return "Tool " + std::to_string(i);
}

std::string bundleId(int i)
{
    return "com.vendor" + std::to_string(i % 40) + ".Tool" + std::to_string(i);
}

void makeEmbedded(const std::string& bundle, const std::string& id, const std::string& name)
{
    makeDir(bundle);
    makeDir(bundle + "/Contents");
    writeText(bundle + "/Contents/Info.plist",
              plist(member("CFBundleIdentifier", id) + member("CFBundleName", name) +
                    member("CFBundleExecutable", name)));
}

void makeBundle(const std::string& root, int app, bool rules)
{
    const std::string id = bundleId(app);
    const std::string bundle = root + "/Applications/" + appName(app) + ".app";
    const std::string c = bundle + "/Contents";
    for (const std::string& d :
         {bundle, c, c + "/MacOS", c + "/Library", c + "/Library/LoginItems",
          c + "/Library/LaunchServices", c + "/XPCServices", c + "/PlugIns"}) {
        makeDir(d);
    }
    writeText(c + "/Info.plist",
              plist(member("CFBundleName", appName(app)) + member("CFBundleIdentifier", id) +
                    member("CFBundleExecutable", "Tool" + std::to_string(app)) +
                    "<key>SMPrivilegedExecutables</key><dict>" +
                    member(id + ".helper", "anchor apple generic") + "</dict>" +
                    (rules ? member("CFBundleHelpBookName", id + ".help") : std::string())));
    makeSparseFile(c + "/MacOS/Tool" + std::to_string(app), 1 << 20);
    makeSparseFile(c + "/Library/LaunchServices/" + id + ".helper", 1 << 16);
    makeEmbedded(c + "/Library/LoginItems/" + appName(app) + " Launcher.app", id + ".launcher",
                 appName(app) + " Launcher");
    makeEmbedded(c + "/XPCServices/Render.xpc", id + ".render", "Render");
    makeEmbedded(c + "/PlugIns/Share.appex", id + ".share", "Share");
}

void makeLeftovers(const std::string& root, const std::string& lib,
                   const std::vector<std::string>& folders, int app)
{
    const std::string id = bundleId(app);
    const std::string name = appName(app);
    for (const std::string& f : folders) {
        const std::string dir = lib + "/" + f;
        if (f == "Preferences" || f == "LaunchAgents") {
            makeSparseFile(dir + "/" + id + ".plist", 4096);
        } else if (f == "LaunchDaemons") {
            // The helper's job, and a job under a name of its own that runs the login item.
            writeText(dir + "/" + id + ".helper.plist",
                      plist(member("Label", id + ".helper") +
                            member("Program", root + "/SystemLibrary/PrivilegedHelperTools/" + id +
                                                  ".helper")));
            writeText(dir + "/job-" + std::to_string(app) + ".plist",
                      plist(member("Label", "job" + std::to_string(app)) +
                            "<key>ProgramArguments</key><array><string>" + root + "/Applications/" +
                            name + ".app/Contents/Library/LoginItems/" + name +
                            " Launcher.app/Contents/MacOS/x</string></array>"));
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
        } else if (f == "Containers") {
            for (const std::string& part : {id, id + ".render", id + ".share"}) {
                makeDir(dir + "/" + part);
                for (int k = 0; k < 20; ++k) {
                    makeSparseFile(dir + "/" + part + "/c" + std::to_string(k), 50000);
                }
            }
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

// What the exact rules find of one app: a product folder in its vendor's folder, its help book's
// cache, a native-messaging manifest for a program in it, its executable's log, a Quick Look
// plug-in.
void makeRuleLeftovers(const std::string& root, int app)
{
    const std::string id = bundleId(app);
    const std::string lib = root + "/home/Library";
    const std::string vendor = lib + "/Application Support/Vendor" + std::to_string(app % 40);
    makeDir(vendor);
    makeDir(vendor + "/Tool" + std::to_string(app) + "2024.1");
    makeDir(lib + "/Caches/com.apple.helpd/Generated/" + id + ".help*1.0");
    writeText(lib + "/Application Support/Google/Chrome/NativeMessagingHosts/" + id + ".json",
              "{\"name\": \"" + id + "\", \"path\": \"" + root + "/Applications/" + appName(app) +
                  ".app/Contents/MacOS/host\", \"type\": \"stdio\"}");
    makeSparseFile(lib + "/Logs/Tool" + std::to_string(app) + ".log", 1000);
    const std::string ql = lib + "/QuickLook/" + appName(app) + ".qlgenerator";
    makeDir(ql);
    makeDir(ql + "/Contents");
    writeText(ql + "/Contents/Info.plist", plist(member("CFBundleIdentifier", id + ".ql")));
}

// A home and a system Library with the leftovers of kApps applications and `extra` unrelated
// entries in every location folder; the bundles lie beside them in Applications. With `rules`,
// the apps have also left what the exact rules find.
std::string homeWith(int extra, bool rules = false)
{
    const std::string recipe = "v4 apps=" + std::to_string(kApps) +
                               " extra=" + std::to_string(extra) + (rules ? " rules" : "");
    return ensureData(
        "scan-home-" + std::to_string(extra) + (rules ? "-rules" : ""), recipe,
        [extra, rules](const std::string& root) {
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
            if (rules) {
                for (const char* sub :
                     {"/Caches/com.apple.helpd", "/Caches/com.apple.helpd/Generated",
                      "/Application Support/Google", "/Application Support/Google/Chrome",
                      "/Application Support/Google/Chrome/NativeMessagingHosts", "/QuickLook"}) {
                    makeDir(root + "/home/Library" + sub);
                }
            }
            for (int app = 0; app < kApps; ++app) {
                makeBundle(root, app, rules);
                if (rules) {
                    makeRuleLeftovers(root, app);
                }
                makeLeftovers(root, root + "/home/Library", user, app);
                makeLeftovers(root, root + "/SystemLibrary", system, app);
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

ScanRoots rootsIn(const std::string& root)
{
    return ScanRoots{root + "/home", root + "/SystemLibrary", {root + "/Applications"}, {}};
}

std::string bundlePath(const std::string& root, int app)
{
    return root + "/Applications/" + appName(app) + ".app";
}

// The drop of `paths` as the window makes it (core/scan/drop.h): one Scanner lists every folder
// and indexes the installed apps. The number of finds, or nothing after an error.
std::optional<size_t> dropOnce(benchmark::State& state, const std::string& root,
                               const std::vector<std::string>& paths)
{
    size_t found = 0;
    std::optional<Error> failed;
    DropControl control;
    control.done = [&](size_t, DropResult result) {
        if (!result.finds) {
            failed = result.finds.error();
            return;
        }
        found += result.finds->size();
        benchmark::DoNotOptimize(result);
    };
    scanDrop(paths, DropOptions{.roots = rootsIn(root), .scan = kAll}, control);
    if (failed) {
        state.SkipWithError(failed->message().c_str());
        return std::nullopt;
    }
    return found;
}

// One bundle, as a drop of one: the middle bundle of `root` each time; the number of finds.
size_t scanOneBundle(benchmark::State& state, const std::string& root)
{
    const std::vector<std::string> app = {bundlePath(root, kApps / 2)};
    size_t found = 0;
    for (auto _ : state) {
        const auto n = dropOnce(state, root, app);
        if (!n) {
            return 0;
        }
        found = *n;
    }
    return found;
}

void BM_ScanApp(benchmark::State& state)
{
    const int extra = static_cast<int>(state.range(0));
    const size_t found = scanOneBundle(state, homeWith(extra));
    // Entries per location folder, about: kApps leftovers (a few per application in some) and
    // the unrelated ones.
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

// One bundle where every app has left what the exact rules find too.
void BM_ScanAppRules(benchmark::State& state)
{
    const size_t found = scanOneBundle(state, homeWith(0, true));
    state.counters["finds"] = static_cast<double>(found);
}

BENCHMARK(BM_ScanAppRules)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The installed-apps index alone: the 300 bundles of the Applications folder, each with its
// whole identity read (Info.plist, embedded parts, labels, signature).
void BM_InstalledIndex(benchmark::State& state)
{
    const std::string root = homeWith(0);
    for (auto _ : state) {
        InstalledApps index;
        index.addFolder(root + "/Applications");
        benchmark::DoNotOptimize(index.size());
    }
}

BENCHMARK(BM_InstalledIndex)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A drop of `n` bundles, as the window makes it: one Scanner reads the drop's identities ahead,
// so that each folder is matched against all their names at once.
void BM_Drop(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string root = homeWith(static_cast<int>(state.range(1)));
    size_t found = 0;
    std::vector<std::string> paths;
    for (int i = 0; i < n; ++i) {
        paths.push_back(bundlePath(root, i * (kApps / n)));
    }
    for (auto _ : state) {
        const auto n = dropOnce(state, root, paths);
        if (!n) {
            return;
        }
        found = *n;
    }
    state.counters["finds"] = static_cast<double>(found);
}

// Second argument: unrelated entries added to every location folder, so that what matching the
// folders' entries against the drop's names costs shows against the rest.
BENCHMARK(BM_Drop)
    ->Args({1, 0})
    ->Args({100, 0})
    ->Args({1, 4000})
    ->Args({100, 4000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same 100 bundles, each with a Scanner of its own: what a drop cost before one Scanner
// served it.
void BM_DropScannerEach(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string root = homeWith(0);
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            Scanner scanner(rootsIn(root), kAll);
            auto hits = scanner.scan(bundlePath(root, i * (kApps / n)));
            benchmark::DoNotOptimize(hits);
        }
    }
}

// About 20 s a run: three are enough for a baseline this far off.
BENCHMARK(BM_DropScannerEach)
    ->Arg(100)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The orphan scan of the same Library: with the 300 apps installed (everything is owned) and
// with them gone (every app's data is a leftover, measured and dated).
void BM_OrphanScan(benchmark::State& state)
{
    const bool installed = state.range(0) != 0;
    const std::string root = homeWith(0);
    ScanRoots roots = rootsIn(root);
    if (!installed) {
        roots.applications = {root + "/home/Applications"};  // not there: nothing installed
    }
    size_t found = 0;
    for (auto _ : state) {
        auto finds = scanOrphans(roots);
        if (!finds) {
            state.SkipWithError(finds.error().message().c_str());
            return;
        }
        found = finds->size();
        benchmark::DoNotOptimize(finds);
    }
    state.counters["finds"] = static_cast<double>(found);
}

BENCHMARK(BM_OrphanScan)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Listing the folders the orphan scan looks in, and nothing more: its floor.
void BM_ListOrphanFolders(benchmark::State& state)
{
    const std::string root = homeWith(0);
    for (auto _ : state) {
        size_t n = 0;
        for (const char* f : kUserFolders) {
            n += listEntries(root + "/home/Library/" + f, 65536).size();
        }
        for (const char* f : kSystemFolders) {
            n += listEntries(root + "/SystemLibrary/" + f, 65536).size();
        }
        benchmark::DoNotOptimize(n);
    }
}

BENCHMARK(BM_ListOrphanFolders)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of a scan over a cache, which must list what it judges and trust no identity it
// kept without looking: the same Library folders listed, the Applications folder listed, and
// every path an installed app's identity was read from (each file read, each folder listed,
// each place looked for and found empty) looked at once with stat(2), as a fresh read records
// them. Nothing is parsed, matched or judged.
// Every path a fresh read of the installed apps' identities looks at, in the order it does.
std::vector<std::string> identitySources(const std::string& root)
{
    std::vector<std::string> sources;
    for (const DirEntry& e : listEntries(root + "/Applications", 65536)) {
        IdentitySources read;
        readAppIdentity(root + "/Applications/" + e.name, SignatureTrust::ClaimsOnly, &read);
        for (const auto& s : read) {
            sources.push_back(s.first);
        }
    }
    return sources;
}

size_t listOrphanFolders(const std::string& root)
{
    size_t n = listEntries(root + "/Applications", 65536).size();
    for (const char* f : kUserFolders) {
        n += listEntries(root + "/home/Library/" + f, 65536).size();
    }
    for (const char* f : kSystemFolders) {
        n += listEntries(root + "/SystemLibrary/" + f, 65536).size();
    }
    return n;
}

void BM_ListOrphanFoldersStamped(benchmark::State& state)
{
    const std::string root = homeWith(0);
    const std::vector<std::string> sources = identitySources(root);
    for (auto _ : state) {
        size_t n = listOrphanFolders(root);
        for (const std::string& path : sources) {
            n += FileStamp::of(path).state == FileStamp::State::Present;
        }
        benchmark::DoNotOptimize(n);
    }
    state.counters["stamps"] = static_cast<double>(sources.size());
}

BENCHMARK(BM_ListOrphanFoldersStamped)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of a scan without a cache, which reads every installed app's identity: the same
// folders listed, and each path an identity is read from listed when a folder, its first 4 KiB
// read when a file (all of an Info.plist; of an executable less than the scan takes of its
// header and signature), looked at when missing. Nothing is parsed.
void BM_ListOrphanFoldersRead(benchmark::State& state)
{
    const std::string root = homeWith(0);
    const std::vector<std::string> sources = identitySources(root);
    std::vector<char> buffer(4096);
    for (auto _ : state) {
        size_t n = listOrphanFolders(root);
        for (const std::string& path : sources) {
            struct stat st;
            if (::stat(path.c_str(), &st) != 0) {
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                n += listEntries(path, 65536).size();
            } else if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
                const ssize_t got = ::read(fd, buffer.data(), buffer.size());
                n += got > 0 ? static_cast<size_t>(got) : 0;
                ::close(fd);
            }
        }
        benchmark::DoNotOptimize(n);
    }
    state.counters["sources"] = static_cast<double>(sources.size());
}

BENCHMARK(BM_ListOrphanFoldersRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bytes under `path` as du(1) counts them: one lstat(2) of each entry, every folder listed.
int64_t plainSize(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        return 0;
    }
    int64_t total = st.st_size;
    if (S_ISDIR(st.st_mode)) {
        for (const DirEntry& e : listEntries(path, 65536)) {
            total += plainSize(path + "/" + e.name);
        }
    }
    return total;
}

// The floor of a scan with the apps gone, which measures each find: the same Library folders
// listed, and each item the scan finds (known from one scan before the timing) measured by a
// plain walk, without telling what it is or when it changed.
void BM_ListOrphanFoldersSized(benchmark::State& state)
{
    const std::string root = homeWith(0);
    ScanRoots roots = rootsIn(root);
    roots.applications = {root + "/home/Applications"};
    std::vector<std::string> finds;
    if (auto found = scanOrphans(roots)) {
        for (const OrphanFind& f : *found) {
            finds.push_back(f.hit.Path);
        }
    }
    for (auto _ : state) {
        size_t n = 0;
        for (const char* f : kUserFolders) {
            n += listEntries(root + "/home/Library/" + f, 65536).size();
        }
        for (const char* f : kSystemFolders) {
            n += listEntries(root + "/SystemLibrary/" + f, 65536).size();
        }
        int64_t bytes = 0;
        for (const std::string& path : finds) {
            bytes += plainSize(path);
        }
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["finds"] = static_cast<double>(finds.size());
}

BENCHMARK(BM_ListOrphanFoldersSized)->Unit(benchmark::kMillisecond)->UseRealTime();

// Listing the two Libraries and every folder in them, as `find -maxdepth 2` of them does: the
// floor of a drop, which looks at the entries of each location folder.
size_t listLibraries(const std::string& root)
{
    size_t n = 0;
    for (const std::string& lib : {root + "/home/Library", root + "/SystemLibrary"}) {
        for (const DirEntry& e : listEntries(lib, 65536)) {
            ++n;
            if (e.isDir) {
                n += listEntries(lib + "/" + e.name, 65536).size();
            }
        }
    }
    return n;
}

void BM_ListLibraries(benchmark::State& state)
{
    const std::string root = homeWith(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(listLibraries(root));
    }
    state.counters["entries"] = static_cast<double>(listLibraries(root));
}

BENCHMARK(BM_ListLibraries)->Arg(0)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with find(1), process start included: real time only.
void BM_FindLibraries(benchmark::State& state)
{
    const std::string root = homeWith(0);
    const std::string command =
        "find '" + root + "/home/Library' '" + root + "/SystemLibrary' -maxdepth 2 >/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("find failed");
            return;
        }
    }
}

BENCHMARK(BM_FindLibraries)->Unit(benchmark::kMillisecond)->UseRealTime();

// A drop of one bundle through scanDrop. Second argument: 0 without a cache (as before the
// cache), 1 the first drop of a new cache, 2 a later drop of a cache that served one before.
void cachedDrop(benchmark::State& state)
{
    const int extra = static_cast<int>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    const std::string root = homeWith(extra);
    const std::vector<std::string> paths = {bundlePath(root, kApps / 2)};
    DropOptions options{.roots = rootsIn(root), .scan = kAll};
    size_t found = 0;
    DropControl control;
    control.done = [&found](size_t, DropResult r) { found = r.finds ? r.finds->size() : 0; };
    // Whatever it read settled long ago: the data is generated once and kept.
    if (mode == 2) {
        options.roots.cache = std::make_shared<ScanCache>();
        scanDrop(paths, options, control);
    }
    for (auto _ : state) {
        if (mode == 1) {
            options.roots.cache = std::make_shared<ScanCache>();
        }
        if (const Error err = scanDrop(paths, options, control)) {
            state.SkipWithError(err.message().c_str());
            return;
        }
    }
    const ScanRoots& roots = options.roots;
    if (roots.cache) {
        const auto reads = roots.cache->reads();
        state.counters["identity_reads"] = static_cast<double>(reads.identities);
        state.counters["job_reads"] = static_cast<double>(reads.jobFiles);
    }
    state.counters["finds"] = static_cast<double>(found);
    state.SetComplexityN(kApps + extra);
}

void BM_CachedDrop(benchmark::State& state)
{
    cachedDrop(state);
}

BENCHMARK(BM_CachedDrop)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The later drop as every location folder grows: linear in the entries, or better.
void BM_CachedDropGrowth(benchmark::State& state)
{
    cachedDrop(state);
}

BENCHMARK(BM_CachedDropGrowth)
    ->Args({0, 2})
    ->Args({1000, 2})
    ->Args({4000, 2})
    ->Args({16000, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);

// The orphan scan with the apps installed, its index from a cache that served one before.
void BM_OrphanScanCached(benchmark::State& state)
{
    const std::string root = homeWith(0);
    ScanRoots roots = rootsIn(root);
    roots.cache = std::make_shared<ScanCache>();
    auto finds = scanOrphans(roots);
    for (auto _ : state) {
        finds = scanOrphans(roots);
        if (!finds) {
            state.SkipWithError(finds.error().message().c_str());
            return;
        }
    }
    state.counters["finds"] = static_cast<double>(finds ? finds->size() : 0);
}

BENCHMARK(BM_OrphanScanCached)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same, where every Library folder it looks in changed since the scan before (its times set
// to now, out of the timing), so that each is listed again, as a Caches folder often is.
void BM_OrphanScanCachedFoldersChanged(benchmark::State& state)
{
    const std::string root = homeWith(0);
    ScanRoots roots = rootsIn(root);
    roots.cache = std::make_shared<ScanCache>();
    auto finds = scanOrphans(roots);
    std::vector<std::string> folders;
    for (const char* f : kUserFolders) {
        folders.push_back(root + "/home/Library/" + f);
    }
    for (const char* f : kSystemFolders) {
        folders.push_back(root + "/SystemLibrary/" + f);
    }
    const size_t before = roots.cache->reads().folders;
    for (auto _ : state) {
        state.PauseTiming();
        for (const std::string& f : folders) {
            ::utimensat(AT_FDCWD, f.c_str(), nullptr, 0);
        }
        state.ResumeTiming();
        finds = scanOrphans(roots);
        if (!finds) {
            state.SkipWithError(finds.error().message().c_str());
            return;
        }
    }
    state.counters["listed"] = static_cast<double>(roots.cache->reads().folders - before) /
                               static_cast<double>(state.iterations());
}

BENCHMARK(BM_OrphanScanCachedFoldersChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velkin::bench

int main(int argc, char** argv)
{
    velkin::bench::RatioReporter reporter;
    // All of it runs in this process, so CPU time is a fair measure too, and on a machine shared
    // with other work a steadier one.
    reporter.addRatio("BM_ScanApp/1000", "BM_ScanApp/0", true);
    reporter.addRatio("BM_ScanApp/4000", "BM_ScanApp/0", true);
    reporter.addRatio("BM_ScanApp/16000", "BM_ScanApp/0", true);
    reporter.addRatio("BM_InstalledIndex", "BM_ScanApp/0", true);
    reporter.addRatio("BM_ScanAppRules", "BM_ScanApp/0", true);
    reporter.addRatio("BM_Drop/100/0", "BM_Drop/1/0", true);
    reporter.addRatio("BM_Drop/100/4000", "BM_Drop/1/4000", true);
    reporter.addRatio("BM_Drop/1/0", "BM_ScanApp/0", true);
    reporter.addRatio("BM_DropScannerEach/100", "BM_Drop/1/0", true);
    reporter.addRatio("BM_OrphanScan/1", "BM_ScanApp/0", true);
    reporter.addRatio("BM_OrphanScan/0", "BM_ScanApp/0", true);
    reporter.addRatio("BM_OrphanScan/1", "BM_ListOrphanFolders", true);
    reporter.addRatio("BM_OrphanScan/0", "BM_ListOrphanFolders", true);
    reporter.addRatio("BM_OrphanScanCached", "BM_ListOrphanFolders", true);
    reporter.addRatio("BM_OrphanScanCached", "BM_ListLibraries/0", true);
    reporter.addRatio("BM_OrphanScanCached", "BM_ListOrphanFoldersStamped", true);
    reporter.addRatio("BM_OrphanScanCachedFoldersChanged", "BM_ListOrphanFolders", true);
    reporter.addRatio("BM_OrphanScanCachedFoldersChanged", "BM_ListOrphanFoldersStamped", true);
    reporter.addRatio("BM_OrphanScan/1", "BM_ListOrphanFoldersRead", true);
    reporter.addRatio("BM_OrphanScan/0", "BM_ListOrphanFoldersSized", true);
    // The drop against its floor, the later drop against the first, and both against a drop
    // without a cache.
    reporter.addRatio("BM_CachedDrop/0/0", "BM_FindLibraries");
    reporter.addRatio("BM_CachedDrop/0/1", "BM_FindLibraries");
    reporter.addRatio("BM_CachedDrop/0/2", "BM_FindLibraries");
    reporter.addRatio("BM_CachedDrop/0/0", "BM_ListLibraries/0", true);
    reporter.addRatio("BM_CachedDrop/0/1", "BM_ListLibraries/0", true);
    reporter.addRatio("BM_CachedDrop/0/2", "BM_ListLibraries/0", true);
    reporter.addRatio("BM_CachedDrop/0/2", "BM_CachedDrop/0/1", true);
    reporter.addRatio("BM_CachedDrop/0/1", "BM_CachedDrop/0/0", true);
    reporter.addRatio("BM_CachedDropGrowth/1000/2", "BM_CachedDropGrowth/0/2", true);
    reporter.addRatio("BM_CachedDropGrowth/4000/2", "BM_CachedDropGrowth/0/2", true);
    reporter.addRatio("BM_CachedDropGrowth/16000/2", "BM_CachedDropGrowth/0/2", true);
    reporter.addRatio("BM_ListLibraries/16000", "BM_ListLibraries/0", true);
    reporter.addRatio("BM_CachedDropGrowth/4000/2", "BM_ListLibraries/4000", true);
    reporter.addRatio("BM_CachedDropGrowth/16000/2", "BM_ListLibraries/16000", true);
    return velkin::bench::runWithRatios(argc, argv, reporter);
}
