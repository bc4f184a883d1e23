#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "core/fs/sysfs.h"
#include "sandboxfs/bookmarks.h"
#include "sandboxfs/chooser.h"
#include "sandboxfs/grant.h"
#include "sandboxfs/probe.h"
#include "sandboxfs/registry.h"
#include "sandboxfs/sandboxfs.h"
#include "support.h"

namespace velkin::sandboxfs {
namespace {

using sysfs::testing::Call;
using sysfs::testing::callCount;
using sysfs::testing::kAlways;
using namespace testsupport;

class WriteAccessTest : public ::testing::TestWithParam<Bridge> {
protected:
    Sandbox box;
    BridgeUnderTest bridge{GetParam()};
    StandInChooser chooser;
    std::vector<std::string> received;
    FolderAction fn = [this](const std::string& dir) {
        received.push_back(dir);
        return Error{};
    };

    void SetUp() override { chooser.install(); }

    std::string folder(const std::string& rel)
    {
        makeDirs(box.root / rel);
        return box.root / rel;
    }

    // The write probe in `dir` is refused, as a folder guarded by the system would refuse it.
    static void refuseProbe(const std::string& dir, int times = kAlways)
    {
        sysfs::testing::injectFault(Call::Open, EACCES, times, dir + "/" + kProbeFileName);
    }

