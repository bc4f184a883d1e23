#include "core/trash/trash.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/fs/sysfs.h"
#include "support.h"

namespace velkin {
namespace {

using sysfs::testing::Call;
using sysfs::testing::injectFault;
using sysfs::testing::kAlways;
using namespace testsupport;

class TrashTest : public ::testing::Test {
protected:
    Sandbox box;
    std::vector<std::string> requests;
    FolderAccessRequest record = [this](const std::string& dir) { requests.push_back(dir); };

    std::string src(const std::string& rel, const std::string& content = "x")
    {
        const std::string p = box.root / ("src/" + rel);
        makeDirs(p.substr(0, p.rfind('/')));
        writeFile(p, content);
        return p;
    }
};

TEST_F(TrashTest, UniqueTrashPathNaming)
{
    struct Case {
        std::vector<std::string> taken;
        std::string base;
        std::string want;
    };
    const Case cases[] = {
        {{}, "Report.pdf", "Report.pdf"},
        {{"Report.pdf", "Report (1).pdf"}, "Report.pdf", "Report (2).pdf"},
        {{"Foo.app", "Foo (2).app"}, "Foo.app", "Foo (1).app"},
        {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar (1).gz"},
        {{"README"}, "README", "README (1)"},
        {{"name."}, "name.", "name (1)."},
        {{".hidden"}, ".hidden", " (1).hidden"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const std::string& t : c.taken) {
            writeFile(dir / t, "");
        }
        auto got = uniqueTrashPath(dir.path(), c.base);
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(*got, dir / c.want) << c.base;
    }
}

TEST_F(TrashTest, DanglingLinkIsNotFreeAndIsNeverReplaced)
{
    makeDirs(box.trash());
    ASSERT_EQ(::symlink("/nonexistent/target", (box.trash() + "/item").c_str()), 0);
    auto dest = uniqueTrashPath(box.trash(), "item");
    ASSERT_TRUE(dest);
    EXPECT_EQ(*dest, box.trash() + "/item (1)");

    // Also where the file system cannot refuse an existing destination by itself.
    for (int err : {0, EINVAL, ENOSYS, EOPNOTSUPP}) {
        sysfs::testing::reset();
        if (err != 0) {
            injectFault(Call::RenameNoReplace, err, kAlways);
        }
        const std::string p = src("a/item", "new");
        auto failed = moveToTrash({p}, record);
        ASSERT_TRUE(failed) << failed.error().message();
        EXPECT_TRUE(S_ISLNK(lstatOf(box.trash() + "/item").st_mode)) << err;
        EXPECT_FALSE(exists(p));
    }
    EXPECT_EQ(listDir(box.trash()),
              (std::vector<std::string>{"item", "item (1)", "item (2)", "item (3)", "item (4)"}));
}

TEST_F(TrashTest, EmptyListTouchesNothing)
{
    ::unsetenv("HOME");
    auto failed = moveToTrash({}, record);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->empty());
    EXPECT_FALSE(exists(box.trash()));
}

TEST_F(TrashTest, TrashFolderSetUp)
{
    const std::string p = src("a/item");
    ::unsetenv("HOME");
    auto noHome = moveToTrash({p}, record);
    ASSERT_FALSE(noHome);
    EXPECT_EQ(noHome.error().message(), "$HOME is not defined");

    ::setenv("HOME", box.home().c_str(), 1);
    writeFile(box.trash(), "not a folder");
    auto notDir = moveToTrash({p}, record);
    ASSERT_FALSE(notDir);
    EXPECT_EQ(notDir.error().message(), "mkdir " + box.trash() + ": not a directory");
    EXPECT_TRUE(exists(p));

    ::unlink(box.trash().c_str());
    ::setenv("HOME", (box.root / "fresh/home").c_str(), 1);
    auto made = moveToTrash({p}, record);
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_EQ(lstatOf(box.root / "fresh/home/.Trash").st_mode & 07777, 0755u);
    EXPECT_TRUE(exists(box.root / "fresh/home/.Trash/item"));
}

TEST_F(TrashTest, UnmovablePathsAreListedOrSkipped)
{
    const std::string p = src("a/item");
    auto failed = moveToTrash({"", "/", ".", "/Users/ann/.", "///", p}, record);
    ASSERT_TRUE(failed) << failed.error().message();
    EXPECT_EQ(*failed, (std::vector<std::string>{"/", ".", "/Users/ann/.", "///"}));
    EXPECT_TRUE(requests.empty());
    EXPECT_TRUE(exists(box.trash() + "/item"));
}

// Each branch of a move, with the first item's rename answered by the seam. A second item from
// another folder shows whether the run went on.
TEST_F(TrashTest, RenameOutcomes)
{
    struct Case {
        const char* name;
        std::vector<int> errs;  // answers to the first item's renames, in order
        bool always;            // the last answer repeats for ever
        bool moved;
        const char* destName;
        bool refused;
        bool requested;
        int errCode;  // the run ends with this errno kind, 0 when it does not end
    };
    const Case cases[] = {
        {"EACCES then success", {EACCES}, false, true, "item", false, true, 0},
        {"EPERM twice", {EPERM, EPERM}, false, false, "", true, true, 0},
        {"EXDEV", {EXDEV}, false, false, "", false, false, EXDEV},
        {"EEXIST once", {EEXIST}, false, true, "item (1)", false, false, 0},
        {"EEXIST on every try", {EEXIST}, true, false, "", false, false, -1},
        {"EACCES, then taken", {EACCES, EEXIST}, false, true, "item (1)", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox fresh;
        requests.clear();
        const std::string first = fresh.root / "a/item";
        const std::string second = fresh.root / "b/other";
        makeDirs(fresh.root / "a");
        makeDirs(fresh.root / "b");
        writeFile(first, "first");
        writeFile(second, "second");
        for (size_t i = 0; i < c.errs.size(); ++i) {
            const bool last = i + 1 == c.errs.size();
            injectFault(Call::RenameNoReplace, c.errs[i], c.always && last ? kAlways : 1, first);
        }

        auto failed = moveToTrash({first, second}, record);

        if (c.errCode != 0) {
            ASSERT_FALSE(failed);
            EXPECT_TRUE(failed.error().message().starts_with("move " + first + " to Trash: "))
                << failed.error().message();
            EXPECT_TRUE(exists(second)) << "the run went on after the error";
            if (c.errCode > 0) {
                EXPECT_EQ(failed.error().code(), c.errCode);
                EXPECT_EQ(failed.error().message(), "move " + first + " to Trash: rename " + first +
                                                        " " + fresh.trash() +
                                                        "/item: invalid cross-device link");
            } else {
                EXPECT_NE(failed.error().message().find("Trash folder " + fresh.trash()),
                          std::string::npos)
                    << failed.error().message();
            }
        } else {
            ASSERT_TRUE(failed) << failed.error().message();
            EXPECT_EQ(*failed,
                      c.refused ? std::vector<std::string>{first} : std::vector<std::string>{});
            EXPECT_EQ(exists(first), !c.moved);
            if (c.moved) {
                EXPECT_EQ(readFile(fresh.trash() + "/" + c.destName), "first");
            }
            EXPECT_EQ(readFile(fresh.trash() + "/other"), "second");
        }
        const auto wantRequests = c.requested
                                      ? std::vector<std::string>{fresh.root / "a", fresh.trash()}
                                      : std::vector<std::string>{};
        EXPECT_EQ(requests, wantRequests);
    }
}

TEST_F(TrashTest, RetryGoesToTheDestinationPickedFirst)
{
    makeDirs(box.trash());
    writeFile(box.trash() + "/item", "old");
    const std::string p = src("a/item", "new");
    injectFault(Call::RenameNoReplace, EACCES, 1, p);
    std::vector<std::string> trashBefore;
    auto failed = moveToTrash({p}, [&](const std::string& dir) {
        requests.push_back(dir);
        trashBefore = listDir(box.trash());
    });
    ASSERT_TRUE(failed);
    EXPECT_EQ(sysfs::testing::callCount(Call::RenameNoReplace), 2);
    EXPECT_EQ(trashBefore, (std::vector<std::string>{"item"}));
    EXPECT_EQ(readFile(box.trash() + "/item (1)"), "new");
    EXPECT_EQ(readFile(box.trash() + "/item"), "old");
}

TEST_F(TrashTest, EveryRefusedItemAsksForItsOwnAccess)
{
    std::vector<std::string> paths = {src("a/one"), src("a/two"), src("a/three")};
    injectFault(Call::RenameNoReplace, EPERM, kAlways, box.root / "src/a/");
    auto failed = moveToTrash(paths, record);
    ASSERT_TRUE(failed);
    EXPECT_EQ(*failed, paths);
    const std::string dir = box.root / "src/a";
    EXPECT_EQ(requests,
              (std::vector<std::string>{dir, box.trash(), dir, box.trash(), dir, box.trash()}));
}

// An item that already went with an earlier one counts as moved, and the run goes on.
TEST_F(TrashTest, ItemsThatWentWithAnEarlierItem)
{
    struct Case {
        const char* name;
        std::vector<std::string> order;  // relative to src/
    };
    const Case cases[] = {
        {"same path twice", {"app/leftover", "app/leftover"}},
        {"folder, then an item inside it", {"app", "app/leftover"}},
        {"folder, then an item deep inside it", {"app", "app/deep/x"}},
        {"item inside, then its folder", {"app/leftover", "app"}},
        {"same path written differently", {"app", "app//leftover/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox fresh;
        makeDirs(fresh.root / "src/app/deep");
        writeFile(fresh.root / "src/app/leftover", "l");
        writeFile(fresh.root / "src/app/deep/x", "x");
        makeDirs(fresh.root / "src/z");
        writeFile(fresh.root / "src/z/later", "later");
        std::vector<std::string> paths;
        for (const std::string& rel : c.order) {
            paths.push_back(fresh.root / ("src/" + rel));
        }
        paths.push_back(fresh.root / "src/z/later");

        auto failed = moveToTrash(paths, record);
        ASSERT_TRUE(failed) << failed.error().message();
        EXPECT_TRUE(failed->empty());
        EXPECT_FALSE(exists(fresh.root / "src/app/leftover"));
        EXPECT_EQ(readFile(fresh.trash() + "/later"), "later");
    }

    // Something that was never there is still an error, and ends the run.
    const std::string gone = box.root / "src/never";
    const std::string later = src("z/later");
    auto failed = moveToTrash({src("q/moved"), gone, later}, record);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().isNotFound());
    EXPECT_TRUE(failed.error().message().starts_with("move " + gone + " to Trash: rename "));
    EXPECT_TRUE(exists(later));
}

TEST_F(TrashTest, FreeNameSearchEndsOnAnUnreadableTrash)
{
    const std::string p = src("a/item");
    makeDirs(box.trash());
    injectFault(Call::Lstat, EACCES, kAlways, box.trash() + "/");
    auto dest = uniqueTrashPath(box.trash(), "item");
    ASSERT_FALSE(dest);
    EXPECT_TRUE(dest.error().isPermission());
    EXPECT_EQ(dest.error().message(), "find a free name in Trash folder " + box.trash() +
                                          ": lstat " + box.trash() + "/item: permission denied");

    auto failed = moveToTrash({p}, record);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "move " + p + " to Trash: " + dest.error().message());
    EXPECT_TRUE(exists(p));
}

// EPERM from the system itself: an immutable folder refuses to let its entries go.
TEST_F(TrashTest, ImmutableFolderIsRefusedForReal)
{
    const std::string stuck = src("locked/item", "stuck");
    const std::string free = src("open/item", "free");
    if (int err = setImmutable(box.root / "src/locked", true); err != 0) {
        const bool unsupported = err == ENOTTY || err == EOPNOTSUPP || err == ENOTSUP;
        if (!unsupported && mustFailWhenPrivileged()) {
            FAIL() << "cannot set the immutable attribute here: " << std::strerror(err);
        }
        GTEST_SKIP() << "cannot set the immutable attribute: " << std::strerror(err);
    }
    struct Undo {
        std::string dir;
        ~Undo() { setImmutable(dir, false); }
    } undo{box.root / "src/locked"};

    auto failed = moveToTrash({stuck, free}, record);
    ASSERT_TRUE(failed) << failed.error().message();
    EXPECT_EQ(*failed, std::vector<std::string>{stuck});
    EXPECT_EQ(requests, (std::vector<std::string>{box.root / "src/locked", box.trash()}));
    EXPECT_EQ(readFile(stuck), "stuck");
    EXPECT_EQ(readFile(box.trash() + "/item"), "free");
}

}  // namespace
}  // namespace velkin
