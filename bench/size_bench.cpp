// dirOrFileSize on one thread and on two, against the walk it replaced, the plainest fast walk
// and `du -sb`: on a generated tree of about 270,000 entries, on small trees, on trees of a few
// thousand entries (where a second thread starts to pay), and on 100,000-level chains and combs.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <stop_token>
#include <string>

#include "bench_data.h"
#include "core/fs/fsutil.h"
#include "core/fs/size_walk.h"
#include "old_size_walk.h"
#include "ratio_reporter.h"

extern char** environ;

namespace velkin::bench {
namespace {

// Levels below the root: how many of each folder's 10-50 entries are folders themselves. The
// deepest level holds only files, symbolic links and a few hard links.
constexpr int kDirsPerLevel[] = {16, 10, 8, 6, 0};

void makeLevel(const std::string& dir, int level, std::mt19937_64& rng, std::string& lastFile)
{
    std::uniform_int_distribution<int> fanout(10, 50);
    std::uniform_int_distribution<int64_t> size(0, 256 * 1024);
    std::uniform_int_distribution<int> pick(0, 999);
    const int dirs = kDirsPerLevel[level];
    const int entries = level == 0 ? dirs : fanout(rng);
    for (int i = 0; i < entries; ++i) {
        const std::string path = dir + "/e" + std::to_string(i);
        if (i < dirs) {
            makeDir(path);
            makeLevel(path, level + 1, rng, lastFile);
            continue;
        }
        const int p = pick(rng);
        if (p < 10) {
            makeSymlink(p < 5 ? "../.." : "e0", path);  // loops and siblings: never followed
        } else if (p < 11 && !lastFile.empty()) {
            if (::link(lastFile.c_str(), path.c_str()) != 0) {
                makeSparseFile(path, size(rng));
            }
        } else {
            makeSparseFile(path, size(rng));
            lastFile = path;
        }
    }
}

std::string bigTree()
{
    static const std::string dir =
        ensureData("size-tree", "v1 seed=7 levels=16,10,8,6,0", [](const std::string& d) {
            std::mt19937_64 rng(7);
            std::string lastFile;
            makeLevel(d, 0, rng, lastFile);
            for (int i = 0; i < 4; ++i) {  // a few large files
                makeSparseFile(d + "/e" + std::to_string(i) + "/large" + std::to_string(i),
                               (int64_t{2} + i) << 30);
            }
        });
    return dir;
}

// The plainest fast single-thread walk: descriptors, getdents64 (readdir elsewhere) and fstatat
// relative to them.
int64_t plainWalk(int dirFd);

int64_t plainEntry(int dirFd, const char* name)
{
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
        return 0;
    }
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        return st.st_size;
    }
    const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    const int64_t sum = plainWalk(fd);
    ::close(fd);
    return sum;
}

int64_t plainWalk(int dirFd)
{
    int64_t sum = 0;
#if defined(__linux__)
    alignas(8) char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::getdents64(dirFd, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        for (ssize_t off = 0; off < n;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(buf + off);
            off += d->d_reclen;
            sum += plainEntry(dirFd, d->d_name);
        }
    }
#else
    DIR* dir = ::fdopendir(::dup(dirFd));
    while (dir != nullptr) {
        const struct dirent* d = ::readdir(dir);
        if (d == nullptr) {
            ::closedir(dir);
            break;
        }
        sum += plainEntry(dirFd, d->d_name);
    }
#endif
    return sum;
}

int64_t countEntries(int dirFd)
{
    int64_t count = 0;
    DIR* d = ::fdopendir(dirFd);
    while (const struct dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        ++count;
        if (e->d_type == DT_DIR) {
            count += countEntries(::openat(dirFd, e->d_name, O_RDONLY | O_DIRECTORY));
        }
    }
    ::closedir(d);
    return count;
}

