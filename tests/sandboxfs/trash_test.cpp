#include "core/trash/trash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stop_token>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/trash/breadcrumb.h"
#include "core/trash/trash_name.h"
#include "support.h"
#include "common/move_paths.h"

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
    FolderAccessRequest record = [this](const std::string& dir) {
        requests.push_back(dir);
        return Error{};
    };

    std::string src(const std::string& rel, const std::string& content = "x")
    {
        const std::string p = box.root / ("src/" + rel);
        makeDirs(p.substr(0, p.rfind('/')));
        writeFile(p, content);
        return p;
    }

    static std::vector<MoveItem> itemsOf(const std::vector<std::string>& paths)
    {
        std::vector<MoveItem> items;
        for (const std::string& p : paths) {
            items.push_back(MoveItem{p, "Log", "User", 1});
        }
        return items;
    }

    MoveOptions options()
    {
        MoveOptions o;
        o.requestAccess = record;
        return o;
    }
};

std::vector<std::string> pathsOf(const std::vector<MoveOutcome::NotMoved>& notMoved)
{
    std::vector<std::string> paths;
    for (const auto& n : notMoved) {
        paths.push_back(n.path);
    }
    return paths;
}

std::string linkTarget(const std::string& path)
{
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    buf.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return buf;
}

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
    ::setenv("HOME", "relative/home", 1);
    auto relative = moveToTrash({p}, record);
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error().message(), "$HOME is not absolute");
    EXPECT_FALSE(exists("relative"));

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
    // ".." names a folder only through the one below it, as "." does through itself.
    const std::string up = box.root / "src/a/..";
    auto failed = moveToTrash({"", "/", ".", "/Users/ann/.", "///", up, p}, record);
    ASSERT_TRUE(failed) << failed.error().message();
    EXPECT_EQ(*failed, (std::vector<std::string>{"/", ".", "/Users/ann/.", "///", up}));
    EXPECT_TRUE(exists(box.root / "src/a"));
    // Left behind with their reason, never as refused by the system.
    const MoveOutcome out = moveToTrash(itemsOf({"/", ".", up}), options());
    EXPECT_TRUE(out.failedPerm.empty());
    ASSERT_EQ(pathsOf(out.notMoved), (std::vector<std::string>{"/", ".", up}));
    EXPECT_EQ(out.notMoved[2].reason.message(),
              "move " + up + " to Trash: \"..\" names no item of its own");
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
        bool listed;  // in the returned list: refused twice, or left behind for a reason
        bool requested;
        int errCode;  // the run ends with this errno kind, 0 when it does not end
    };
    const Case cases[] = {
        {"EACCES then success", {EACCES}, false, true, "item", false, true, 0},
        {"EPERM twice", {EPERM, EPERM}, false, false, "", true, true, 0},
        // Another volume than the one looked for: left behind, never copied.
        {"EXDEV", {EXDEV}, false, false, "", true, false, 0},
        {"EEXIST once", {EEXIST}, false, true, "item (1)", false, false, 0},
        {"EEXIST on every try", {EEXIST}, true, false, "", true, false, 0},
        {"EACCES, then taken", {EACCES, EEXIST}, false, true, "item (1)", false, true, 0},
        {"EIO", {EIO}, false, false, "", false, false, EIO},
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
            EXPECT_EQ(failed.error().code(), c.errCode);
            EXPECT_EQ(failed.error().message(), "move " + first + " to Trash: rename " + first +
                                                    " " + fresh.trash() +
                                                    "/item: " + errnoText(c.errCode));
        } else {
            ASSERT_TRUE(failed) << failed.error().message();
            EXPECT_EQ(*failed,
                      c.listed ? std::vector<std::string>{first} : std::vector<std::string>{});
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

// The retry starts at the name that was refused, not at the first name again.
TEST_F(TrashTest, RetryGoesToTheDestinationPickedFirst)
{
    makeDirs(box.trash());
    const std::string p = src("a/item", "new");
    injectFault(Call::RenameNoReplace, EEXIST, 2, p);  // "item" and "item (1)" taken
    injectFault(Call::RenameNoReplace, EACCES, 1, p);  // "item (2)" refused
    std::vector<std::string> trashBefore;
    auto failed = moveToTrash({p}, [&](const std::string& dir) {
        requests.push_back(dir);
        trashBefore = listDir(box.trash());
        return Error{};
    });
    ASSERT_TRUE(failed) << failed.error().message();
    EXPECT_EQ(sysfs::testing::callCount(Call::RenameNoReplace), 4);
    EXPECT_TRUE(trashBefore.empty());
    EXPECT_EQ(listDir(box.trash()), std::vector<std::string>{"item (2)"});
    EXPECT_EQ(readFile(box.trash() + "/item (2)"), "new");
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

    // Something no longer there is left behind, and the run goes on.
    const std::string gone = box.root / "src/never";
    const std::string later = src("z/later");
    const MoveOutcome out = moveToTrash(itemsOf({src("q/moved"), gone, later}), options());
    EXPECT_FALSE(out.ended);
    ASSERT_EQ(pathsOf(out.notMoved), std::vector<std::string>{gone});
    EXPECT_EQ(out.notMoved[0].reason.message(), "move " + gone + " to Trash: no longer there");
    EXPECT_TRUE(out.notMoved[0].reason.isNotFound());
    EXPECT_FALSE(exists(later));
}

// The rename itself finds the free name, so a Trash whose entries cannot be looked at (macOS
// without Full Disk Access) still takes items, under names that never replace.
TEST_F(TrashTest, RenameIsTheLookForAFreeName)
{
    makeDirs(box.trash());
    writeFile(box.trash() + "/item", "old");
    const std::string p = src("a/item", "new");
    injectFault(Call::Lstat, EACCES, kAlways, box.trash() + "/");

    auto dest = uniqueTrashPath(box.trash(), "item");
    ASSERT_FALSE(dest);
    EXPECT_EQ(dest.error().message(), "find a free name in Trash folder " + box.trash() +
                                          ": lstat " + box.trash() + "/item: permission denied");

    sysfs::testing::reset();
    injectFault(Call::Lstat, EACCES, kAlways, box.trash() + "/");
    auto failed = moveToTrash({p}, record);
    ASSERT_TRUE(failed) << failed.error().message();
    EXPECT_TRUE(failed->empty());
    EXPECT_EQ(readFile(box.trash() + "/item"), "old");
    EXPECT_EQ(readFile(box.trash() + "/item (1)"), "new");
    EXPECT_EQ(sysfs::testing::callCount(Call::Lstat, box.trash() + "/"), 0);
    EXPECT_TRUE(requests.empty());
}

// EPERM from the system itself: an immutable folder refuses to let its entries go.
TEST_F(TrashTest, ImmutableFolderIsRefusedForReal)
{
    const std::string stuck = src("locked/item", "stuck");
    const std::string free = src("open/item", "free");
    if (int err = setImmutable(box.root / "src/locked", true); err != 0) {
        // Whatever the reason (no CAP_LINUX_IMMUTABLE, a file system without the attribute),
        // the real EPERM goes untested: CI must not pass over that.
        const std::string why = "cannot set the immutable attribute on " + box.root / "src/locked" +
                                ": " + std::strerror(err) +
                                "; the real EPERM refusal is NOT tested";
        if (mustFailWhenPrivileged()) {
            FAIL() << why;
        }
        std::cerr << "WARNING: " << why << "\n";
        GTEST_SKIP() << why;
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

// The name table, with the cuts a file system's name limit forces.
TEST_F(TrashTest, TrashNames)
{
    const std::string longExt(250, 'x');
    std::string eAcute;
    for (int i = 0; i < 125; ++i) {
        eAcute += "\u00e9";  // two bytes each
    }
    struct Case {
        std::string base;
        int n;
        size_t maxBytes;
        std::string want;
    };
    const Case cases[] = {
        {"archive.tar.gz", 3, kNoNameLimit, "archive.tar (3).gz"},
        // cut at a character boundary, extension kept
        {eAcute + ".txt", 1, 255, eAcute.substr(0, 246) + " (1).txt"},
        {"\u65e5\u672c\u8a9e.txt", 0, 8, "\u65e5.txt"},
        // an extension too long to keep goes with the rest
        {"a." + longExt, 1, 12, "a.xxxxxx (1)"},
        // not even one character fits beside the counter
        {"x", 12345, 8, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trashName(c.base, c.n, c.maxBytes), c.want) << c.base << " " << c.n;
    }
}

// A name that fits where it is may not fit once " (1)" is added: the stem is shortened instead
// of the run ending.
TEST_F(TrashTest, LongNamesAreShortenedToFit)
{
    std::string stem;
    for (int i = 0; i < 125; ++i) {
        stem += "\u00e9";
    }
    const std::string name = stem + ".txt";  // 254 bytes, the most a name may take is 255
    const std::string plain(255, 'a');
    makeDirs(box.trash());
    writeFile(box.trash() + "/" + name, "old");
    writeFile(box.trash() + "/" + plain, "old");
    const std::vector<std::string> paths = {src("a/" + name, "1"), src("b/" + name, "2"),
                                            src("c/" + plain, "3"), src("d/after", "4")};

    auto out = moveToTrash(itemsOf(paths), options());
    ASSERT_FALSE(out.ended) << out.ended.message();
    EXPECT_EQ(out.moved, paths);
    const std::string cut = stem.substr(0, 246);
    EXPECT_EQ(readFile(box.trash() + "/" + cut + " (1).txt"), "1");
    EXPECT_EQ(readFile(box.trash() + "/" + cut + " (2).txt"), "2");
    EXPECT_EQ(readFile(box.trash() + "/" + plain.substr(0, 251) + " (1)"), "3");
    EXPECT_EQ(readFile(box.trash() + "/" + name), "old");
}

// A Trash that is a link would send every item wherever it points; one that becomes a link
// during the run must not either.
TEST_F(TrashTest, TrashThatIsALinkIsRefused)
{
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling link" : "link to a world-writable folder elsewhere");
        Sandbox fresh;
        const std::string outside = fresh.root / "outside";
        if (!dangling) {
            makeDirs(outside);
            ::chmod(outside.c_str(), 0777);
        }
        ASSERT_EQ(::symlink(outside.c_str(), fresh.trash().c_str()), 0);
        makeDirs(fresh.root / "src");
        const std::string p = fresh.root / "src/item";
        writeFile(p, "x");

        auto out = moveToTrash(itemsOf({p}), options());
        ASSERT_TRUE(out.ended);
        EXPECT_EQ(out.ended.message(),
                  "the Trash folder " + fresh.trash() + " is a symbolic link, not a folder");
        EXPECT_EQ(out.ended.code(), ELOOP);
        EXPECT_TRUE(exists(p));
        EXPECT_TRUE(S_ISLNK(lstatOf(fresh.trash()).st_mode));
        EXPECT_FALSE(exists(outside + "/item"));
    }

    // Swapped for a link after the first item: the rest still go into the folder opened.
    const std::string outside = box.root / "outside";
    makeDirs(outside);
    const std::vector<std::string> paths = {src("a/one"), src("b/two")};
    MoveOptions o = options();
    o.progress = [&](size_t done, size_t) {
        if (done == 1) {
            ASSERT_EQ(::rename(box.trash().c_str(), (box.root / "real-trash").c_str()), 0);
            ASSERT_EQ(::symlink(outside.c_str(), box.trash().c_str()), 0);
        }
    };
    auto out = moveToTrash(itemsOf(paths), o);
    ASSERT_FALSE(out.ended) << out.ended.message();
    EXPECT_EQ(listDir(box.root / "real-trash"), (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(listDir(outside).empty());
}

// Between the scan and the move a folder on the item's path was replaced by a link to a look-alike
// tree elsewhere: what is there is not what was listed, and stays. An item that is a link itself
// moves as the link.
TEST_F(TrashTest, FolderSwappedForALinkIsNotFollowed)
{
    struct Case {
        const char* swapped;  // below the home
        bool elementByElement;
    };
    const Case cases[] = {
        {"Library/Logs", false},
        {"Library", false},
        {"Library/Logs", true},
        {"Library", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.swapped) + (c.elementByElement ? ", element by element" : ""));
        Sandbox fresh;
        std::vector<std::string> requested;
        const std::string home = fresh.home();
        const std::string outside = fresh.root / "outside";
        makeDirs(outside + "/Library/Logs");
        writeFile(outside + "/Library/Logs/bar", "outside");
        if (std::string(c.swapped) != "Library") {
            makeDirs(home + "/Library");
        }
        ASSERT_EQ(::symlink((outside + "/" + c.swapped).c_str(), (home + "/" + c.swapped).c_str()),
                  0);
        makeDirs(home + "/Documents");
        writeFile(home + "/Documents/ok", "ok");
        ASSERT_EQ(
            ::symlink((outside + "/Library/Logs/bar").c_str(), (home + "/Documents/alias").c_str()),
            0);
        if (c.elementByElement) {
            injectFault(Call::OpenNoFollowAny, ENOSYS, kAlways);
        }

        const std::string bar = home + "/Library/Logs/bar";
        MoveOptions o;
        o.requestAccess = [&](const std::string& d) {
            requested.push_back(d);
            return Error{};
        };
        auto out =
            moveToTrash(itemsOf({bar, home + "/Documents/alias", home + "/Documents/ok"}), o);
        ASSERT_FALSE(out.ended) << out.ended.message();
        EXPECT_EQ(out.moved,
                  (std::vector<std::string>{home + "/Documents/alias", home + "/Documents/ok"}));
        ASSERT_EQ(out.notMoved.size(), 1u);
        EXPECT_EQ(out.notMoved[0].path, bar);
        EXPECT_EQ(out.notMoved[0].reason.message(), "move " + bar + " to Trash: open " + home +
                                                        "/Library/Logs: " + home + "/" + c.swapped +
                                                        " is a symbolic link");
        EXPECT_EQ(out.notMoved[0].reason.code(), ELOOP);
        EXPECT_TRUE(out.failedPerm.empty());
        EXPECT_TRUE(requested.empty());

        EXPECT_EQ(readFile(outside + "/Library/Logs/bar"), "outside");
        EXPECT_EQ(listDir(fresh.trash()), (std::vector<std::string>{"alias", "ok"}));
        EXPECT_TRUE(S_ISLNK(lstatOf(fresh.trash() + "/alias").st_mode));
        EXPECT_EQ(linkTarget(fresh.trash() + "/alias"), outside + "/Library/Logs/bar");
        if (c.elementByElement) {
            EXPECT_GT(sysfs::testing::callCount(Call::OpenAt, home + "/Documents"), 0);
        }
    }
}

// Whether an item went with an earlier one is decided by what is on disk, not by its path.
TEST_F(TrashTest, ItemBelowAnEarlierItemIsLookedForInTheTrash)
{
    // The earlier item was a link: what lay below it was never in the Trash and still is where
    // the link pointed.
    const std::string lib = box.root / "lib";
    const std::string outside = box.root / "outside/Foo";
    makeDirs(lib);
    makeDirs(outside);
    writeFile(outside + "/bar", "still here");
    ASSERT_EQ(::symlink(outside.c_str(), (lib + "/Foo").c_str()), 0);
    const std::string later = src("z/later");

    auto out = moveToTrash(itemsOf({lib + "/Foo", lib + "/Foo/bar", later}), options());
    ASSERT_FALSE(out.ended) << out.ended.message();
    EXPECT_EQ(out.moved, (std::vector<std::string>{lib + "/Foo", later}));
    ASSERT_EQ(pathsOf(out.notMoved), std::vector<std::string>{lib + "/Foo/bar"});
    // Seen before the link went, when the batch was looked at.
    EXPECT_EQ(out.notMoved[0].reason.message(), "move " + lib + "/Foo/bar to Trash: open " + lib +
                                                    "/Foo: " + lib + "/Foo is a symbolic link");
    EXPECT_EQ(readFile(outside + "/bar"), "still here");
    EXPECT_TRUE(S_ISLNK(lstatOf(box.trash() + "/Foo").st_mode));

    // A real folder: what went with it counts as moved; what was made at its path after it went
    // is not what was listed, and stays.
    Sandbox fresh;
    const std::string app = fresh.root / "src/app";
    makeDirs(app + "/deep");
    writeFile(app + "/leftover", "old");
    writeFile(app + "/deep/x", "x");
    MoveOptions o;
    o.progress = [&](size_t done, size_t) {
        if (done == 1) {
            makeDirs(app);
            writeFile(app + "/leftover", "new");
        }
    };
    const std::vector<std::string> paths = {app, app + "/leftover", app + "/deep/x"};
    out = moveToTrash(itemsOf(paths), o);
    ASSERT_FALSE(out.ended) << out.ended.message();
    EXPECT_EQ(out.moved, paths);
    EXPECT_TRUE(out.notMoved.empty());
    EXPECT_EQ(readFile(fresh.trash() + "/app/leftover"), "old");
    EXPECT_EQ(readFile(app + "/leftover"), "new");
    EXPECT_FALSE(exists(fresh.trash() + "/leftover"));
    EXPECT_EQ(readFile(fresh.trash() + "/app/deep/x"), "x");
}

// Where the file system cannot refuse an existing destination in the rename, nothing in the
// Trash is replaced even when an entry appears right after the mover looked: the look below says
// "free", as it would have an instant before a competing writer made the entry.
TEST_F(TrashTest, WithoutNoReplaceRenameNothingIsReplaced)
{
    enum class There { File, DanglingLink, Folder };
    struct Case {
        const char* name;
        There there;
        bool movingFolder;
    };
    const Case cases[] = {
        {"file onto a file", There::File, false},
        {"file onto a dangling link", There::DanglingLink, false},
        {"folder onto a folder with an entry", There::Folder, true},
        {"folder onto a file", There::File, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox fresh;
        makeDirs(fresh.trash());
        const std::string there = fresh.trash() + "/item";
        switch (c.there) {
            case There::File:
                writeFile(there, "theirs");
                break;
            case There::DanglingLink:
                ASSERT_EQ(::symlink("/nonexistent", there.c_str()), 0);
                break;
            case There::Folder:
                makeDirs(there);
                writeFile(there + "/inside", "theirs");
                break;
        }
        const std::string p = fresh.root / "src/item";
        if (c.movingFolder) {
            makeDirs(p);
            writeFile(p + "/mine", "mine");
        } else {
            makeDirs(fresh.root / "src");
            writeFile(p, "mine");
        }
        const ino_t ino = lstatOf(p).st_ino;
        injectFault(Call::RenameNoReplace, EINVAL, kAlways);
        injectFault(Call::Lstat, ENOENT, 1, there);

        auto out = moveToTrash(itemsOf({p}), options());
        ASSERT_FALSE(out.ended) << out.ended.message();
        EXPECT_EQ(out.moved, std::vector<std::string>{p});
        EXPECT_FALSE(exists(p));
        EXPECT_EQ(lstatOf(fresh.trash() + "/item (1)").st_ino, ino);
        switch (c.there) {
            case There::File:
                EXPECT_EQ(readFile(there), "theirs");
                break;
            case There::DanglingLink:
                EXPECT_EQ(linkTarget(there), "/nonexistent");
                break;
            case There::Folder:
                EXPECT_EQ(listDir(there), std::vector<std::string>{"inside"});
                break;
        }
        if (c.movingFolder) {
            EXPECT_EQ(readFile(fresh.trash() + "/item (1)/mine"), "mine");
        } else {
            EXPECT_EQ(lstatOf(fresh.trash() + "/item (1)").st_nlink, 1u);
        }
    }
}

// Failures that belong to one item leave it behind with its reason; the run goes on.
TEST_F(TrashTest, LeftBehindForAReasonWhileTheRunGoesOn)
{
    using namespace std::string_literals;
    const std::string withNul = box.root / "src/a\0b"s;
    const std::string full = src("a/item");
    const std::string later = src("b/later");
    injectFault(Call::RenameNoReplace, EEXIST, kAlways, full);

    const std::vector<std::string> paths = {withNul, full, later};
    auto out = moveToTrash(itemsOf(paths), options());
    ASSERT_FALSE(out.ended) << out.ended.message();
    EXPECT_EQ(out.moved, std::vector<std::string>{later});
    ASSERT_EQ(pathsOf(out.notMoved), (std::vector<std::string>{withNul, full}));
    EXPECT_EQ(out.notMoved[0].reason.message(),
              "move " + box.root.path() + "/src/a?b to Trash: path contains a NUL byte");
    EXPECT_EQ(out.notMoved[1].reason.message(),
              "move " + full +
                  " to Trash: every name for item in the Trash up to counter 10000 "
                  "is taken");
    EXPECT_TRUE(out.failedPerm.empty());
    EXPECT_TRUE(requests.empty());
    EXPECT_TRUE(exists(full));

    // The form with bare paths lists them with what the system refused, in input order.
    sysfs::testing::reset();
    injectFault(Call::RenameNoReplace, EEXIST, kAlways, full);
    injectFault(Call::RenameNoReplace, EPERM, kAlways, box.root / "src/c/");
    const std::string refused = src("c/refused");
    auto failed = moveToTrash({refused, withNul, full}, record);
    ASSERT_TRUE(failed) << failed.error().message();
    EXPECT_EQ(*failed, (std::vector<std::string>{refused, withNul, full}));
}

struct RecordingJournal : MoveJournal {
    std::vector<MoveIntent> intents;
    std::vector<std::pair<uint64_t, MoveDone>> done;
    std::vector<uint64_t> stayedSeqs;
    std::vector<size_t> batches;
    Error beginError;
    Error intendError;
    bool ended = false;
    Error begin() override { return beginError; }
    std::expected<uint64_t, Error> intend(const std::vector<MoveIntent>& batch) override
    {
        if (intendError) {
            return std::unexpected(intendError);
        }
        const uint64_t first = intents.size();
        intents.insert(intents.end(), batch.begin(), batch.end());
        batches.push_back(batch.size());
        return first;
    }
    void moved(uint64_t seq, const MoveDone& d) override { done.emplace_back(seq, d); }
    void stayed(uint64_t seq) override { stayedSeqs.push_back(seq); }
    Error end() override
    {
        ended = true;
        return {};
    }
    std::string run() const override { return "20261216-120000-00000001"; }
};

// The intents of a batch are all written before its first rename; each item's outcome follows.
TEST_F(TrashTest, JournalProgressAndStop)
{
    makeDirs(box.trash());
    writeFile(box.trash() + "/two", "old");
    const std::vector<std::string> paths = {src("a/one"), src("b/two"), src("c/three"),
                                            src("d/four")};
    std::vector<struct stat> before;
    for (const std::string& p : paths) {
        before.push_back(lstatOf(p));
    }
    std::vector<MoveItem> items = itemsOf(paths);
    items[1] = MoveItem{.path = paths[1],
                        .kind = "Cache",
                        .scope = "System",
                        .sizeBytes = 4096,
                        .app = "Tidewater Notes"};

    RecordingJournal journal;
    std::stop_source stop;
    std::vector<std::pair<size_t, size_t>> progress;
    MoveOptions o = options();
    o.journal = &journal;
    o.stop = stop.get_token();
    o.progress = [&](size_t done, size_t total) {
        // Every intent of the batch is written before the first rename.
        EXPECT_EQ(journal.intents.size(), 4u);
        progress.emplace_back(done, total);
        if (done == 3) {
            stop.request_stop();
        }
    };

    const MoveOutcome out = moveToTrash(items, o);
    ASSERT_FALSE(out.ended) << out.ended.message();
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.tried, 3u);
    EXPECT_EQ(out.moved, (std::vector<std::string>{paths[0], paths[1], paths[2]}));
    EXPECT_EQ(progress, (std::vector<std::pair<size_t, size_t>>{{1, 4}, {2, 4}, {3, 4}}));
    EXPECT_TRUE(exists(paths[3]));
    EXPECT_FALSE(out.journalError);
    EXPECT_TRUE(journal.ended);
    EXPECT_EQ(journal.batches, std::vector<size_t>{4});
    EXPECT_EQ(journal.stayedSeqs, std::vector<uint64_t>{3});

    ASSERT_EQ(journal.done.size(), 3u);
    const MoveIntent& second = journal.intents[1];
    EXPECT_EQ(second.item.originalPath, paths[1]);
    EXPECT_EQ(second.trashDir, box.trash());
    EXPECT_EQ(second.item.kind, "Cache");
    EXPECT_EQ(second.item.scope, "System");
    EXPECT_EQ(second.item.sizeBytes, 4096);
    EXPECT_EQ(second.item.app, "Tidewater Notes");
    EXPECT_EQ(journal.done[1].second.trashPath, box.trash() + "/two (1)");
    for (size_t i = 0; i < journal.done.size(); ++i) {
        const auto& [seq, d] = journal.done[i];
        EXPECT_EQ(seq, i);
        EXPECT_EQ(journal.intents[i].item.device, before[i].st_dev);
        EXPECT_EQ(journal.intents[i].item.inode, before[i].st_ino);
        EXPECT_EQ(d.inode, before[i].st_ino);
        EXPECT_EQ(lstatOf(d.trashPath).st_ino, before[i].st_ino);
    }
}

// A journal that cannot be written stops the run before its first move, with the reason, unless
// the user chose to move unrecorded; one that fails later ends the run before the next batch.
TEST_F(TrashTest, JournalThatCannotBeWrittenStopsTheRunFirst)
{
    const std::vector<std::string> paths = {src("a/one"), src("b/two")};
    for (const bool atBegin : {true, false}) {
        SCOPED_TRACE(atBegin ? "begin" : "first intents");
        Sandbox fresh;
        makeDirs(fresh.root / "src");
        const std::vector<std::string> ps = {fresh.root / "src/one", fresh.root / "src/two"};
        for (const std::string& p : ps) {
            writeFile(p, "x");
        }
        RecordingJournal journal;
        (atBegin ? journal.beginError : journal.intendError) =
            Error::make("lock journal: held by another process", EWOULDBLOCK);
        MoveOptions o;
        o.journal = &journal;
        const MoveOutcome refused = moveToTrash(itemsOf(ps), o);
        EXPECT_EQ(refused.recordRefused.message(), "lock journal: held by another process");
        EXPECT_TRUE(refused.moved.empty());
        EXPECT_TRUE(exists(ps[0]) && exists(ps[1]));

        o.moveUnrecorded = true;
        const MoveOutcome anyway = moveToTrash(itemsOf(ps), o);
        EXPECT_FALSE(anyway.recordRefused);
        EXPECT_EQ(anyway.moved, ps);
        EXPECT_EQ(anyway.journalError.message(), "lock journal: held by another process");
        EXPECT_TRUE(journal.done.empty());
        // Unrecorded, each item still says where it came from: the only way back now.
        for (const std::string& p : ps) {
            const std::string inTrash = fresh.trash() + "/" + baseName(p);
            const auto crumb = readBreadcrumb(sysfs::At{AT_FDCWD, inTrash, inTrash});
            ASSERT_TRUE(crumb) << inTrash;
            EXPECT_EQ(crumb->originalPath, p);
            EXPECT_FALSE(crumb->run.empty());
        }
    }

    // Past the first batch: what moved stays recorded by its intents; nothing more moves.
    // More items than one batch holds.
    std::vector<std::string> many;
    for (int i = 0; i < 4200; ++i) {
        many.push_back(src("m/" + std::to_string(i)));
    }
    struct FailsSecond : RecordingJournal {
        std::expected<uint64_t, Error> intend(const std::vector<MoveIntent>& batch) override
        {
            if (!batches.empty()) {
                return std::unexpected(
                    Error::make("write journal: no space left on device", ENOSPC));
            }
            return RecordingJournal::intend(batch);
        }
    } journal;
    MoveOptions o;
    o.journal = &journal;
    const MoveOutcome out = moveToTrash(itemsOf(many), o);
    EXPECT_EQ(out.moved.size(), journal.batches.at(0));
    EXPECT_EQ(out.ended.code(), ENOSPC);
    EXPECT_EQ(out.journalError.code(), ENOSPC);
    EXPECT_EQ(journal.done.size(), out.moved.size());
    EXPECT_TRUE(exists(many.back()));
    (void)paths;
}

}  // namespace
}  // namespace velkin
