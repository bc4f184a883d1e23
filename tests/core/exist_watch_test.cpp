#include "core/fs/exist_watch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/privilege.h"
#include "common/temp_dir.h"
#include "core/fs/fsutil.h"
#include "core/fs/sysfs.h"

namespace velkin {
namespace {

using ::testing::UnorderedElementsAreArray;
using testutil::TempDir;
namespace calls = sysfs::testing;
namespace fs = std::filesystem;

void touch(const std::string& path)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x";
}

// Back-dates a folder's modification time, so that the next change to its entries gives it a
// time of its own even within the grain of the file system's clock.
void backdate(const std::string& dir)
{
    const timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), times, 0), 0) << dir;
}

// A clock an hour ahead: every folder's times look settled, so passes lean on the folders as
// far as they may. Only safe where each change leaves other times behind (see backdate).
ExistenceWatch::Clock aheadClock()
{
    return [] { return std::chrono::system_clock::now() + std::chrono::hours(1); };
}

// What one status query per path says.
std::vector<ExistenceWatch::Id> goneByQuery(const std::vector<std::string>& paths)
{
    std::vector<ExistenceWatch::Id> gone;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!pathExists(paths[i])) {
            gone.push_back(i);
        }
    }
    return gone;
}

class ExistenceWatchTest : public ::testing::Test {
protected:
    void SetUp() override { calls::reset(); }
    void TearDown() override { calls::reset(); }

    int queries() const
    {
        return calls::callCount(calls::Call::Stat, t_.path()) +
               calls::callCount(calls::Call::Lstat, t_.path());
    }

    TempDir t_;
};

// Every way an entry can go, or stay although its folder changed, against a settled folder
// (the clock ahead) and a fresh one (the real clock): the verdict is always the one a status
// query per path gives.
TEST_F(ExistenceWatchTest, VerdictIsThatOfAQueryPerPath)
{
    for (const bool ahead : {true, false}) {
        SCOPED_TRACE(ahead ? "settled folders" : "recent folders");
        TempDir t(t_.path());
        const std::vector<std::string> paths = {
            t / "a/removed",            // 0: deleted
            t / "a/kept",               // 1: stays, in a folder that changed
            t / "l/link-to-elsewhere",  // 2: its target, in another folder, goes; its own
                                        //    folder does not change
            t / "a/link-to-kept",       // 3: a link that still resolves
            t / "b/inside",             // 4: its folder is renamed away
            t / "c/same-name",          // 5: its folder is replaced by one holding the same name
            t / "c/only-in-old",        // 6: ... and not this one
            t / "d/through-link",       // 7: its folder becomes a link to one holding it
            t / "e/quiet",              // 8: nothing happens anywhere near it
            t / "e/replaced-by-link",   // 9: becomes a dangling link
        };
        for (const auto& p : {paths[0], paths[1], paths[4], paths[5], paths[6], paths[7], paths[8],
                              paths[9], t / "x/target"}) {
            touch(p);
        }
        fs::create_directories(t / "l");
        fs::create_symlink(t / "x/target", paths[2]);
        fs::create_symlink("kept", paths[3]);
        for (const char* dir : {"a", "b", "c", "d", "e", "l", "x"}) {
            backdate(t / dir);
        }

        ExistenceWatch watch(ahead ? aheadClock() : ExistenceWatch::Clock());
        for (size_t i = 0; i < paths.size(); ++i) {
            watch.add(i, paths[i]);
        }
        EXPECT_THAT(watch.pass(), ::testing::IsEmpty());
        EXPECT_THAT(watch.pass(), ::testing::IsEmpty());

        fs::remove(paths[0]);
        fs::remove(t / "x/target");
        fs::rename(t / "b", t / "b-moved");
        fs::rename(t / "c", t / "c-old");
        touch(t / "c/same-name");
        touch(t / "d2/through-link");
        fs::remove_all(t / "d");
        fs::create_symlink(t / "d2", t / "d");
        fs::remove(paths[9]);
        fs::create_symlink(t / "nowhere", paths[9]);

        const auto expected = goneByQuery(paths);
        EXPECT_THAT(expected,
                    UnorderedElementsAreArray(std::vector<ExistenceWatch::Id>{0, 2, 4, 6, 9}));
        EXPECT_THAT(watch.pass(), UnorderedElementsAreArray(expected));
        // Gone entries stay watched, and stay gone, until they are removed.
        EXPECT_THAT(watch.pass(), UnorderedElementsAreArray(expected));
        for (const auto id : expected) {
            watch.remove(id);
        }
        EXPECT_THAT(watch.pass(), ::testing::IsEmpty());
        EXPECT_EQ(watch.size(), paths.size() - expected.size());
    }
}

