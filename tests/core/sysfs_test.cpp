#include "core/fs/sysfs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/fs/fsutil.h"
#include "core/fs/glob.h"
#include "core/fs/paths.h"
#include "scan_test_util.h"

namespace velkin {
namespace {

using namespace std::string_literals;
using testing::TempDir;
using testing::writeFile;

// The system would read a path only up to its first NUL, so "<dir>/victim\0x" would name
// "<dir>/victim". Every call must refuse it instead.
TEST(SysfsTest, PathWithNulNeverReachesTheSystem)
{
    TempDir t;
    writeFile(t / "victim", "keep");
    testing::makeDirs(t / "folder");
    const std::string cut = t / "victim" + "\0x"s;
    const std::string cutDir = t / "folder" + "\0"s;

    const auto refused = [](const Error& err) {
        return err.code() == EINVAL && err.message().ends_with("path contains a NUL byte");
    };
    EXPECT_TRUE(refused(sysfs::lstat(cut).error()));
    EXPECT_TRUE(refused(sysfs::stat(cut).error()));
    EXPECT_TRUE(refused(sysfs::open(cut, O_RDONLY).error()));
    EXPECT_TRUE(refused(sysfs::readFile(cut).error()));
    EXPECT_TRUE(refused(sysfs::unlink(cut)));
    EXPECT_TRUE(refused(sysfs::rename(cut, t / "moved")));
    EXPECT_TRUE(refused(sysfs::rename(t / "victim", t / "moved" + "\0"s)));
    EXPECT_TRUE(refused(sysfs::renameNoReplace(cut, t / "moved")));
    EXPECT_TRUE(refused(sysfs::mkdirAll(t / "new" + "\0x"s, 0755)));
    EXPECT_TRUE(refused(dirOrFileSize(cut).error()));
    EXPECT_FALSE(pathExists(cut));
    EXPECT_TRUE(listNames(cutDir).empty());
    EXPECT_EQ(sysfs::nulError("open", "a\0b"s).message(), "open a?b: path contains a NUL byte");

    EXPECT_EQ(testing::readFile(t / "victim"), "keep");
    EXPECT_FALSE(pathExists(t / "moved"));
    EXPECT_FALSE(pathExists(t / "new"));
}

// What we read may be anything a hostile bundle or a careless link puts under a trusted name:
// only a regular file within the cap is read, and nothing blocks.
TEST(SysfsTest, ReadFileTakesOnlyRegularFilesWithinTheCap)
{
    TempDir t;
    writeFile(t / "plain", "12345");
    ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("/dev/zero", (t / "zero").c_str()), 0);
    ASSERT_EQ(::symlink("plain", (t / "link").c_str()), 0);

    EXPECT_EQ(sysfs::readFile(t / "plain", 5).value_or("?"), "12345");
    EXPECT_EQ(sysfs::readFile(t / "link").value_or("?"), "12345");  // a link to a file is fine

