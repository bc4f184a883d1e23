// Refusals made by the system itself. ctest runs this binary without the capabilities that let
// root ignore file permissions.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../support.h"
#include "core/trash/trash.h"
#include "sandboxfs/bookmarks.h"
#include "sandboxfs/probe.h"
#include "sandboxfs/registry.h"
#include "sandboxfs/sandboxfs.h"

namespace velkin {
namespace {

using namespace testsupport;

class PermissionTest : public ::testing::Test {
protected:
    Sandbox box;
    StandInChooser chooser;
    std::vector<std::string> requests;

    void SetUp() override
    {
        if (bypassesPermissions()) {
            if (mustFailWhenPrivileged()) {
                FAIL() << "still able to override file permissions; run under "
                          "setpriv --bounding-set=-dac_override,-dac_read_search,-fowner";
            }
            GTEST_SKIP() << "running with permission-override capabilities";
        }
        chooser.install();
    }

    // A folder holding one file, which cannot lose or gain entries.
    std::string lockedFolderWith(const std::string& rel, const std::string& name)
    {
        const std::string dir = box.root / rel;
        makeDirs(dir);
        writeFile(dir + "/" + name, "content of " + name);
        ::chmod(dir.c_str(), 0555);
        return dir;
    }
};

TEST_F(PermissionTest, ProbeReportsTheRefusal)
{
    const std::string dir = lockedFolderWith("locked", "f");
    const Error err = sandboxfs::canWriteToDir(dir);
    EXPECT_TRUE(err.isPermission());
    EXPECT_EQ(err.message(), "open " + dir + "/.sandboxfs_write_test: permission denied");

    const Error below = sandboxfs::canWriteToDir(dir + "/new");
    EXPECT_TRUE(below.isPermission());
    EXPECT_EQ(below.message(), "mkdir " + dir + "/new: permission denied");
}

// A folder nobody may write to, holding a file of the probe's name that its owner may write:
// opening that file is no proof that the folder takes new files, and it is not the probe's to
// empty or remove.
TEST_F(PermissionTest, ProbeNeverTouchesAFileItDidNotCreate)
{
    const std::string dir = lockedFolderWith("locked", ".sandboxfs_write_test");
    const std::string users = dir + "/.sandboxfs_write_test";
    const Error err = sandboxfs::canWriteToDir(dir);
    EXPECT_TRUE(err.isPermission()) << err.message();
    EXPECT_EQ(readFile(users), "content of .sandboxfs_write_test");
    EXPECT_EQ(listDir(dir), std::vector<std::string>{".sandboxfs_write_test"});
}

// The user trashed a file of the probe's name earlier; later a refused move makes the flow probe
// the item's folder and the Trash. Neither file may be lost.
TEST_F(PermissionTest, RefusedMoveLeavesFilesOfTheProbesNameAlone)
{
    const FolderAccessRequest appRequest = [](const std::string& d) {
        sandboxfs::WithFolderWriteAccess(d, d, [](const std::string&) { return Error{}; });
    };
    const std::string dir = lockedFolderWith("locked", "item");
    ::chmod(dir.c_str(), 0755);
    writeFile(dir + "/.sandboxfs_write_test", "the user's, in the folder");
    ::chmod(dir.c_str(), 0555);
    makeDirs(box.root / "open");
    writeFile(box.root / "open/.sandboxfs_write_test", "the user's, trashed");
    chooser.answer = StandInChooser::Answer::Cancel;

    auto failed = moveToTrash({box.root / "open/.sandboxfs_write_test"}, appRequest);
    ASSERT_TRUE(failed && failed->empty());
    failed = moveToTrash({dir + "/item"}, appRequest);
    ASSERT_TRUE(failed) << failed.error().message();
    EXPECT_EQ(*failed, std::vector<std::string>{dir + "/item"});
    EXPECT_EQ(chooser.shown, 1) << "the locked folder is not taken for writable";

    EXPECT_EQ(readFile(dir + "/.sandboxfs_write_test"), "the user's, in the folder");
    EXPECT_EQ(readFile(box.trash() + "/.sandboxfs_write_test"), "the user's, trashed");
    EXPECT_EQ(listDir(box.trash()), std::vector<std::string>{".sandboxfs_write_test"});
}

// A bookmark file the user cannot read may hold grants this run cannot see: it loads as an empty
// store and no save replaces it.
TEST_F(PermissionTest, UnreadableBookmarkFileIsNeverReplaced)
{
    const std::string dir = box.configDir() + "/sandboxfs";
    makeDirs(dir);
    const std::string old = "{\n  \"/old\": \"b2xk\"\n}";
    writeFile(box.bookmarkFile(), old, 0000);
    const ino_t ino = lstatOf(box.bookmarkFile()).st_ino;

    EXPECT_TRUE(sandboxfs::getBookmark("/old").empty());
    const std::vector<unsigned char> bm = {1, 2, 3};
    sandboxfs::saveBookmark("/new", bm);
    EXPECT_EQ(sandboxfs::getBookmark("/new"), bm);

    EXPECT_EQ(lstatOf(box.bookmarkFile()).st_ino, ino);
    ::chmod(box.bookmarkFile().c_str(), 0600);
    EXPECT_EQ(readFile(box.bookmarkFile()), old);
    EXPECT_EQ(listDir(dir), (std::vector<std::string>{"bookmarks.json", "bookmarks.json.lock"}));
}

TEST_F(PermissionTest, ChosenFolderThatStaysUnwritable)
{
    const std::string dir = lockedFolderWith("locked", "f");
    chooser.pick = dir;
    bool called = false;
    const Error err = sandboxfs::WithFolderWriteAccess(dir, dir, [&](const std::string&) {
        called = true;
        return Error{};
    });
    EXPECT_EQ(err.message(), "cannot write to chosen folder \"" + dir + "\": open " + dir +
                                 "/.sandboxfs_write_test: permission denied");
    EXPECT_TRUE(err.isPermission());
    EXPECT_FALSE(called);
    EXPECT_EQ(chooser.shown, 1);
    EXPECT_FALSE(sandboxfs::getBookmark(dir).empty());
}

TEST_F(PermissionTest, MoverRetriesOnceAfterAskingForAccess)
{
    const std::string dir = lockedFolderWith("locked", "item");
    const std::string other = box.root / "open/other";
    makeDirs(box.root / "open");
    writeFile(other, "other");

    // Nothing granted: the item is reported and the run goes on.
    auto failed =
        moveToTrash({dir + "/item", other}, [&](const std::string& d) { requests.push_back(d); });
    ASSERT_TRUE(failed) << failed.error().message();
    EXPECT_EQ(*failed, std::vector<std::string>{dir + "/item"});
    EXPECT_EQ(requests, (std::vector<std::string>{dir, box.trash()}));
    EXPECT_EQ(readFile(box.trash() + "/other"), "other");

    // Access granted while asked: the retry succeeds.
    failed = moveToTrash({dir + "/item"}, [&](const std::string& d) { ::chmod(d.c_str(), 0755); });
    ASSERT_TRUE(failed) << failed.error().message();
    EXPECT_TRUE(failed->empty());
    EXPECT_EQ(readFile(box.trash() + "/item"), "content of item");
}

// The whole path the window takes: the mover's requests go through the write-access flow.
TEST_F(PermissionTest, MoverAndWriteAccessFlowTogether)
{
    const FolderAccessRequest appRequest = [](const std::string& d) {
        sandboxfs::WithFolderWriteAccess(d, d, [](const std::string&) { return Error{}; });
    };
    const std::string dir = lockedFolderWith("locked", "item");

    chooser.answer = StandInChooser::Answer::Cancel;
    auto failed = moveToTrash({dir + "/item"}, appRequest);
    ASSERT_TRUE(failed) << failed.error().message();
    EXPECT_EQ(*failed, std::vector<std::string>{dir + "/item"});
    EXPECT_EQ(chooser.shown, 1) << "only the locked folder needs the user";

    // The user fixes the folder and picks it.
    chooser.answer = StandInChooser::Answer::Pick;
    chooser.pick = dir;
    chooser.beforeAnswer = [&] { ::chmod(dir.c_str(), 0755); };
    failed = moveToTrash({dir + "/item"}, appRequest);
    ASSERT_TRUE(failed) << failed.error().message();
    EXPECT_TRUE(failed->empty());
    EXPECT_EQ(chooser.shown, 2);
    EXPECT_TRUE(sandboxfs::isAllowed(dir));
    EXPECT_EQ(readFile(box.trash() + "/item"), "content of item");
}

TEST_F(PermissionTest, UnsearchableTrashEndsTheRun)
{
    const std::string item = box.root / "src/item";
    makeDirs(box.root / "src");
    writeFile(item, "x");
    makeDirs(box.trash());
    ::chmod(box.trash().c_str(), 0666);

    auto failed = moveToTrash({item}, [&](const std::string& d) { requests.push_back(d); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(),
              "move " + item + " to Trash: find a free name in Trash folder " + box.trash() +
                  ": lstat " + box.trash() + "/item: permission denied");
    EXPECT_TRUE(requests.empty());
    EXPECT_TRUE(exists(item));
}

TEST_F(PermissionTest, SaveIntoReadOnlyFolderChangesNothing)
{
    const std::string dir = box.configDir() + "/sandboxfs";
    makeDirs(dir);
    const std::string old = "{\n  \"/old\": \"b2xk\"\n}";
    writeFile(box.bookmarkFile(), old, 0600);
    ::chmod(dir.c_str(), 0555);

    const std::vector<unsigned char> bm = {1, 2, 3};
    sandboxfs::saveBookmark("/new", bm);
    EXPECT_EQ(readFile(box.bookmarkFile()), old);
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"bookmarks.json"});
    EXPECT_EQ(sandboxfs::getBookmark("/new"), bm);
}

}  // namespace
}  // namespace velkin
