// The size walk under pressure: deep and comb-shaped trees, too few descriptors, a second
// thread, trees that change while they are walked, stops and progress.

#include "core/fs/size_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/fs/fsutil.h"
#include "core/fs/sysfs.h"
#include "scan_test_util.h"

namespace velkin {
namespace {

using testing::TempDir;
using testing::writeSized;

// Sets the walk's tuning for one test.
class ScopedTuning {
public:
    ScopedTuning(int64_t parallelAfter, size_t maxOpen)
        : threshold_(sizewalk::parallelThreshold()), maxOpen_(sizewalk::maxOpenDirs())
    {
        sizewalk::setParallelThreshold(parallelAfter);
        sizewalk::setMaxOpenDirs(maxOpen);
    }
    ~ScopedTuning()
    {
        sizewalk::setParallelThreshold(threshold_);
        sizewalk::setMaxOpenDirs(maxOpen_);
    }

private:
    int64_t threshold_;
    size_t maxOpen_;
};

size_t countEntries(const char* dir)
{
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        ++n;
    }
    return n;
}
size_t openDescriptors()
{
    return countEntries("/proc/self/fd");
}
// Threads of this process that have not begun to end. A joined thread may still be listed in
// /proc for a moment, but the kernel flags it as exiting (PF_EXITING) before the join can return,
// so this count is exact the moment a join returns, with no wait; a thread still running or
// waiting is never flagged.
size_t threads()
{
    constexpr unsigned long kExiting = 0x4;
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(e.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) {
            continue;  // gone meanwhile
        }
        // The flags word is the 9th field, the 7th after the name, which ends at the last ')'.
        const size_t name = line.rfind(')');
        std::istringstream fields(name == std::string::npos ? std::string() : line.substr(name + 1));
        std::string skip;
        unsigned long flags = 0;
        for (int i = 0; i < 6; ++i) {
            fields >> skip;
        }
        if (!(fields >> flags)) {
            ADD_FAILURE() << "unreadable " << e.path() << ": " << line;
            continue;
        }
        if ((flags & kExiting) == 0) {
            ++n;
        }
    }
    return n;
}
// Threads now, once a first thread has come and gone: a sanitizer starts a thread of its own
// then, which is not ours to count.
size_t baselineThreads()
{
    std::thread([] {}).join();
    return threads();
}

// An oracle independent of the walk: nftw without following links, every name of a file counted.
int64_t gOracleSum = 0;
int64_t oracle(const std::string& root)
{
    gOracleSum = 0;
    nftw(
        root.c_str(),
        [](const char*, const struct stat* st, int type, struct FTW*) {
            if (type == FTW_F || type == FTW_SL || type == FTW_SLN) {
                gOracleSum += st->st_size;
            }
            return 0;
        },
        16, FTW_PHYS);
    return gOracleSum;
}

// A tree of folders, files of random sizes, links (to files, to folders, looping, dangling,
// and out of the tree) and extra hard links to files.
void makeRandomTree(const std::string& root, unsigned seed, int dirs, int filesPerDir,
                    const std::string& outside)
{
    std::mt19937 rng(seed);
    std::vector<std::string> all{root};
    std::vector<std::string> files;
    for (int i = 0; i < dirs; ++i) {
        const std::string& parent = all[rng() % all.size()];
        all.push_back(parent + "/d" + std::to_string(i));
        testing::makeDirs(all.back());
    }
    for (size_t d = 0; d < all.size(); ++d) {
        for (int f = 0; f < filesPerDir; ++f) {
            const std::string path = all[d] + "/f" + std::to_string(f);
            switch (rng() % 8) {
                case 0:
                    ::symlink(rng() % 2 ? ".." : outside.c_str(), path.c_str());
                    break;
                case 1:
                    ::symlink("missing", path.c_str());
                    break;
                case 2:
                    if (!files.empty()) {
                        ::link(files[rng() % files.size()].c_str(), path.c_str());
                        break;
                    }
                    [[fallthrough]];
                default:
                    writeSized(path, rng() % 5000);
                    files.push_back(path);
            }
        }
    }
}

