// Refusals made by the system itself. ctest runs this binary without the capabilities that let
// root ignore file permissions.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/fs/sysfs.h"
#include "core/trash/journal_file.h"
#include "core/trash/journal_lines.h"
#include "core/trash/trash.h"
#include "permission_fixture.h"
#include "sandboxfs/bookmarks.h"
#include "sandboxfs/probe.h"
#include "sandboxfs/registry.h"
#include "sandboxfs/sandboxfs.h"
#include "common/move_paths.h"

namespace velkin {
namespace {

using namespace testsupport;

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

TEST_F(PermissionTest, MoverRetriesOnceAfterAskingForAccess)
{
    const std::string dir = lockedFolderWith("locked", "item");
    const std::string other = box.root / "open/other";
    makeDirs(box.root / "open");
    writeFile(other, "other");

    // Nothing granted: the item is reported and the run goes on.
    auto failed = moveToTrash({dir + "/item", other}, [&](const std::string& d) {
        requests.push_back(d);
        return Error{};
    });
    ASSERT_TRUE(failed) << failed.error().message();
    EXPECT_EQ(*failed, std::vector<std::string>{dir + "/item"});
    EXPECT_EQ(requests, (std::vector<std::string>{dir, box.trash()}));
    EXPECT_EQ(readFile(box.trash() + "/other"), "other");

    // Access granted while asked: the retry succeeds.
    failed = moveToTrash({dir + "/item"}, [&](const std::string& d) {
        ::chmod(d.c_str(), 0755);
        return Error{};
    });
    ASSERT_TRUE(failed) << failed.error().message();
    EXPECT_TRUE(failed->empty());
    EXPECT_EQ(readFile(box.trash() + "/item"), "content of item");
}

// A Trash that refuses us is a permission refusal like any other: access is asked for and the
// move tried once more.
TEST_F(PermissionTest, UnsearchableTrashGoesThroughTheAccessFlow)
{
    const std::string item = box.root / "src/item";
    makeDirs(box.root / "src");
    writeFile(item, "x");
    makeDirs(box.trash());
    ::chmod(box.trash().c_str(), 0);

    auto failed = moveToTrash({item}, [&](const std::string& d) {
        requests.push_back(d);
        return Error{};
    });
    ASSERT_TRUE(failed) << failed.error().message();
    EXPECT_EQ(*failed, std::vector<std::string>{item});
    EXPECT_EQ(requests, (std::vector<std::string>{box.root / "src", box.trash()}));
    EXPECT_TRUE(exists(item));

    failed = moveToTrash({item}, [&](const std::string& d) {
        if (d == box.trash()) {
            ::chmod(d.c_str(), 0755);
        }
        return Error{};
    });
    ASSERT_TRUE(failed) << failed.error().message();
    EXPECT_TRUE(failed->empty());
    EXPECT_EQ(readFile(box.trash() + "/item"), "x");
}

// Without the no-replace rename a file gets its Trash name by link before it loses its old one.
// When its folder will not let it go, the new name is taken back: the item is not left in two
// places.
TEST_F(PermissionTest, LinkIntoTheTrashIsTakenBackWhenTheItemCannotLeave)
{
    const std::string dir = lockedFolderWith("locked", "item");
    sysfs::testing::injectFault(sysfs::testing::Call::RenameNoReplace, EINVAL,
                                sysfs::testing::kAlways);

    auto failed = moveToTrash({dir + "/item"}, [&](const std::string& d) {
        requests.push_back(d);
        return Error{};
    });
    ASSERT_TRUE(failed) << failed.error().message();
    EXPECT_EQ(*failed, std::vector<std::string>{dir + "/item"});
    EXPECT_EQ(requests, (std::vector<std::string>{dir, box.trash()}));
    EXPECT_EQ(sysfs::testing::callCount(sysfs::testing::Call::Link), 2);
    EXPECT_TRUE(listDir(box.trash()).empty());
    EXPECT_EQ(lstatOf(dir + "/item").st_nlink, 1u);
    EXPECT_EQ(readFile(dir + "/item"), "content of item");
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

// The terminal cannot show a folder chooser: a refusal is reported with what the user can do.
TEST_F(PermissionTest, TerminalPutBackSaysWhatToDoAboutARefusal)
{
    const std::string dir = box.home() + "/Library/Locked";
    makeDirs(dir);
    writeFile(dir + "/item", "content of item");
    JournalFile journal(box.configDir() + "/velkin/moves.jsonl");
    const std::string moved = moveRecorded({dir + "/item"}, journal).at(0).item.trashPath;
    ::chmod(dir.c_str(), 0555);

    const ToolRun tool = runRestore({"put-back", "1"});
    EXPECT_EQ(tool.status, 1) << tool.err;
    EXPECT_EQ(tool.out, "refused         rename " + moved + " " + dir +
                            "/item: permission denied\n"
                            "Put back 0 items. 1 item stayed in the Trash.\n\n"
                            "The terminal cannot ask for access to a folder. Use Put Back... in "
                            "Velkin's window,\nwhich can, or allow this terminal to write there "
                            "(on macOS: System Settings > Privacy &\nSecurity > Full Disk Access) "
                            "and run this again.\n");
    EXPECT_EQ(chooser.shown, 0);
    EXPECT_EQ(readFile(moved), "content of item");
}

// A Trash that may be renamed into but not listed (macOS without Full Disk Access): a move a
// crash left without its record is neither put back nor called gone; the terminal says why and
// fails, and the journal keeps the intent for when it can look.
TEST_F(PermissionTest, TerminalSaysWhyAMoveCannotBeSettled)
{
    const std::string item = box.home() + "/Library/Caches/pending.db";
    makeDirs(box.home() + "/Library/Caches");
    writeFile(item, "pending");
    const struct stat st = lstatOf(item);
    JournalFile journal(box.configDir() + "/velkin/moves.jsonl");
    const JournalIntent in{.run = "20261216-000000-0000000f",
                           .seq = 0,
                           .time = 1,
                           .item = {.originalPath = item,
                                    .trashPath = {},
                                    .kind = "Cache",
                                    .scope = "User",
                                    .device = static_cast<uint64_t>(st.st_dev),
                                    .inode = static_cast<uint64_t>(st.st_ino)},
                           .trashDir = box.trash()};
    ASSERT_FALSE(journal.append({encodeIntent(in)}));
    makeDirs(box.trash());
    ASSERT_EQ(::rename(item.c_str(), (box.trash() + "/pending.db").c_str()), 0);
    ASSERT_EQ(::chmod(box.trash().c_str(), 0300), 0);

    const ToolRun tool = runRestore({"put-back", in.run});
    ::chmod(box.trash().c_str(), 0755);
    EXPECT_EQ(tool.status, 1) << tool.err;
    EXPECT_EQ(tool.out, "not settled     " + item +
                            ": Velkin needs Full Disk Access to look in the Trash\n"
                            "1 item of run " + in.run + " not settled; nothing was put back.\n");
    auto text = journal.read();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->lines, std::vector<std::string>{encodeIntent(in)});
}

}  // namespace
}  // namespace velkin
