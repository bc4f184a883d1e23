// The background task manager's store, written at test time as macOS writes it (a keyed archive
// of Storage and ItemRecord objects), and hostile ones.

#include "core/system/background_items.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bookmark_writer.h"
#include "core/fs/paths.h"
#include "core/plist/keyed_archive.h"
#include "core/system/bookmark_target.h"
#include "core/system/still_listed.h"
#include "keyed_archive_writer.h"
#include "scan_test_util.h"

namespace velkin {
namespace {

using test::BtmRecord;
using test::KeyedArchiveWriter;

// Views the string's bytes in place, without copying them. Callers pass temporaries such as
// parse(zoomStore()) and read the items after that string is gone, so the parsed items have to own
// their text and must not point into the archive.
std::expected<std::vector<BackgroundItem>, Error> parse(const std::string& bytes)
{
    return parseBackgroundItems(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

// Keeps order and repeats as they come, so comparing its result with a list also checks that each
// record was read once and in store order. A record whose name could not be read still counts, as
// an empty string.
std::vector<std::string> namesOf(const std::vector<BackgroundItem>& items)
{
    std::vector<std::string> out;
    for (const BackgroundItem& i : items) {
        out.push_back(i.name);
    }
    return out;
}

// The key under which the stores list their records. It is also the value a parsed item's user
// must carry.
constexpr const char* kUser = "1CAA5D2B-A526-49E2-9A6F-58CACBDF0AFB";

// Zoom as it shows in System Settings: the app, its daemon (by its associated identifier) and
// the login item inside the app; beside it another app of the same team, and one of another.
std::string zoomStore()
{
    // Each record returned below is a reference into this one writer, so the records and the store
    // that lists them must be made with the same one.
    KeyedArchiveWriter w;
    // Carries two identifiers that are not interchangeable: owners ask by the bundle identifier
    // "us.zoom.xos", while the login item's container names "2.us.zoom.xos".
    const auto app = btmRecord(w, {.type = kBackgroundApp,
                                   .name = "zoom.us",
                                   .identifier = "2.us.zoom.xos",
                                   .teamIdentifier = "BJ4HAAB9B3",
                                   .bundleIdentifier = "us.zoom.xos",
                                   .url = "file:///Applications/zoom.us.app/"});
    // Has no bundle identifier, and both its plist and its executable lie outside the app's
    // bundle. What ties it to the app is the associated identifier; the team is shared with Zoom
    // Rooms and so proves nothing.
    const auto daemon = btmRecord(
        w, {.type = kBackgroundDaemon | kBackgroundLegacy,
            .name = "ZoomDaemon",
            .identifier = "us.zoom.ZoomDaemon",
            .teamIdentifier = "BJ4HAAB9B3",
            .url = "file:///Library/LaunchDaemons/us.zoom.ZoomDaemon.plist",
            .executablePath = "/Library/PrivilegedHelperTools/us.zoom.ZoomDaemon",
            .associatedBundleIdentifiers = {"us.zoom.xos"}});
    // Its URL is relative and it names no team, so it can be tied to the app only through its
    // container, which equals the identifier of the app's record.
    const auto login = btmRecord(w, {.type = kBackgroundLoginItem,
                                     .name = "ZoomAutoStart",
                                     .identifier = "4.us.zoom.autostart",
                                     .url = "Contents/Library/LoginItems/ZoomAutoStart.app",
                                     .container = "2.us.zoom.xos"});
    // Shares the team with the app and nothing else. A lookup that matched on the team would
    // wrongly bring it in.
    const auto sibling = btmRecord(w, {.type = kBackgroundApp,
                                       .name = "Zoom Rooms",
                                       .identifier = "2.us.zoom.ZoomPresence",
                                       .teamIdentifier = "BJ4HAAB9B3",
                                       .bundleIdentifier = "us.zoom.ZoomPresence",
                                       .url = "file:///Applications/ZoomPresence.app/"});
    // Its plist lies in the user's folder and its identifier is its own, so only the executable
    // path leads to the Tidewater Notes bundle.
    const auto other = btmRecord(w, {.type = kBackgroundAgent,
                                     .name = "Tidewater Sync",
                                     .identifier = "com.tidewater.sync",
                                     .url = "file:///Users/ann/Library/LaunchAgents/"
                                            "com.tidewater.sync.plist",
                                     .executablePath = "/Applications/Tidewater Notes.app/Contents/MacOS/sync"});
    // The app's record is listed for a second user too, and twice for the first.
    return btmStore(w, {{kUser, {app, daemon, login, sibling, other, app}},
                        {"5EE0C0A0-0000-4000-8000-000000000001", {app}}});
}

// Checks the read from store to items: repeats collapse, the order of first listing stays, and
// URLs turn into paths.
TEST(BackgroundItemsTest, ReadsEveryRecordOnceWithItsMembers)
{
    auto items = parse(zoomStore());
    // Ends the test before the items are dereferenced. The streamed message is evaluated only when
    // the assertion fails, so error() is not called on a result that holds a value.
    ASSERT_TRUE(items) << items.error().message();
    // The two users' lists hold seven references, 6 + 1, but three of them are to the app's
    // record, which leaves five items.
    EXPECT_THAT(namesOf(*items), ::testing::ElementsAre("zoom.us", "ZoomDaemon", "ZoomAutoStart",
                                                        "Zoom Rooms", "Tidewater Sync"));
    const BackgroundItem& app = (*items)[0];
    // The app is listed under both users; the item keeps the user whose list comes first.
    EXPECT_EQ(app.user, kUser);
    EXPECT_EQ(app.type, kBackgroundApp);
    // zoomStore() sets no disposition, so this value comes from the record writer. The two have to
    // change together.
    EXPECT_EQ(app.disposition, 0xB);
    EXPECT_EQ(app.path, "/Applications/zoom.us.app");
    EXPECT_EQ(app.bundleIdentifier, "us.zoom.xos");
    EXPECT_EQ(app.teamIdentifier, "BJ4HAAB9B3");
    const BackgroundItem& daemon = (*items)[1];
    // For a daemon the path is the launchd plist and the program it starts is kept apart, because
    // either one may be what an owner is matched by.
    EXPECT_EQ(daemon.path, "/Library/LaunchDaemons/us.zoom.ZoomDaemon.plist");
    EXPECT_EQ(daemon.executablePath, "/Library/PrivilegedHelperTools/us.zoom.ZoomDaemon");
    EXPECT_THAT(daemon.associatedBundleIdentifiers, ::testing::ElementsAre("us.zoom.xos"));
    // A login item's path stays relative to its app. It is not joined to the container's path
    // here, so the container has to be kept for whoever needs to find the app.
    EXPECT_EQ((*items)[2].path, "Contents/Library/LoginItems/ZoomAutoStart.app");
    EXPECT_EQ((*items)[2].container, "2.us.zoom.xos");
}

// Runs one store past several owners. A match may come from an identifier, from a path, or through
// a container whose own record matched; a shared team must not be enough.
TEST(BackgroundItemsTest, AnAppsRecordsAreFoundByItsIdentityNeverByItsTeamAlone)
{
    auto items = parse(zoomStore());
    ASSERT_TRUE(items) << items.error().message();
    struct Case {
        const char* name;
        BackgroundOwner owner;
        // The names expected, in store order; empty means that nothing may match.
        std::vector<std::string> want;
    };
    // In the first row the app matches by bundle identifier, the daemon by its associated one, and
    // the login item because its container "2.us.zoom.xos" is the matched app's record. Given only
    // the bundle's path, the daemon drops out, since its files lie elsewhere. "/Applications/zoom"
    // begins the text of "/Applications/zoom.us.app" but is not followed by a slash there, so it
    // must match nothing. The rows that leave ignoreCase unset rely on its default being to ignore
    // case.
    const std::vector<Case> cases = {
        {"by identifier: app, daemon naming it, login item inside it",
         {.identifiers = {"us.zoom.xos"}},
         {"zoom.us", "ZoomDaemon", "ZoomAutoStart"}},
        {"identifiers compare without case", {.identifiers = {"US.ZOOM.XOS"}},
         {"zoom.us", "ZoomDaemon", "ZoomAutoStart"}},
        {"by the plist moved", {.paths = {"/library/launchdaemons/us.zoom.ZoomDaemon.plist"}},
         {"ZoomDaemon"}},
        {"by the bundle's path, as the volume compares it",
         {.paths = {"/APPLICATIONS/zoom.us.app"}},
         {"zoom.us", "ZoomAutoStart"}},
        {"a path compared by bytes on a volume that heeds case",
         {.paths = {"/APPLICATIONS/zoom.us.app"}, .ignoreCase = false},
         {}},
        {"a prefix of a name is no folder", {.paths = {"/Applications/zoom"}}, {}},
        {"the sibling's own", {.identifiers = {"us.zoom.ZoomPresence"}}, {"Zoom Rooms"}},
        {"by the executable inside the bundle", {.paths = {"/Applications/Tidewater Notes.app"}},
         {"Tidewater Sync"}},
    };
    // Compares whole vectors, so an extra item or a changed order fails too. The case name tells
    // which row it was.
    for (const Case& c : cases) {
        EXPECT_EQ(namesOf(backgroundItemsOf(*items, c.owner)), c.want) << c.name;
    }
}

struct Hostile {
    const char* name;
    // A function, so that a store is built only when its case runs; some of them are large.
    std::function<std::string()> bytes;
    const char* says;  // empty: read, with `names`
    // Defaults to empty so that cases ending in an error can leave it out.
    std::vector<std::string> names{};
};

// Damage to the archive as a whole must give an error, while damage inside one record costs only
// the members it touches and leaves the rest readable.
TEST(BackgroundItemsTest, HostileStoresEndInAnErrorOrReadAsEmpty)
{
    const std::vector<Hostile> cases = {
        {"no keyed archive",
         [] { KeyedArchiveWriter w; return w.bytes(w.string("x"), "store", "NSArchiver"); },
         "not a keyed archive"},
        {"no store", [] { KeyedArchiveWriter w; return w.bytes(w.string("x"), "root"); },
         "no background items"},
        {"users that are no dictionary",
         [] {
             KeyedArchiveWriter w;
             // The store object is there but its user table is a string. That reads as a store
             // without items, not as an error.
             return w.bytes(w.object("Storage", {{"itemsByUserIdentifier", w.string("x")}}));
         },
         "", {}},
        {"references past the end and to the wrong type read as empty",
         [] {
             KeyedArchiveWriter w;
             // Two members point past the end of the archive and two hold the wrong type. The
             // record still comes out as one item with an empty name, whereas the reference 77777
             // in the list below leads to no record and gives no item, so the expected list has
             // one entry.
             const auto r = w.object("ItemRecord", {{"name", KeyedArchiveWriter::Uid{99999}},
                                                    {"type", w.string("not a number")},
                                                    {"url", KeyedArchiveWriter::Uid{424242}},
                                                    {"associatedBundleIdentifiers", int64_t{3}}});
             return test::btmStore(w, {{kUser, {r, KeyedArchiveWriter::Uid{77777}}}});
         },
         "", {""}},
        {"loops: a record its own name, a URL its own base",
         [] {
             KeyedArchiveWriter w;
             // Reserving gives out the references before the objects have contents, which is what
             // lets an object name itself.
             const auto r = w.reserve();
             const auto u = w.reserve();
             // Resolving this URL by following its base would never end, so the reader has to stop
             // on its own.
             w.set(u, {{"NS.base", u}, {"NS.relative", w.string("x")}}, "NSURL");
             w.set(r, {{"name", r}, {"url", u}}, "ItemRecord");
             return test::btmStore(w, {{kUser, {r}}});
         },
         "", {""}},
        {"a chain of URL bases deeper than any real one",
         [] {
             KeyedArchiveWriter w;
             auto base = w.url("file:///");
             // Each turn makes the previous URL the base of a new one, 50 levels in all. The
             // record must still come out with its name; what its path becomes is not checked.
             for (int i = 0; i < 50; ++i) {
                 base = w.url("d", base);
             }
             return test::btmStore(w, {{kUser, {w.object("ItemRecord", {{"url", base},
                                                                         {"name", w.string("n")}})}}});
         },
         "", {"n"}},
        {"one record referenced a hundred thousand times is read once",
         [] {
             KeyedArchiveWriter w;
             const auto r = btmRecord(w, {.name = "once"});
             // 100000 references are far above the limit of 20000 items, yet the read must
             // succeed. Repeats therefore have to be dropped before the limit is applied.
             return test::btmStore(w, {{kUser, std::vector<KeyedArchiveWriter::Uid>(100000, r)}});
         },
         "", {"once"}},
        {"more records than any Mac lists",
         [] {
             KeyedArchiveWriter w;
             std::vector<KeyedArchiveWriter::Uid> records;
             // Made once and handed to each record, so the records share one class object.
             const auto cls = w.cls("ItemRecord");
             // Runs to the limit inclusive, which makes one record too many: the smallest count
             // that has to be refused. The records are distinct objects, so they do not collapse
             // into one.
             for (size_t i = 0; i <= kMaxBackgroundItems; ++i) {
                 records.push_back(w.object("ItemRecord", {{"$class", cls}}));
             }
             return test::btmStore(w, {{kUser, records}});
         },
         "more than 20000 background items"},
    };
    for (const Hostile& c : cases) {
        auto items = parse(c.bytes());
        // An empty text marks a store that must be read; anything else is part of the error it
        // must give.
        if (std::string(c.says).empty()) {
            ASSERT_TRUE(items) << c.name << ": " << items.error().message();
            EXPECT_EQ(namesOf(*items), c.names) << c.name;
        } else {
            // Has to stop the test here, since error() may not be called on a result that holds a
            // value.
            ASSERT_FALSE(items) << c.name;
            EXPECT_THAT(items.error().message(), ::testing::HasSubstr(c.says)) << c.name;
        }
    }
}

// A URL kept as a plain path rather than a file URL: an absolute one comes out clean all the
// same, a relative one (a login item inside its app) as it is.
TEST(BackgroundItemsTest, PathsOfUrlsComeOutCleanWhateverTheirForm)
{
    // In the first row %20 is decoded and the closing slash dropped; in the third, "./a/../"
    // cancels out and leaves "/Applications/b.app". A %00 gives an empty path, because a C call
    // would end the name at the NUL and reach a different file.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"file:///Applications/Zoom%20Workplace.app/", "/Applications/Zoom Workplace.app"},
        {"file://localhost/Library/LaunchDaemons/x.plist", "/Library/LaunchDaemons/x.plist"},
        {"file:///Applications/./a/../b.app", "/Applications/b.app"},
        {"/Applications//X.app/", "/Applications/X.app"},
        {"Contents/Library/LoginItems/L.app/", "Contents/Library/LoginItems/L.app"},
        {"file:///bad%00name", ""},
    };
    for (const auto& [url, want] : cases) {
        KeyedArchiveWriter w;
        const auto r = btmRecord(w, {.name = "n", .url = url});
        auto items = parse(test::btmStore(w, {{kUser, {r}}}));
        ASSERT_TRUE(items) << url;
        // Holds for the unusable URL as well: the record stays an item and only its path is empty.
        ASSERT_EQ(items->size(), 1u) << url;
        EXPECT_EQ((*items)[0].path, want) << url;
    }
}

// The store is chosen by the number in its name, among regular files only.
TEST(BackgroundItemsTest, TheNewestStoreIsTheHighestVersion)
{
    testutil::TempDir t;
    auto missing = newestBackgroundStore(t / "missing");
    // A folder that does not exist is no error: the call succeeds and holds no path.
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, std::nullopt);
    // Version 10 must win over 9 although "v9" sorts after "v10" as text. The others have no
    // number after the v, or another prefix, and v99 would win if the prefix were not checked.
    for (const char* n : {"BackgroundItems-v4.btm", "BackgroundItems-v10.btm",
                          "BackgroundItems-v9.btm", "BackgroundItems-vX.btm", "Other-v99.btm",
                          "BackgroundItems-v.btm"}) {
        testing::writeFile(t / n, zoomStore());
    }
    // These two carry higher versions than any file but are a folder and a FIFO, so they must be
    // passed over. Opening a FIFO to read normally waits for a writer, which would hang the test.
    ASSERT_EQ(::mkdir((t / "BackgroundItems-v11.btm").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((t / "BackgroundItems-v12.btm").c_str(), 0644), 0);
    auto newest = newestBackgroundStore(t.path());
    ASSERT_TRUE(newest) << newest.error().message();
    EXPECT_EQ(*newest, t / "BackgroundItems-v10.btm");
    // The first star takes the value of the expected, the second the path out of the optional.
    auto items = readBackgroundItems(**newest);
    ASSERT_TRUE(items) << items.error().message();
    EXPECT_EQ(items->size(), 5u);

    // Just the header of a binary property list with nothing after it. The error has to begin with
    // the file's path, since the parser itself sees only bytes.
    testing::writeFile(t / "broken.btm", "bplist00");
    auto broken = readBackgroundItems(t / "broken.btm");
    ASSERT_FALSE(broken);
    EXPECT_THAT(broken.error().message(), ::testing::StartsWith(t / "broken.btm: "));
    // Named directly, the FIFO is refused for what it is, with no wait for a writer.
    auto fifo = readBackgroundItems(t / "BackgroundItems-v12.btm");
    ASSERT_FALSE(fifo);
    EXPECT_THAT(fifo.error().message(), ::testing::HasSubstr("not a regular file"));
}

// Before macOS 13 the login items are in the user's own store, each named by a bookmark.
TEST(BackgroundItemsTest, AUsersOwnStoreGivesItsLoginItemsFromTheirBookmarks)
{
    test::KeyedArchiveWriter w;
    // The last entry is no bookmark. It must cost only itself, so three entries give two items.
    const std::string store = test::userBtmStore(
        w, {test::bookmark({"Applications", "zoom.us.app"}, "zoom.us").bytes,
            test::bookmark({"Users", "a", "Applications", "Notes Helper.app"}, "Notes Helper").bytes,
            "not a bookmark"});
    // The same parser takes the user's store and the system's, and nothing in the call says which
    // one it gets.
    auto items = parseBackgroundItems(std::as_bytes(std::span(store.data(), store.size())));
    ASSERT_TRUE(items) << items.error().message();
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].path, "/Applications/zoom.us.app");
    EXPECT_EQ((*items)[0].name, "zoom.us");
    EXPECT_EQ((*items)[0].type, kBackgroundLoginItem);
    EXPECT_EQ((*items)[1].path, "/Users/a/Applications/Notes Helper.app");
    // Only the path ties this item to Zoom, so a single match shows that the path taken from the
    // bookmark is in the form owners use.
    const BackgroundOwner zoom{.identifiers = {"us.zoom.xos"}, .paths = {"/Applications/zoom.us.app"}};
    EXPECT_EQ(backgroundItemsOf(*items, zoom).size(), 1u);
}

// Breaks a working bookmark in one place at a time; a damaged one may give no target or an empty
// path, but no path that looks usable.
TEST(BackgroundItemsTest, HostileBookmarksNameNothing)
{
    const test::BookmarkBytes good = test::bookmark({"Applications", "X.app"}, "X");
    // Shows that the unchanged bookmark resolves, so the failures below come from the damage.
    ASSERT_EQ(bookmarkTarget(good.bytes)->path, "/Applications/X.app");
    // Overwrites four bytes of a copy with a little-endian number. The length stays the same, so
    // only the patched field differs from the good bookmark.
    const auto patched = [&](size_t at, uint32_t v) {
        std::string b = good.bytes;
        b.replace(at, 4, test::le32(v));
        return b;
    };
    // Table offsets count from byte 48, so tocAt - 48 makes the table its own successor, which
    // would be followed forever. Joined as they stand, the components "Applications", ".." and
    // "etc" would lead to /etc, and "a/b" would pass two levels off as one.
    const std::string cases[] = {
        good.bytes.substr(0, good.bytes.size() / 2),             // truncated
        "alis" + good.bytes.substr(4),                           // another magic
        patched(good.tocAt + 12, static_cast<uint32_t>(good.tocAt - 48)),  // a table naming itself next
        patched(good.tocAt + 16, 0x7fffffff),                    // a huge count
        patched(good.tocAt + 24, 0xfffffff0),                    // a record past the end
        patched(12, 0xffff),                                     // a header past the end
        test::bookmark({"Applications", "..", "etc"}, "X").bytes,  // a component that climbs
        test::bookmark({"Applications", "a/b"}, "X").bytes,        // a component with a slash
    };
    for (const std::string& c : cases) {
        const auto t = bookmarkTarget(c);
        // The path is streamed only on failure, and failure means that there is a target with a
        // path, so the dereference is valid.
        EXPECT_TRUE(!t || t->path.empty()) << t->path;
    }
}

// The user's store is read only where the system keeps none (before macOS 13).
TEST(BackgroundItemsTest, TheUsersStoreCountsOnlyWithoutASystemStore)
{
    testutil::TempDir t;
    const std::string home = t / "home";
    const std::string user = home + "/" + kUserBackgroundStore;
    // The store lies in folders below the home folder, which have to exist before the file can be
    // written.
    std::filesystem::create_directories(parentDir(user));
    test::KeyedArchiveWriter w;
    testing::writeFile(user, test::userBtmStore(
                                 w, {test::bookmark({"Applications", "zoom.us.app"}, "zoom.us").bytes}));
    // Only named here and not yet created: whether this folder exists is what decides between the
    // two stores.
    const std::string system = t / "system";

    // Without a system folder the answer is the user's store.
    auto older = backgroundStore(system, home);
    ASSERT_TRUE(older) << older.error().message();
    EXPECT_EQ(*older, user);
    // An empty system folder is already enough to rule out the user's store, even though it offers
    // no store in its place.
    ASSERT_EQ(::mkdir(system.c_str(), 0755), 0);
    auto empty = backgroundStore(system, home);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, std::nullopt) << "the user's store is history once the system keeps one";
    testing::writeFile(system + "/BackgroundItems-v8.btm", zoomStore());
    auto newer = backgroundStore(system, home);
    ASSERT_TRUE(newer);
    EXPECT_EQ(*newer, system + "/BackgroundItems-v8.btm");

    // The summary's look after a move, on an older system.
    std::filesystem::remove_all(system);
    // Copied into a string, because the pointer from getenv may no longer be valid once setenv has
    // run.
    const std::string before = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    ::setenv("HOME", home.c_str(), 1);
    // This call is given the system folder but no home folder, which is why HOME points at the
    // test's own home around it.
    const StillListed listed = stillListed(
        system, {MovedApp{"zoom.us", BackgroundOwner{.identifiers = {}, .paths = {"/Applications/zoom.us.app"}}}});
    // Tells a look that failed from one that found nothing; the names mean something only when
    // there is no error.
    EXPECT_FALSE(listed.couldNotLook) << listed.couldNotLook.message();
    EXPECT_EQ(listed.names, std::vector<std::string>{"zoom.us"});
    ::setenv("HOME", before.c_str(), 1);
}

}  // namespace
}  // namespace velkin