// Runs `du -sb <dir>` and returns the byte count it prints.
int64_t duSb(const std::string& dir)
{
    int fds[2];
    if (::pipe(fds) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    ::posix_spawn_file_actions_addclose(&actions, fds[0]);
    char du[] = "du";
    char sb[] = "-sb";
    std::string path = dir;
    char* argv[] = {du, sb, path.data(), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, "du", &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (rc != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return std::strtoll(out.c_str(), nullptr, 10);
}

// Small trees: a few entries, a few hundred.
std::string fewTree()
{
    static const std::string dir = ensureData("size-few", "v1", [](const std::string& d) {
        for (int i = 0; i < 4; ++i) {
            makeSparseFile(d + "/f" + std::to_string(i), 1000 * i);
        }
        makeDir(d + "/sub");
        makeSparseFile(d + "/sub/f", 77);
    });
    return dir;
}

// `folders` folders of 20 entries each (19 files and the next folder, two levels deep).
void makeFlat(const std::string& d, int folders)
{
    for (int i = 0; i < folders; ++i) {
        const std::string f =
            d + "/d" + std::to_string(i / 20) + (i % 20 ? "/e" + std::to_string(i % 20) : "");
        makeDir(d + "/d" + std::to_string(i / 20));
        makeDir(f);
        for (int k = 0; k < 19; ++k) {
            makeSparseFile(f + "/f" + std::to_string(k), 100 * k);
        }
    }
}

std::string flatTree(int entries)
{
    const std::string name = "size-flat" + std::to_string(entries);
    return ensureData(name, "v1", [entries](const std::string& d) { makeFlat(d, entries / 20); });
}

std::string hundredsTree()
{
    static const std::string dir = flatTree(300);
    return dir;
}

// A chain: each level holds a file and the next level. A comb: each level holds a file, the
// next level and an empty folder that the level lists after the next level, so the walk comes
// back to each level, long after it closed that level's descriptor, for one more folder.
// Built relative to descriptors, as no path reaches that deep.
void makeDeep(const std::string& d, int levels, bool comb)
{
    int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < levels; ++i) {
        const int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ::ftruncate(file, 10);
        ::close(file);
        std::string next = "x";
        ::mkdirat(fd, "x", 0755);
        if (comb) {
            ::mkdirat(fd, "y", 0755);
            DIR* dir = ::fdopendir(::dup(fd));
            while (const struct dirent* e = ::readdir(dir)) {
                if (e->d_type == DT_DIR && e->d_name[0] != '.') {
                    next = e->d_name;
                    break;
                }
            }
            ::closedir(dir);
        }
        const int child = ::openat(fd, next.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = child;
        if (fd < 0) {
            std::fprintf(stderr, "deep tree: level %d: %s\n", i, std::strerror(errno));
            std::exit(1);
        }
    }
    ::close(fd);
}

std::string deepTree(int levels, bool comb)
{
    const std::string name =
        std::string(comb ? "size-comb" : "size-chain") + std::to_string(levels);
    return ensureData(name, "v1", [=](const std::string& d) { makeDeep(d, levels, comb); });
}

std::string chain100k()
{
    static const std::string dir = deepTree(100000, false);
    return dir;
}
std::string comb100k()
{
    static const std::string dir = deepTree(100000, true);
    return dir;
}
std::string comb10k()
{
    static const std::string dir = deepTree(10000, true);
    return dir;
}
std::string flat2k()
{
    static const std::string dir = flatTree(2000);
    return dir;
}
std::string flat8k()
{
    static const std::string dir = flatTree(8000);
    return dir;
}
std::string flat32k()
{
    static const std::string dir = flatTree(32000);
    return dir;
}

using Tree = std::string (*)();

// The single-thread sum of each tree, which every walk must give.
int64_t expectedSum(Tree tree)
{
    static std::map<Tree, int64_t> sums;
    if (auto it = sums.find(tree); it != sums.end()) {
        return it->second;
    }
    sizewalk::setParallelThreshold(sizewalk::kNever);
    const int64_t sum = dirOrFileSize(tree()).value_or(-1);
    sizewalk::setParallelThreshold(sizewalk::kDefaultParallelThreshold);
    return sums[tree] = sum;
}

void finish(benchmark::State& state, Tree tree, int64_t sum)
{
    state.counters["MiB"] = static_cast<double>(sum) / (1 << 20);
    if (sum != expectedSum(tree)) {
        state.SkipWithError("sum differs from the single-thread walk");
    }
}

// The walk as it was.
void BM_Old(benchmark::State& state, Tree tree)
{
    const std::string dir = tree();
    int64_t sum = 0;
    for (auto _ : state) {
        sum = oldDirOrFileSize(dir);
        benchmark::DoNotOptimize(sum);
    }
    finish(state, tree, sum);
}

// dirOrFileSize with the second thread allowed after `threshold` entries.
double cpuSeconds(clockid_t clock)
{
    struct timespec ts;
    ::clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// dirOrFileSize with the second thread allowed after `threshold` entries. Besides the times it
// reports the CPU time of the calling thread and of the rest of the process (the helper) per
// walk: the larger of the two is what the walk would take with a core to each thread, which a
// busy machine's real times cannot show.
void walkWith(benchmark::State& state, Tree tree, int64_t threshold, const SizeWalkControl& control)
{
    const std::string dir = tree();
    expectedSum(tree);
    sizewalk::setParallelThreshold(threshold);
    int64_t sum = 0;
    // Read around the loop: the clocks are system calls, which would weigh on the small trees.
    const double t0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double p0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    for (auto _ : state) {
        sum = dirOrFileSize(dir, control).value_or(-1);
        benchmark::DoNotOptimize(sum);
    }
    const double caller = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0;
    const double all = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - p0;
    sizewalk::setParallelThreshold(sizewalk::kDefaultParallelThreshold);
    finish(state, tree, sum);
    const double n = static_cast<double>(state.iterations());
    state.counters["caller_ms"] = caller / n * 1e3;
    state.counters["helper_ms"] = (all - caller) / n * 1e3;
    state.counters["longest_ms"] = std::max(caller, all - caller) / n * 1e3;
}

void BM_One(benchmark::State& state, Tree tree)
{
    walkWith(state, tree, sizewalk::kNever, {});
}

// As the application calls it: a second thread once the walk proves large.
void BM_Two(benchmark::State& state, Tree tree)
{
    walkWith(state, tree, sizewalk::kDefaultParallelThreshold, {});
}

// A second thread from the first folder on: what the threshold saves on smaller trees.
void BM_TwoAtOnce(benchmark::State& state, Tree tree)
{
    walkWith(state, tree, 0, {});
}

// With a stop token and a progress callback, as the window calls it.
void BM_TwoWatched(benchmark::State& state, Tree tree)
{
    std::stop_source stop;
    int64_t seen = 0;
    SizeWalkControl control{stop.get_token(), [&](int64_t bytes, int64_t) { seen = bytes; }};
    walkWith(state, tree, sizewalk::kDefaultParallelThreshold, control);
    benchmark::DoNotOptimize(seen);
}

void BM_Plain(benchmark::State& state, Tree tree)
{
    const std::string dir = tree();
    int64_t sum = 0;
    for (auto _ : state) {
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        sum = plainWalk(fd);
        ::close(fd);
        benchmark::DoNotOptimize(sum);
    }
    finish(state, tree, sum);
    state.counters["entries"] =
        static_cast<double>(countEntries(::open(dir.c_str(), O_RDONLY | O_DIRECTORY)));
}

// du counts folders too and each hard-linked file once.
void BM_Du(benchmark::State& state, Tree tree)
{
    const std::string dir = tree();
    int64_t sum = 0;
    for (auto _ : state) {
        sum = duSb(dir);
    }
    state.counters["MiB"] = static_cast<double>(sum) / (1 << 20);
}

#define WALKS(tree)                       \
    BENCHMARK_CAPTURE(BM_Old, tree, tree) \
        ->Unit(benchmark::kMillisecond)   \
        ->UseRealTime()                   \
        ->MeasureProcessCPUTime();        \
    BENCHMARK_CAPTURE(BM_One, tree, tree) \
        ->Unit(benchmark::kMillisecond)   \
        ->UseRealTime()                   \
        ->MeasureProcessCPUTime();        \
    BENCHMARK_CAPTURE(BM_Two, tree, tree) \
        ->Unit(benchmark::kMillisecond)   \
        ->UseRealTime()                   \
        ->MeasureProcessCPUTime()

WALKS(bigTree);
BENCHMARK_CAPTURE(BM_TwoWatched, bigTree, bigTree)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_Plain, bigTree, bigTree)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_Du, bigTree, bigTree)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

WALKS(fewTree);
WALKS(hundredsTree);

WALKS(flat2k);
WALKS(flat8k);
WALKS(flat32k);
BENCHMARK_CAPTURE(BM_TwoAtOnce, fewTree, fewTree)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_TwoAtOnce, flat2k, flat2k)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_TwoAtOnce, flat8k, flat8k)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_TwoAtOnce, flat32k, flat32k)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// Deep trees take seconds a walk: fewer runs.
#define DEEP(bm, tree, reps)            \
    BENCHMARK_CAPTURE(bm, tree, tree)   \
        ->Unit(benchmark::kMillisecond) \
        ->UseRealTime()                 \
        ->MeasureProcessCPUTime()       \
        ->Iterations(1)                 \
        ->Repetitions(reps)
