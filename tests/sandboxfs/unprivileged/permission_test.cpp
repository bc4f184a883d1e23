// Refusals made by the system itself. ctest runs this binary without the capabilities that let
// root ignore file permissions.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../support.h"
#include "core/trash/journal_runs.h"
#include "core/trash/put_back.h"
#include "core/trash/run_journal.h"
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

// Putting back into a folder the system refuses goes through the same flow as a refused move:
// the user is asked, and once the folder is granted the items go back, also into a folder that
// had vanished and has to be made again inside the refused one.
TEST_F(PermissionTest, PutBackAcrossARefusedFolder)
{
    const FolderAccessRequest appRequest = [](const std::string& d) {
        sandboxfs::WithFolderWriteAccess(d, d, [](const std::string&) { return Error{}; });
    };
    const std::string dir = box.home() + "/Library/Locked";
    makeDirs(dir + "/Sub");
    writeFile(dir + "/item", "content of item", 0640);
    writeFile(dir + "/Sub/inner", "content of inner");
    JournalFile journal(box.configDir() + "/velkin/moves.jsonl");
    RunJournal run(journal);
    moveJournaled({dir + "/item", dir + "/Sub/inner"}, run);
    const auto records = readRuns(journal)->runs.at(0).items;
    ASSERT_EQ(::rmdir((dir + "/Sub").c_str()), 0);
    ::chmod(dir.c_str(), 0555);

    chooser.answer = StandInChooser::Answer::Cancel;
    PutBackOutcome out = putBack(records, &journal, {.requestAccess = appRequest});
    ASSERT_EQ(out.results.size(), 2u);
    for (const PutBackResult& r : out.results) {
        EXPECT_EQ(r.status, PutBackStatus::Refused);
        EXPECT_TRUE(r.error.isPermission()) << r.error.message();
    }
    EXPECT_EQ(out.results[0].error.message(),
              "rename " + records[0].item.trashPath + " " + dir + "/item: permission denied");
    EXPECT_EQ(out.results[1].error.message(), "mkdir " + dir + "/Sub: permission denied");
    EXPECT_EQ(chooser.shown, 2) << "only the locked folder needs the user, once per item";
    EXPECT_EQ(chooser.startDirs, (std::vector<std::string>{dir, dir}));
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
    EXPECT_EQ(chooser.shown, 3);
    EXPECT_EQ(readFile(dir + "/item"), "content of item");
    EXPECT_EQ(lstatOf(dir + "/item").st_mode & 07777, 0640u);
    EXPECT_EQ(readFile(dir + "/Sub/inner"), "content of inner");
    EXPECT_FALSE(out.journalError);
}

// The terminal cannot show a folder chooser: a refusal is reported with what the user can do.
TEST_F(PermissionTest, TerminalPutBackSaysWhatToDoAboutARefusal)
{
    const std::string dir = box.home() + "/Library/Locked";
    makeDirs(dir);
    writeFile(dir + "/item", "content of item");
    JournalFile journal(box.configDir() + "/velkin/moves.jsonl");
    RunJournal run(journal);
    const auto moved = moveJournaled({dir + "/item"}, run);
    ::chmod(dir.c_str(), 0555);

    const ToolRun tool = runRestore({"put-back", "1"});
    EXPECT_EQ(tool.status, 1) << tool.err;
    EXPECT_EQ(tool.out, "refused         rename " + moved[0] + " " + dir +
                            "/item: permission denied\n"
                            "Put back 0 item(s). 1 item(s) stayed in the Trash.\n\n"
                            "The terminal cannot ask for access to a folder. Use Put Back... in "
                            "Velkin's window,\nwhich can, or allow this terminal to write there "
                            "(on macOS: System Settings > Privacy &\nSecurity > Full Disk Access) "
                            "and run this again.\n");
    EXPECT_EQ(chooser.shown, 0);
    EXPECT_EQ(readFile(moved[0]), "content of item");
}

}  // namespace
}  // namespace velkin