// Creates `count` descriptors' worth of headroom and no more: holes in the descriptor table are
// filled and the limit set just above. Undone by the destructor.
class DescriptorLimit {
public:
    explicit DescriptorLimit(int free)
    {
        ::getrlimit(RLIMIT_NOFILE, &old_);
        int highest = -1;
        for (int fd = 0; fd < 4096; ++fd) {
            if (::fcntl(fd, F_GETFD) != -1) {
                highest = fd;
            }
        }
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
            if (fd > highest) {
                ::close(fd);
                break;
            }
            fillers_.push_back(fd);
        }
        struct rlimit low = old_;
        low.rlim_cur = static_cast<rlim_t>(highest + 1 + free);
        ::setrlimit(RLIMIT_NOFILE, &low);
    }
    ~DescriptorLimit()
    {
        ::setrlimit(RLIMIT_NOFILE, &old_);
        for (int fd : fillers_) {
            ::close(fd);
        }
    }

    // Descriptors that can still be opened, counted by opening them.
    static int available()
    {
        std::vector<int> fds;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
            fds.push_back(fd);
        }
        for (int fd : fds) {
            ::close(fd);
        }
        return static_cast<int>(fds.size());
    }

private:
    struct rlimit old_;
    std::vector<int> fillers_;
};

// The name of the first folder that `fd` lists.
std::string firstFolderListed(int fd)
{
    DIR* dir = ::fdopendir(::dup(fd));
    std::string name;
    while (const struct dirent* d = ::readdir(dir)) {
        if (d->d_type == DT_DIR && d->d_name[0] != '.') {
            name = d->d_name;
            break;
        }
    }
    ::closedir(dir);
    return name;
}