DEEP(BM_Old, chain100k, 3);
DEEP(BM_One, chain100k, 3);
DEEP(BM_Two, chain100k, 3);
DEEP(BM_Du, chain100k, 3);
DEEP(BM_One, comb100k, 3);  // the walk as it was takes minutes here
DEEP(BM_Two, comb100k, 3);
DEEP(BM_Du, comb100k, 3);
DEEP(BM_Old, comb10k, 1);
DEEP(BM_One, comb10k, 3);

}  // namespace
}  // namespace velkin::bench

int main(int argc, char** argv)
{
    velkin::bench::RatioReporter reporter;
    const auto ratio = [&](const std::string& a, const std::string& b, bool cpu = false) {
        reporter.addRatio(a, b, cpu);
    };
    for (const char* tree :
         {"bigTree", "fewTree", "hundredsTree", "flat2k", "flat8k", "flat32k", "chain100k"}) {
        const std::string t = std::string("/") + tree;
        ratio("BM_One" + t, "BM_Old" + t, true);
        ratio("BM_Two" + t, "BM_Old" + t);
        ratio("BM_Two" + t, "BM_One" + t, true);  // cpu: both threads, the cost of sharing
    }
    for (const char* tree : {"fewTree", "flat2k", "flat8k", "flat32k"}) {
        ratio(std::string("BM_TwoAtOnce/") + tree, std::string("BM_One/") + tree, true);
    }
    ratio("BM_TwoWatched/bigTree", "BM_Two/bigTree");
    ratio("BM_Plain/bigTree", "BM_Old/bigTree", true);
    for (const char* tree : {"bigTree", "chain100k", "comb100k"}) {
        const std::string t = std::string("/") + tree;
        ratio("BM_One" + t, "BM_Du" + t);
        ratio("BM_Two" + t, "BM_Du" + t);
    }
    ratio("BM_Old/bigTree", "BM_Du/bigTree");
    ratio("BM_Two/comb100k", "BM_One/comb100k", true);
    ratio("BM_One/comb10k", "BM_Old/comb10k");
    return velkin::bench::runWithRatios(argc, argv, reporter);
}
