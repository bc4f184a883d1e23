// The write-access flow against refusals made by the system itself, with a stand-in for the
// user at the folder chooser, through the portable bridge and the Apple-like one.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/trash/put_back.h"
#include "core/trash/trash.h"
#include "permission_fixture.h"
#include "sandboxfs/bookmarks.h"
#include "sandboxfs/registry.h"
#include "sandboxfs/sandboxfs.h"
#include "common/move_paths.h"

namespace velkin {
namespace {

using namespace testsupport;

class GrantFlowTest : public PermissionTest, public ::testing::WithParamInterface<Bridge> {
protected:
    BridgeUnderTest bridge{GetParam()};
};

// The user trashed a file of the probe's name earlier; later a refused move makes the flow probe
// the item's folder and the Trash. Neither file may be lost.
TEST_P(GrantFlowTest, RefusedMoveLeavesFilesOfTheProbesNameAlone)
{
    const FolderAccessRequest appRequest = [](const std::string& d) {
        return sandboxfs::WithFolderWriteAccess(d, d, [](const std::string&) { return Error{}; });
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

TEST_P(GrantFlowTest, ChosenFolderThatStaysUnwritable)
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

// The whole path the window takes: the mover's requests go through the write-access flow.
TEST_P(GrantFlowTest, MoverAndWriteAccessFlowTogether)
{
    const FolderAccessRequest appRequest = [](const std::string& d) {
        return sandboxfs::WithFolderWriteAccess(d, d, [](const std::string&) { return Error{}; });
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

// Putting back into a folder the system refuses goes through the same flow as a refused move:
// the user is asked, and once the folder is granted the items go back, also into a folder that
// had vanished and has to be made again inside the refused one.
TEST_P(GrantFlowTest, PutBackAcrossARefusedFolder)
{
    const FolderAccessRequest appRequest = [](const std::string& d) {
        return sandboxfs::WithFolderWriteAccess(d, d, [](const std::string&) { return Error{}; });
    };
    const std::string dir = box.home() + "/Library/Locked";
    makeDirs(dir + "/Sub");
    writeFile(dir + "/item", "content of item", 0640);
    writeFile(dir + "/Sub/inner", "content of inner");
    JournalFile journal(box.configDir() + "/velkin/moves.jsonl");
    const auto records = moveRecorded({dir + "/item", dir + "/Sub/inner"}, journal);
    ASSERT_EQ(::rmdir((dir + "/Sub").c_str()), 0);
    ::chmod(dir.c_str(), 0555);

    // Cancelled: both items stay declined, and the folder is not asked for again.
    chooser.answer = StandInChooser::Answer::Cancel;
    PutBackOutcome out = putBack(records, &journal, {.requestAccess = appRequest});
    ASSERT_EQ(out.results.size(), 2u);
    for (const PutBackResult& r : out.results) {
        EXPECT_EQ(r.status, PutBackStatus::Declined);
        EXPECT_TRUE(r.error.isPermission()) << r.error.message();
    }
    EXPECT_EQ(out.results[0].error.message(),
              "rename " + records[0].item.trashPath + " " + dir + "/item: permission denied");
    EXPECT_EQ(out.results[1].error.message(), "mkdir " + dir + "/Sub: permission denied");
    EXPECT_EQ(chooser.shown, 1) << "only the locked folder needs the user, once";
    EXPECT_EQ(chooser.startDirs, std::vector<std::string>{dir});
    EXPECT_TRUE(exists(records[0].item.trashPath));
    EXPECT_TRUE(exists(records[1].item.trashPath));

    // The user fixes the folder and picks it.
    chooser.answer = StandInChooser::Answer::Pick;
    chooser.pick = dir;
    chooser.beforeAnswer = [&] { ::chmod(dir.c_str(), 0755); };
    out = putBack(records, &journal, {.requestAccess = appRequest});
    ASSERT_EQ(out.results.size(), 2u);
    EXPECT_EQ(out.results[0].status, PutBackStatus::PutBack) << out.results[0].error.message();
    EXPECT_EQ(out.results[1].status, PutBackStatus::PutBack) << out.results[1].error.message();
    EXPECT_EQ(chooser.shown, 2);
    EXPECT_EQ(readFile(dir + "/item"), "content of item");
    EXPECT_EQ(lstatOf(dir + "/item").st_mode & 07777, 0640u);
    EXPECT_EQ(readFile(dir + "/Sub/inner"), "content of inner");
    EXPECT_FALSE(out.journalError);
}

INSTANTIATE_TEST_SUITE_P(Bridges, GrantFlowTest, ::testing::ValuesIn(flowBridges()), bridgeName);

}  // namespace
}  // namespace velkin