    struct Case {
        std::string path;
        size_t cap;
        const char* message;
        int code;
    };
    const Case cases[] = {
        {t / "plain", 4, ": file too large", EFBIG},
        {t / "fifo", 100, ": not a regular file", EINVAL},  // would block without O_NONBLOCK
        {t / "zero", 100, ": not a regular file", EINVAL},  // would never end
        {t.path(), 100, ": not a regular file", EINVAL},
        {t / "missing", 100, ": no such file or directory", ENOENT},
    };
    for (const Case& c : cases) {
        const auto got = sysfs::readFile(c.path, c.cap);
        ASSERT_FALSE(got) << c.path;
        EXPECT_TRUE(got.error().message().ends_with(c.message)) << got.error().message();
        EXPECT_EQ(got.error().code(), c.code) << c.path;
    }
}

// Putting an item back must not be steered elsewhere by a link planted anywhere on its way,
// whether the system refuses links in one call or the path is walked element by element.
TEST(SysfsTest, OpenDirNoFollowRefusesALinkAnywhere)
{
    TempDir t;
    testing::makeDirs(t / "a/b/c");
    testing::makeDirs(t / "target/b/c");
    ASSERT_EQ(::symlink((t / "target").c_str(), (t / "link").c_str()), 0);
    ASSERT_EQ(::symlink((t / "a/b/c").c_str(), (t / "a/b/last").c_str()), 0);
    ASSERT_EQ(::symlink("/nowhere", (t / "a/dangling").c_str()), 0);
    writeFile(t / "a/file", "x");
    for (bool walk : {false, true}) {
        SCOPED_TRACE(walk ? "element by element" : "in one call");
        sysfs::testing::forceComponentWalk(walk);
        auto fd = sysfs::openDirNoFollow(t / "a/b/c");
        ASSERT_TRUE(fd) << fd.error().message();
        EXPECT_TRUE(sysfs::fstatAt(fd->get(), "..", "x").error().code() == EINVAL);
        EXPECT_FALSE(sysfs::fstatAt(fd->get(), "c", t / "a/b/c/c"));

        for (const char* rel : {"link", "link/b", "link/b/c", "a/b/last", "a/dangling"}) {
            auto refused = sysfs::openDirNoFollow(t / rel);
            ASSERT_FALSE(refused) << rel;
            EXPECT_EQ(refused.error().code(), ELOOP) << rel;
            EXPECT_EQ(refused.error().message(),
                      "open " + (t / rel) + ": symbolic link on the way, not followed");
        }
        EXPECT_EQ(sysfs::openDirNoFollow(t / "a/missing/x").error().code(), ENOENT);
        EXPECT_EQ(sysfs::openDirNoFollow(t / "a/file").error().code(), ENOTDIR);
        EXPECT_EQ(sysfs::openDirNoFollow(t / "a/../a").error().code(), EINVAL);
        EXPECT_EQ(sysfs::openDirNoFollow("relative/a").error().code(), EINVAL);
    }
    sysfs::testing::forceComponentWalk(false);
}

TEST(SysfsTest, FileLockKeepsOtherHoldersOut)
{
    TempDir t;
    const std::string path = t / "lock";
    const auto quick = std::chrono::milliseconds(0);
    auto shared = sysfs::lockFile(path, sysfs::FileLock::Mode::Shared, quick);
    ASSERT_TRUE(shared) << shared.error().message();
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(sysfs::lockFile(path, sysfs::FileLock::Mode::Shared, quick));

    auto busy = sysfs::lockFile(path, sysfs::FileLock::Mode::Exclusive, quick);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().message(), "lock " + path + ": held by another process");
    *shared = sysfs::FileLock();
    EXPECT_TRUE(sysfs::lockFile(path, sysfs::FileLock::Mode::Exclusive, quick));

    ASSERT_EQ(::symlink(path.c_str(), (t / "link").c_str()), 0);
    EXPECT_EQ(sysfs::lockFile(t / "link", sysfs::FileLock::Mode::Shared, quick).error().code(),
              ELOOP);
    ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(sysfs::lockFile(t / "fifo", sysfs::FileLock::Mode::Shared, quick).error().message(),
              "lock " + (t / "fifo") + ": not a regular file");
}

TEST(HomeDirTest, MustBeAbsolute)
{
    struct Case {
        std::optional<std::string> home;
        const char* error;  // nullptr: accepted
    };
    const Case cases[] = {
        {std::nullopt, "$HOME is not defined"},
        {"", "$HOME is not defined"},
        {"home/kim", "$HOME is not absolute"},
        {".", "$HOME is not absolute"},
        {"/home/kim", nullptr},
    };
    for (const Case& c : cases) {
        testing::ScopedHome scoped(c.home);
        const auto home = homeDir();
        if (c.error == nullptr) {
            EXPECT_EQ(home.value_or("?"), *c.home);
        } else {
            ASSERT_FALSE(home) << c.home.value_or("(unset)");
            EXPECT_EQ(home.error().message(), c.error);
        }
    }
}

}  // namespace
}  // namespace velkin
