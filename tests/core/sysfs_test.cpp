#include "core/fs/sysfs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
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
    EXPECT_TRUE(refused(sysfs::openDirBase(cutDir).error()));
    auto base = sysfs::openDirBase(t.path());
    ASSERT_TRUE(base);
    EXPECT_TRUE(refused(sysfs::createExclusiveAt(*base, t.path(), "victim\0x"s, 0600).error()));
    EXPECT_TRUE(refused(
        sysfs::unlinkIfSame(*base, t.path(), "victim\0x"s, sysfs::lstat(t / "victim").value())));
    EXPECT_TRUE(refused(sysfs::identityAt(sysfs::At{*base, "victim\0x"s, t / "victim"}).error()));
    EXPECT_TRUE(refused(sysfs::mkdirAt(sysfs::At{*base, "new\0x"s, t / "new"}, 0755)));
    sysfs::close(*base);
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

// The write probe's calls: a new file only, never through or over an existing name, and removal
// only of that very file.
TEST(SysfsTest, ProbeCallsTouchOnlyTheirOwnFile)
{
    TempDir t;
    writeFile(t / "taken", "keep");
    ASSERT_EQ(::symlink((t / "nowhere").c_str(), (t / "dangling").c_str()), 0);
    auto dir = sysfs::openDirBase(t.path());
    ASSERT_TRUE(dir) << dir.error().message();

    for (const char* name : {"taken", "dangling"}) {
        auto fd = sysfs::createExclusiveAt(*dir, t.path(), name, 0600);
        ASSERT_FALSE(fd);
        EXPECT_EQ(fd.error().code(), EEXIST) << name;
        EXPECT_EQ(fd.error().message(), "open " + t / name + ": file exists");
    }
    EXPECT_FALSE(pathExists(t / "nowhere")) << "the link was followed";
    EXPECT_EQ(testing::readFile(t / "taken"), "keep");

    auto fd = sysfs::createExclusiveAt(*dir, t.path(), "mine", 0600);
    ASSERT_TRUE(fd) << fd.error().message();
    auto mine = sysfs::fstat(*fd, t / "mine");
    sysfs::close(*fd);
    ASSERT_TRUE(mine);

    // Replaced under our feet: the replacement stays.
    ASSERT_EQ(::rename((t / "mine").c_str(), (t / "moved").c_str()), 0);
    writeFile(t / "mine", "someone else's");
    const Error replaced = sysfs::unlinkIfSame(*dir, t.path(), "mine", *mine);
    EXPECT_EQ(replaced.message(), "remove " + t / "mine" + ": no longer the file created here");
    EXPECT_EQ(testing::readFile(t / "mine"), "someone else's");
    ASSERT_EQ(::unlink((t / "mine").c_str()), 0);
    ASSERT_EQ(::symlink((t / "moved").c_str(), (t / "mine").c_str()), 0);
    EXPECT_TRUE(sysfs::unlinkIfSame(*dir, t.path(), "mine", *mine)) << "a link to it is not it";
    EXPECT_TRUE(pathExists(t / "mine"));

    ASSERT_EQ(::unlink((t / "mine").c_str()), 0);
    ASSERT_EQ(::rename((t / "moved").c_str(), (t / "mine").c_str()), 0);
    EXPECT_FALSE(sysfs::unlinkIfSame(*dir, t.path(), "mine", *mine));
    EXPECT_FALSE(pathExists(t / "mine"));
    sysfs::close(*dir);
}

// Putting an item back must not be steered elsewhere by a link planted anywhere on its way,
// whether the system refuses links in one call or the path is walked element by element.
TEST(SysfsTest, OpenDirNoFollowRefusesALinkAnywhere)
{
    using sysfs::testing::Call;
    TempDir t;
    testing::makeDirs(t / "a/b/c");
    testing::makeDirs(t / "target/b/c");
    ASSERT_EQ(::symlink((t / "target").c_str(), (t / "link").c_str()), 0);
    ASSERT_EQ(::symlink((t / "a/b/c").c_str(), (t / "a/b/last").c_str()), 0);
    ASSERT_EQ(::symlink("/nowhere", (t / "a/dangling").c_str()), 0);
    writeFile(t / "a/file", "x");
    const auto at = [](const std::string& path) { return sysfs::At{AT_FDCWD, path, path}; };
    for (bool walk : {false, true}) {
        SCOPED_TRACE(walk ? "element by element" : "in one call");
        sysfs::testing::reset();
        if (walk) {
            sysfs::testing::injectFault(Call::OpenNoFollowAny, ENOSYS, sysfs::testing::kAlways);
        }
        auto fd = sysfs::openDirNoFollow(at(t / "a/b/c"));
        ASSERT_TRUE(fd) << fd.error().message();
        auto a = sysfs::openDirNoFollow(at(t / "a"));
        ASSERT_TRUE(a) << a.error().message();
        EXPECT_TRUE(sysfs::openDirNoFollow(sysfs::At{a->get(), "b/c", t / "a/b/c"}));

        const struct Refused {
            std::string path;
            std::string link;
        } refused[] = {
            {t / "link", t / "link"},
            {t / "link/b", t / "link"},
            {t / "link/b/c", t / "link"},
            {t / "a/b/last", t / "a/b/last"},
            {t / "a/dangling", t / "a/dangling"},
        };
        for (const Refused& r : refused) {
            auto no = sysfs::openDirNoFollow(at(r.path));
            ASSERT_FALSE(no) << r.path;
            EXPECT_EQ(no.error().code(), ELOOP) << r.path;
            EXPECT_EQ(no.error().message(),
                      "open " + r.path + ": " + r.link + " is a symbolic link");
        }
        EXPECT_EQ(
            sysfs::openDirNoFollow(sysfs::At{a->get(), "b/last", t / "a/b/last"}).error().code(),
            ELOOP);
        EXPECT_EQ(sysfs::openDirNoFollow(at(t / "a/missing/x")).error().code(), ENOENT);
        EXPECT_EQ(sysfs::openDirNoFollow(at(t / "a/file")).error().code(), ENOTDIR);
    }
    sysfs::testing::reset();
}

// The journal's writers give up on a lock held too long rather than hang the mover's thread;
// the bookmark store's saves still wait as long as it takes.
TEST(SysfsTest, LockExclusiveWaitsOnlyAsLongAsItIsTold)
{
    TempDir t;
    const std::string path = t / "lock";
    writeFile(path, "");
    const auto open = [&] { return sysfs::Fd(sysfs::open(path, O_RDWR).value()); };
    sysfs::Fd holder = open();
    ASSERT_FALSE(sysfs::lockExclusive(holder.get(), path));

    sysfs::Fd other = open();
    auto tries = std::async(std::launch::async, [&] {
        std::vector<Error> out;
        for (auto patience : {std::chrono::milliseconds(0), std::chrono::milliseconds(30)}) {
            out.push_back(sysfs::lockExclusive(other.get(), path, patience));
        }
        return out;
    });
    // Only so that a wait without bound fails instead of hanging the run.
    if (tries.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        holder = sysfs::Fd();
        ADD_FAILURE() << "waited on past its patience";
    }
    for (const Error& busy : tries.get()) {
        EXPECT_EQ(busy.code(), EWOULDBLOCK);
        EXPECT_EQ(busy.message(), "lock " + path + ": held by another process");
    }
    holder = sysfs::Fd();
    EXPECT_FALSE(sysfs::lockExclusive(other.get(), path, std::chrono::milliseconds(0)));
    sysfs::Fd third = open();
    EXPECT_NE(::flock(third.get(), LOCK_EX | LOCK_NB), 0) << "the lock taken with patience holds";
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