// The saving: a settled folder that did not change costs one query for all its entries; a
// recent one is asked entry by entry, since a change within its time stamp's grain would not
// show. Links are always asked.
TEST_F(ExistenceWatchTest, QueriesPerPass)
{
    const int kFolders = 3;
    const int kPerFolder = 40;
    std::vector<std::string> paths;
    for (int f = 0; f < kFolders; ++f) {
        for (int i = 0; i < kPerFolder; ++i) {
            paths.push_back(t_ / ("f" + std::to_string(f) + "/item" + std::to_string(i)));
            touch(paths.back());
        }
        backdate(t_ / ("f" + std::to_string(f)));
    }
    fs::create_symlink("item0", t_ / "f0/link");

    for (const bool ahead : {true, false}) {
        SCOPED_TRACE(ahead ? "settled folders" : "recent folders");
        ExistenceWatch watch(ahead ? aheadClock() : ExistenceWatch::Clock());
        for (size_t i = 0; i < paths.size(); ++i) {
            watch.add(i, paths[i]);
        }
        watch.add(paths.size(), t_ / "f0/link");

        calls::reset();
        EXPECT_THAT(watch.pass(), ::testing::IsEmpty());
        // The folders, every entry, and the link once more to follow it.
        EXPECT_EQ(queries(), kFolders + kFolders * kPerFolder + 1 + 1);

        calls::reset();
        EXPECT_THAT(watch.pass(), ::testing::IsEmpty());
        if (ahead) {
            EXPECT_EQ(queries(), kFolders + 2);
        } else {
            EXPECT_EQ(queries(), kFolders + kFolders * kPerFolder + 2);
        }
    }

    // A new entry in a trusted folder is asked once, then trusted with the rest.
    ExistenceWatch watch(aheadClock());
    for (size_t i = 0; i < paths.size(); ++i) {
        watch.add(i, paths[i]);
    }
    watch.pass();
    watch.add(1000, paths[0]);
    calls::reset();
    EXPECT_THAT(watch.pass(), ::testing::IsEmpty());
    EXPECT_EQ(queries(), kFolders + 1);
}

// A folder that cannot be examined any more, or that can still be examined but no longer
// searched, takes its entries with it. Needs a run without the capabilities that let root
// search any folder.
TEST(ExistenceWatchPermissionTest, UnsearchableFoldersTakeTheirEntries)
{
    TempDir t;
    touch(t / "outer/inner/a");
    touch(t / "shut/b");
    touch(t / "open/c");
    for (const char* dir : {"outer", "outer/inner", "shut", "open"}) {
        backdate(t / dir);
    }
    ExistenceWatch watch(aheadClock());
    watch.add(1, t / "outer/inner/a");
    watch.add(2, t / "shut/b");
    watch.add(3, t / "open/c");
    watch.pass();
    watch.pass();

    ASSERT_EQ(::chmod((t / "outer").c_str(), 0), 0);
    ASSERT_EQ(::chmod((t / "shut").c_str(), 0), 0);
    if (testutil::bypassesPermissions()) {
        ASSERT_EQ(std::getenv("VELKIN_EXPECT_UNPRIVILEGED"), nullptr) << "still privileged";
        GTEST_SKIP() << "permission bits are bypassed here; run without DAC capabilities";
    }
    EXPECT_THAT(watch.pass(), UnorderedElementsAreArray(std::vector<ExistenceWatch::Id>{1, 2}));

    ASSERT_EQ(::chmod((t / "outer").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((t / "shut").c_str(), 0755), 0);
    EXPECT_THAT(watch.pass(), ::testing::IsEmpty());
}

TEST_F(ExistenceWatchTest, StopEndsThePassEarly)
{
    ExistenceWatch watch;
    for (int i = 0; i < 10; ++i) {
        watch.add(i, t_ / ("missing" + std::to_string(i)));
    }
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THAT(watch.pass(stop.get_token()), ::testing::IsEmpty());
    EXPECT_EQ(watch.pass().size(), 10u);
}

}  // namespace
}  // namespace velkin
