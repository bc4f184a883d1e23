#include "core/fs/fsutil.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "common/privilege.h"
#include "core/fs/size_walk.h"
#include "scan_test_util.h"

namespace velkin {
namespace {

using testing::TempDir;
using testing::writeSized;

TEST(PathExistsTest, FollowsLinks)
{
    TempDir t;
    writeSized(t / "file", 3);
    ASSERT_EQ(::symlink("file", (t / "good").c_str()), 0);
    ASSERT_EQ(::symlink("missing", (t / "dangling").c_str()), 0);
    EXPECT_TRUE(pathExists(t / "file"));
    EXPECT_TRUE(pathExists(t / "good"));
    EXPECT_FALSE(pathExists(t / "dangling"));
    EXPECT_FALSE(pathExists(t / "missing"));
    EXPECT_FALSE(pathExists(t / "file/below"));
}

TEST(DirOrFileSizeTest, SumsFilesAndCountsLinksAsThemselves)
{
    TempDir t;
    testing::makeDirs(t / "empty");
    writeSized(t / "tree/ten", 10);
    writeSized(t / "tree/sub/five", 5);
    writeSized(t / "big", 100000);
    // Inside the tree a link adds its own length (the length of its target text), never the
    // target's size, and a link to a folder is not entered.
    const std::string target = t / "big";
    ASSERT_EQ(::symlink(target.c_str(), (t / "tree/sub/link").c_str()), 0);
    ASSERT_EQ(::symlink(t.path().c_str(), (t / "tree/loop").c_str()), 0);
    const int64_t links = static_cast<int64_t>(target.size() + t.path().size());
    // As the root, a link to a file gives the file's size, a link to a folder its own.
    ASSERT_EQ(::symlink("big", (t / "to-file").c_str()), 0);
    ASSERT_EQ(::symlink("tree", (t / "to-dir").c_str()), 0);
    // A file counts once for each of its names, whichever order the walk meets them in.
    writeSized(t / "hard/a", 10);
    ASSERT_EQ(::link((t / "hard/a").c_str(), (t / "hard/b").c_str()), 0);

    struct Case {
        std::string path;
        int64_t size;
    };
    const Case cases[] = {
        {t / "empty", 0},         {t / "big", 100000},
        {t / "tree", 15 + links}, {t / "tree/sub", 5 + static_cast<int64_t>(target.size())},
        {t / "to-file", 100000},  {t / "to-dir", 4},
        {t / "hard", 20},
    };
    for (const Case& c : cases) {
        const auto size = dirOrFileSize(c.path);
        ASSERT_TRUE(size.has_value()) << c.path;
        EXPECT_EQ(*size, c.size) << c.path;
    }
}

TEST(DirOrFileSizeTest, MissingPathIsAnError)
{
    TempDir t;
    const std::string missing = t / "missing";
    const auto size = dirOrFileSize(missing);
    ASSERT_FALSE(size.has_value());
    EXPECT_EQ(size.error().message(), "stat " + missing + ": no such file or directory");
    EXPECT_TRUE(size.error().isNotFound());

    ASSERT_EQ(::symlink("missing", (t / "dangling").c_str()), 0);
    EXPECT_FALSE(dirOrFileSize(t / "dangling").has_value());
}

// Sparse files count by their length, as the window shows it, not by the blocks they use.
TEST(DirOrFileSizeTest, SparseFileCountsItsLength)
{
    TempDir t;
    const std::string path = t / "dir/sparse";
    writeSized(path, 0);
    ASSERT_EQ(::truncate(path.c_str(), 1 << 30), 0);
    EXPECT_EQ(dirOrFileSize(t / "dir").value_or(-1), int64_t{1} << 30);
}

// A chain far deeper than the descriptors the process may hold: the walk must not run out of
// them, nor lose the folders it comes back to.
TEST(DirOrFileSizeTest, DeepTreeWithinDescriptorLimit)
{
    TempDir t;
    constexpr int kDepth = 200;
    std::string dir = t / "r";
    int64_t expected = 0;
    for (int i = 0; i < kDepth; ++i) {
        writeSized(dir + "/f", 1);
        writeSized(dir + "/z/g", 2);  // a sibling folder, maybe entered after the chain
        expected += 3;
        dir += "/d";
    }
    testing::makeDirs(dir);

    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    struct rlimit low = old;
    low.rlim_cur = 128;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const auto size = dirOrFileSize(t / "r");
    ::setrlimit(RLIMIT_NOFILE, &old);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(*size, expected);
}

// Tests run as root; an unreadable folder is only unreadable without the capabilities that
// bypass permission bits. ctest runs the *PermissionTest cases again with those dropped and
// VELKIN_EXPECT_UNPRIVILEGED set, where a skip would hide a broken set-up.
TEST(DirOrFileSizePermissionTest, UnreadableSubtreeIsSkipped)
{
    TempDir t;
    writeSized(t / "tree/open/a", 7);
    writeSized(t / "tree/closed/b", 11);
    writeSized(t / "tree/closed/deeper/c", 13);
    ASSERT_EQ(::chmod((t / "tree/closed").c_str(), 0), 0);
    // What was skipped leaves the date the walk tells incomplete.
    NewestChange newest;
    SizeWalkControl dated;
    dated.newest = &newest;
    const auto size = dirOrFileSize(t / "tree", dated);
    ASSERT_TRUE(size.has_value());
    if (testutil::bypassesPermissions()) {
        ASSERT_EQ(std::getenv("VELKIN_EXPECT_UNPRIVILEGED"), nullptr) << "still privileged";
        GTEST_SKIP() << "permission bits are bypassed here; run without DAC capabilities";
    }
    EXPECT_EQ(*size, 7);
    EXPECT_FALSE(newest.whole);
    // The same where a second thread takes folders from the first one.
    sizewalk::setParallelThreshold(0);
    newest = {};
    EXPECT_EQ(dirOrFileSize(t / "tree", dated).value_or(-1), 7);
    EXPECT_FALSE(newest.whole);
    sizewalk::setParallelThreshold(sizewalk::kDefaultParallelThreshold);

    // An unreadable root was examined, so it is no error: it just adds nothing.
    newest = {};
    const auto root = dirOrFileSize(t / "tree/closed", dated);
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(*root, 0);
    EXPECT_FALSE(newest.whole);
}

}  // namespace
}  // namespace velkin
