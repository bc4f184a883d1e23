// dirOrFileSize against the plainest fast walk and against `du -sb`, on one generated tree of
// about 270,000 entries.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>

#include "bench_data.h"
#include "core/fs/fsutil.h"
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

std::string tree()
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

void BM_DirOrFileSize(benchmark::State& state)
{
    const std::string dir = tree();
    int64_t sum = 0;
    for (auto _ : state) {
        sum = dirOrFileSize(dir).value_or(-1);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["GiB"] = static_cast<double>(sum) / (1 << 30);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (sum != plainWalk(fd)) {
        state.SkipWithError("sum differs from the plain walk");
    }
    ::close(fd);
}

void BM_PlainWalk(benchmark::State& state)
{
    const std::string dir = tree();
    int64_t sum = 0;
    for (auto _ : state) {
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        sum = plainWalk(fd);
        ::close(fd);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["GiB"] = static_cast<double>(sum) / (1 << 30);
    state.counters["entries"] =
        static_cast<double>(countEntries(::open(tree().c_str(), O_RDONLY | O_DIRECTORY)));
}

// du counts folders too and each hard-linked file once.
void BM_DuSb(benchmark::State& state)
{
    const std::string dir = tree();
    int64_t sum = 0;
    for (auto _ : state) {
        sum = duSb(dir);
    }
    state.counters["GiB"] = static_cast<double>(sum) / (1 << 30);
}

BENCHMARK(BM_DirOrFileSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWalk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DuSb)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velkin::bench

int main(int argc, char** argv)
{
    velkin::bench::RatioReporter reporter;
    reporter.addRatio("BM_DirOrFileSize", "BM_PlainWalk", true);
    reporter.addRatio("BM_DirOrFileSize", "BM_DuSb");
    reporter.addRatio("BM_PlainWalk", "BM_DuSb");
    return velkin::bench::runWithRatios(argc, argv, reporter);
}