    // Opens outside the configuration folder, where the bookmark file lives.
    int probes() const { return callCount(Call::Open) - callCount(Call::Open, box.configDir()); }
};

TEST_P(WriteAccessTest, ProbeCreatesTheFolderAndLeavesNoFile)
{
    EXPECT_EQ(canWriteToDir("").message(), "empty dir");

    const std::string made = box.root / "a/b/c";
    EXPECT_FALSE(canWriteToDir(made));
    EXPECT_EQ(lstatOf(made).st_mode & 07777, 0755u);
    EXPECT_TRUE(listDir(made).empty());

    writeFile(box.root / "file", "");
    const Error notDir = canWriteToDir(box.root / "file");
    EXPECT_EQ(notDir.code(), ENOTDIR);

    refuseProbe(made);
    const Error refused = canWriteToDir(made);
    EXPECT_TRUE(refused.isPermission());
    EXPECT_EQ(refused.message(), "open " + made + "/" + kProbeFileName + ": permission denied");
}

// The probe touches only the file it created. Whatever already has its name (the user's file,
// one moved into the Trash, a link, a folder) stays exactly as it was, and the probe still
// answers, under a name of its own.
TEST_P(WriteAccessTest, ProbeLeavesWhatHasItsNameAlone)
{
    const std::string dir = folder("d");
    const std::string probe = dir + "/" + kProbeFileName;
    writeFile(box.root / "precious", "keep me");
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"the user's file", [&] { writeFile(probe, "the user's", 0644); }},
        {"link", [&] { ASSERT_EQ(::symlink((box.root / "precious").c_str(), probe.c_str()), 0); }},
        {"dangling link",
         [&] { ASSERT_EQ(::symlink((box.root / "nothing").c_str(), probe.c_str()), 0); }},
        {"folder", [&] { makeDirs(probe + "/inside"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(probe);
        c.make();
        const struct stat before = lstatOf(probe);

        EXPECT_FALSE(canWriteToDir(dir));
        EXPECT_FALSE(canWriteToDir(dir)) << "and again, with no leftover in the way";
        EXPECT_EQ(listDir(dir), std::vector<std::string>{kProbeFileName});
        const struct stat after = lstatOf(probe);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
    }
    EXPECT_EQ(readFile(box.root / "precious"), "keep me");
    EXPECT_FALSE(exists(box.root / "nothing"));
}

TEST_P(WriteAccessTest, EmptyTargetDoesNothing)
{
    EXPECT_EQ(WithFolderWriteAccess("", "/", fn).message(), "empty targetDir");
    EXPECT_EQ(probes(), 0);
    EXPECT_EQ(chooser.shown, 0);
    EXPECT_TRUE(received.empty());
}

TEST_P(WriteAccessTest, WritableTargetIsProbedRegisteredAndPassedCleaned)
{
    ASSERT_EQ(::chdir(box.root.path().c_str()), 0);
    const std::string want = box.root / "new/sub";
    EXPECT_FALSE(WithFolderWriteAccess("x/../new/./sub/", "", fn));
    EXPECT_EQ(received, std::vector<std::string>{want});
    EXPECT_TRUE(isAllowed(want));
    EXPECT_EQ(probes(), 1);

    // Known now: one probe, straight to the action.
    EXPECT_FALSE(WithFolderWriteAccess(want, "", fn));
    EXPECT_EQ(probes(), 2);
    EXPECT_EQ(received.size(), 2u);
    EXPECT_EQ(chooser.shown, 0);
    EXPECT_FALSE(exists(box.bookmarkFile()));
}

TEST_P(WriteAccessTest, RegisteredFolderThatStoppedBeingWritableIsProbedTwice)
{
    const std::string target = folder("t");
    markAllowed(target);
    refuseProbe(target);
    chooser.answer = StandInChooser::Answer::Cancel;
    EXPECT_EQ(WithFolderWriteAccess(target, target, fn), ErrUserCancelled);
    EXPECT_EQ(probes(), 2);
    EXPECT_EQ(chooser.shown, 1);
}

TEST_P(WriteAccessTest, StoredBookmarkIsUsedBeforeAnyChooser)
{
    const std::string target = folder("guarded");
    const std::string other = folder("elsewhere");
    auto bm = createBookmarkForDir(other);
    ASSERT_TRUE(bm);
    saveBookmark(target, *bm);
    Sandbox::restart();  // a later run, loading the grant from the file
    refuseProbe(target);

    EXPECT_FALSE(WithFolderWriteAccess(target, target, fn));
    EXPECT_EQ(received, std::vector<std::string>{other});
    EXPECT_EQ(chooser.shown, 0);
    EXPECT_TRUE(isAllowed(other));
    EXPECT_FALSE(isAllowed(target));
}

TEST_P(WriteAccessTest, PickedFolderGetsABookmarkUnderItsOwnPath)
{
    const std::string target = folder("guarded");
    const std::string picked = folder("picked");
    refuseProbe(target);
    chooser.pick = picked;
    ASSERT_EQ(::chdir(box.root.path().c_str()), 0);

    EXPECT_FALSE(WithFolderWriteAccess(target, "guarded/../guarded", fn));
    EXPECT_EQ(received, std::vector<std::string>{picked});
    EXPECT_EQ(chooser.shown, 1);
    EXPECT_EQ(chooser.messages,
              std::vector<std::string>{"Velkin needs access to this folder to move the selected "
                                       "items to the Trash."});
    EXPECT_EQ(chooser.startDirs, std::vector<std::string>{target});
    EXPECT_TRUE(isAllowed(picked));
    EXPECT_FALSE(getBookmark(picked).empty());
    EXPECT_TRUE(getBookmark(target).empty());

    // The grant is for the picked folder, so the target asks again.
    EXPECT_FALSE(WithFolderWriteAccess(target, "", fn));
    EXPECT_EQ(chooser.shown, 2);
    EXPECT_EQ(chooser.startDirs.back(), "");
}

TEST_P(WriteAccessTest, PickingTheTargetItselfSparesTheChooserLater)
{
    const std::string target = folder("guarded");
    chooser.pick = target;
    refuseProbe(target, 1);  // the direct probe fails; the granted folder then passes
    EXPECT_FALSE(WithFolderWriteAccess(target, target, fn));
    EXPECT_EQ(chooser.shown, 1);

    Sandbox::restart();
    refuseProbe(target, 1);
    EXPECT_FALSE(WithFolderWriteAccess(target, target, fn));
    EXPECT_EQ(chooser.shown, 1);
    EXPECT_EQ(received, (std::vector<std::string>{target, target}));
}

TEST_P(WriteAccessTest, PickWithoutBookmarkFallsBackToTheChosenFolder)
{
    const std::string target = folder("guarded");
    refuseProbe(target);
    chooser.pick = box.root / "not/yet//there/";  // no bookmark for a missing folder
    EXPECT_FALSE(WithFolderWriteAccess(target, target, fn));
    EXPECT_EQ(received, std::vector<std::string>{box.root / "not/yet/there"});
    EXPECT_TRUE(isAllowed(box.root / "not/yet/there"));
    EXPECT_FALSE(exists(box.bookmarkFile()));
}

TEST_P(WriteAccessTest, ChosenFolderThatStaysUnwritable)
{
    const std::string target = folder("guarded");
    const std::string picked = folder("also \"guarded\"");
    refuseProbe(target);
    refuseProbe(picked);
    chooser.pick = picked;

    const Error err = WithFolderWriteAccess(target, target, fn);
    EXPECT_EQ(err.message(), "cannot write to chosen folder \"" + box.root.path() +
                                 "/also \\\"guarded\\\"\": open " + picked + "/" + kProbeFileName +
                                 ": permission denied");
    EXPECT_TRUE(err.isPermission());
    EXPECT_TRUE(received.empty());
    EXPECT_FALSE(isAllowed(picked));
    EXPECT_FALSE(getBookmark(picked).empty()) << "the bookmark is kept all the same";
}

TEST_P(WriteAccessTest, ChooserClosedWithoutAFolder)
{
    const std::string target = folder("guarded");
    refuseProbe(target);

    chooser.answer = StandInChooser::Answer::Cancel;
    EXPECT_EQ(WithFolderWriteAccess(target, target, fn), ErrUserCancelled);
    EXPECT_TRUE(WithFolderWriteAccess(target, target, fn).is(ErrUserCancelled));

    chooser.answer = StandInChooser::Answer::Empty;
    EXPECT_EQ(WithFolderWriteAccess(target, target, fn).message(),
              "empty path returned from ChooseFolderWithSecurityScope");

    setFolderChooser(nullptr);
    EXPECT_EQ(WithFolderWriteAccess(target, target, fn), ErrUserCancelled);

    EXPECT_EQ(chooser.shown, 3);
    EXPECT_TRUE(received.empty());
    EXPECT_FALSE(exists(box.bookmarkFile()));
}

TEST_P(WriteAccessTest, TargetThatIsAFileGoesToTheChooser)
{
    writeFile(box.root / "file", "");
    chooser.answer = StandInChooser::Answer::Cancel;
    EXPECT_EQ(WithFolderWriteAccess(box.root / "file", "", fn), ErrUserCancelled);
    EXPECT_EQ(chooser.shown, 1);
}

TEST_P(WriteAccessTest, ActionErrorIsTheResultAndTheFolderIsRegistered)
{
    const std::string target = folder("t");
    const Error mine = Error::make("action failed");
    EXPECT_EQ(WithFolderWriteAccess(target, "", [&](const std::string&) { return mine; }), mine);
    EXPECT_TRUE(isAllowed(target));
}

TEST_P(WriteAccessTest, BookmarkThatNoLongerResolvesStaysAndIsTriedAgain)
{
    const std::string target = folder("guarded");
    const std::string gone = folder("gone");
    auto bm = createBookmarkForDir(gone);
    ASSERT_TRUE(bm);
    saveBookmark(target, *bm);
    ASSERT_EQ(::rmdir(gone.c_str()), 0);
    refuseProbe(target);
    chooser.answer = StandInChooser::Answer::Cancel;

    EXPECT_EQ(WithFolderWriteAccess(target, target, fn), ErrUserCancelled);
    EXPECT_EQ(getBookmark(target), *bm);
    Sandbox::restart();
    EXPECT_EQ(getBookmark(target), *bm);
}

INSTANTIATE_TEST_SUITE_P(Bridges, WriteAccessTest, ::testing::ValuesIn(flowBridges()),
                         bridgeName);

}  // namespace
}  // namespace velkin::sandboxfs