// Each level holds the next level and an empty sibling, which the folder lists after the deep
// branch: the walk must still enter it on the way back up, long after that level's descriptor
// was closed.
TEST(SizeWalkTest, CombCostsOpensInProportionToItsFolders)
{
    constexpr size_t kMaxOpen = 8;
    ScopedTuning tuning(sizewalk::kNever, kMaxOpen);
    TempDir t;
    constexpr int kDepth = 600;
    // Built relative to descriptors: a path that long would cost a lookup per level per call.
    ASSERT_EQ(::mkdir((t / "c").c_str(), 0755), 0);
    int fd = ::open((t / "c").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < kDepth; ++i) {
        ASSERT_EQ(::mkdirat(fd, "x", 0755), 0);
        ASSERT_EQ(::mkdirat(fd, "y", 0755), 0);
        const int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_EQ(::write(file, "x", 1), 1);
        ::close(file);
        const int next = ::openat(fd, firstFolderListed(fd).c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    ::close(fd);
    constexpr int kFolders = 2 * kDepth + 1;

    sysfs::testing::reset();
    const auto size = dirOrFileSize(t / "c");
    const int opens = sysfs::testing::callCount(sysfs::testing::Call::OpenDirAt);
    sysfs::testing::reset();
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(*size, kDepth);
    // Each folder once, and each level at most once more on the way back up; reopening a level
    // from the top each time would cost some 20,000 here.
    EXPECT_LE(opens, 2 * kFolders);
    // rm keeps to descriptors too, where the scratch folder's clean-up would look up each path.
    EXPECT_EQ(std::system(("rm -rf '" + t / "c" + "'").c_str()), 0);
}

// Too few descriptors is no unreadable folder: the walk gives back the ones it holds and goes
// on, and with none left to give it fails instead of counting short.
TEST(SizeWalkTest, OutOfDescriptorsNeverCountsShort)
{
    ScopedTuning tuning(sizewalk::kNever, sizewalk::kDefaultMaxOpenDirs);
    TempDir t;
    std::string dir = t / "r";
    int64_t expected = 0;
    for (int i = 0; i < 40; ++i) {
        writeSized(dir + "/side/f", 3);  // a sibling still to enter after the deep branch
        writeSized(dir + "/g", 1);
        expected += 4;
        dir += "/d";
    }
    testing::makeDirs(dir);
    const std::string root = t / "r";

    struct Case {
        int free;
        const char* error;  // nullptr: the whole sum
    };
    const Case cases[] = {
        {0, "open "},     // the root itself
        {1, "measure "},  // the root, and nothing to give back for its first folder
        {2, nullptr},
        {5, nullptr},
    };
    for (const Case& c : cases) {
        std::expected<int64_t, Error> size;
        {
            DescriptorLimit limit(c.free);
            ASSERT_EQ(DescriptorLimit::available(), c.free);
            size = dirOrFileSize(root);
        }
        if (c.error == nullptr) {
            EXPECT_EQ(size.value_or(-1), expected) << c.free;
        } else if (size.has_value()) {
            ADD_FAILURE() << c.free << " free gave " << *size;
        } else {
            EXPECT_EQ(size.error().message(), c.error + root + ": too many open files");
            EXPECT_EQ(size.error().code(), EMFILE);
        }
    }
}

// The two-thread walk gives exactly the single-thread sum, which is what an independent walk
// counts (every name of a hard-linked file, links as themselves), also while it holds few
// descriptors and reopens folders, and leaves no thread or descriptor behind.
TEST(SizeWalkTest, TwoThreadsGiveTheSameSum)
{
    TempDir t;
    testing::makeDirs(t / "outside");
    writeSized(t / "outside/big", 1 << 20);
    for (unsigned seed = 1; seed <= 4; ++seed) {
        const std::string root = t / ("tree" + std::to_string(seed));
        makeRandomTree(root, seed, 300, 6, t / "outside");
        const int64_t expected = oracle(root);
        {
            ScopedTuning single(sizewalk::kNever, sizewalk::kDefaultMaxOpenDirs);
            EXPECT_EQ(dirOrFileSize(root).value_or(-1), expected) << seed;
        }
        const size_t fds = openDescriptors();
        const size_t threadsBefore = baselineThreads();
        for (size_t maxOpen : {size_t{3}, sizewalk::kDefaultMaxOpenDirs}) {
            ScopedTuning two(0, maxOpen);
            for (int run = 0; run < 25; ++run) {
                ASSERT_EQ(dirOrFileSize(root).value_or(-1), expected) << seed << " " << maxOpen;
                ASSERT_EQ(openDescriptors(), fds);
                ASSERT_EQ(threads(), threadsBefore);
            }
        }
    }
}

// The walk dates what it measures by the newest modification or status change in it, on one
// thread or two, and never by where a link leads.
TEST(SizeWalkTest, DatesWhatItMeasures)
{
    TempDir t;
    testing::makeDirs(t / "outside");
    const std::string root = t / "tree";
    makeRandomTree(root, 7, 300, 6, t / "outside");
    const time_t later = ::time(nullptr) + 86400 * 400;
    const auto setTime = [](const std::string& path, time_t when) {
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    };
    // What links lead to is newer than anything in the tree.
    setTime(t / "outside", later + 5000);
    ASSERT_EQ(::symlink((t / "outside").c_str(), (t / "link").c_str()), 0);
    std::vector<std::string> files, dirs;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (e.is_symlink()) {
            continue;
        }
        (e.is_directory() ? dirs : files).push_back(e.path());
    }
    ASSERT_FALSE(files.empty());
    ASSERT_FALSE(dirs.empty());
    const struct {
        std::string path;
        time_t when;
    } newest[] = {{files[files.size() / 2], later}, {dirs.back(), later + 100}};
    const auto measure = [](const std::string& path) {
        NewestChange changed{1, false};
        SizeWalkControl control;
        control.newest = &changed;
        const auto size = dirOrFileSize(path, control);
        EXPECT_TRUE(size.has_value());
        return changed;
    };
    for (const auto& n : newest) {
        setTime(n.path, n.when);
        for (const int64_t parallelAfter : {sizewalk::kNever, int64_t{0}}) {
            ScopedTuning tuning(parallelAfter, 3);
            for (int run = 0; run < 10; ++run) {
                const NewestChange changed = measure(root);
                ASSERT_TRUE(changed.whole) << n.path;
                ASSERT_EQ(changed.time, n.when) << n.path << " " << parallelAfter;
            }
        }
    }
    // A link is dated by itself, a file by its own times.
    struct stat link;
    ASSERT_EQ(::lstat((t / "link").c_str(), &link), 0);
    EXPECT_EQ(measure(t / "link").time, std::max(link.st_mtime, link.st_ctime));
    EXPECT_EQ(measure(newest[0].path).time, later);
}

// Folders renamed, swapped for links and removed while both threads walk: the walk never
// follows a link out of the tree, counts what stays put, and always ends cleanly.
TEST(SizeWalkTest, TreeChangingUnderTheWalk)
{
    TempDir t;
    testing::makeDirs(t / "outside");
    writeSized(t / "outside/huge", 0);
    ASSERT_EQ(::truncate((t / "outside/huge").c_str(), int64_t{1} << 40), 0);
    const std::string root = t / "tree";
    makeRandomTree(root + "/stable", 11, 200, 5, "/nonexistent");
    const int64_t stable = oracle(root + "/stable");
    constexpr int kMoving = 20;
    for (int i = 0; i < kMoving; ++i) {
        makeRandomTree(root + "/m" + std::to_string(i), 100 + i, 10, 4, "/nonexistent");
    }
    const int64_t moving = oracle(root) - stable;

    ScopedTuning tuning(0, 4);
    const size_t fds = openDescriptors();
    const size_t threadsBefore = baselineThreads();
    std::jthread mutator([&](std::stop_token stop) {
        std::mt19937 rng(5);
        const std::string away = t / "away";
        while (!stop.stop_requested()) {
            const std::string m = root + "/m" + std::to_string(rng() % kMoving);
            const std::string deep = m + "/d" + std::to_string(rng() % 10);
            switch (rng() % 3) {
                case 0:  // a folder swapped for a link to outside, then back
                    if (::rename(deep.c_str(), away.c_str()) == 0) {
                        ::symlink((t / "outside").c_str(), deep.c_str());
                        ::unlink(deep.c_str());
                        ::rename(away.c_str(), deep.c_str());
                    }
                    break;
                case 1:  // moved up and back
                    if (::rename(deep.c_str(), (m + "-x").c_str()) == 0) {
                        ::rename((m + "-x").c_str(), deep.c_str());
                    }
                    break;
                default:  // an empty folder made and removed
                    ::mkdir((m + "/new").c_str(), 0755);
                    ::rmdir((m + "/new").c_str());
            }
        }
    });
    for (int run = 0; run < 300; ++run) {
        const auto size = dirOrFileSize(root);
        ASSERT_TRUE(size.has_value()) << size.error().message();
        ASSERT_GE(*size, stable);
        // A folder moved while it was walked may be met twice, and a link by its own length:
        // never the 1 TiB outside.
        ASSERT_LE(*size, stable + 2 * moving + 4096);
    }
    mutator.request_stop();
    mutator.join();
    EXPECT_EQ(openDescriptors(), fds);
    EXPECT_EQ(threads(), threadsBefore);
}

// A stop, from a progress report or from another thread at any moment, ends the walk with
// errCancelled or lets it finish whole; either way no thread or descriptor is left.
TEST(SizeWalkTest, StopEndsTheWalkCleanly)
{
    TempDir t;
    const std::string root = t / "tree";
    makeRandomTree(root, 3, 1000, 6, "/nonexistent");
    const int64_t expected = oracle(root);
    const size_t fds = openDescriptors();
    const size_t threadsBefore = baselineThreads();

    for (int64_t parallelAfter : {int64_t{0}, sizewalk::kNever}) {
        ScopedTuning tuning(parallelAfter, 4);
        std::stop_source source;
        SizeWalkControl control{source.get_token(),
                                [&](int64_t, int64_t) { source.request_stop(); }};
        const auto size = dirOrFileSize(root, control);
        ASSERT_FALSE(size.has_value());
        EXPECT_TRUE(size.error().is(errCancelled));
        EXPECT_EQ(openDescriptors(), fds);

        std::mt19937 rng(9);
        for (int run = 0; run < 200; ++run) {
            std::stop_source s;
            std::jthread stopper([&s, spin = rng() % 3000000] {
                for (unsigned i = 0; i < spin; ++i) {
                    asm volatile("" ::: "memory");  // keep the spin from being optimised away
                }
                s.request_stop();
            });
            const auto r = dirOrFileSize(root, SizeWalkControl{s.get_token(), {}});
            stopper.join();
            if (r.has_value()) {
                ASSERT_EQ(*r, expected);
            } else {
                ASSERT_TRUE(r.error().is(errCancelled));
            }
            ASSERT_EQ(openDescriptors(), fds);
            ASSERT_EQ(threads(), threadsBefore);
        }
    }
}

// Progress comes on the calling thread, every few thousand entries, and only ever grows
// towards the final sum.
TEST(SizeWalkTest, ProgressOnTheCallingThread)
{
    TempDir t;
    const std::string root = t / "tree";
    makeRandomTree(root, 4, 1200, 7, "/nonexistent");  // some 9,600 entries
    const int64_t expected = oracle(root);
    for (int64_t parallelAfter : {int64_t{0}, sizewalk::kNever}) {
        ScopedTuning tuning(parallelAfter, sizewalk::kDefaultMaxOpenDirs);
        const auto caller = std::this_thread::get_id();
        int calls = 0;
        int64_t lastBytes = 0;
        int64_t lastEntries = 0;
        bool ordered = true;
        SizeWalkControl control{{}, [&](int64_t bytes, int64_t entries) {
                                    ordered = ordered && std::this_thread::get_id() == caller &&
                                              bytes >= lastBytes && entries >= lastEntries &&
                                              bytes <= expected;
                                    lastBytes = bytes;
                                    lastEntries = entries;
                                    ++calls;
                                }};
        EXPECT_EQ(dirOrFileSize(root, control).value_or(-1), expected);
        EXPECT_TRUE(ordered) << parallelAfter;
        // The calling thread reports as its own share passes each few thousand entries; how
        // large a share the second thread takes is not fixed.
        EXPECT_GE(calls, parallelAfter == 0 ? 1 : 2) << parallelAfter;
    }
}

}  // namespace
}  // namespace velkin
