#include "core/scan/orphan_groups.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scan_test_util.h"

namespace velkin {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using testing::stringMember;
using testing::writeFile;
using testing::xmlPlist;

OrphanFind orphan(std::string path, std::string identifier)
{
    return {Hit{std::move(path), FindKind::Cache, FindScope::User, 1, false, {}},
            std::move(identifier)};
}

TEST(OrphanGroupsTest, IdentifiersFoldUnderTheAppsIdentifier)
{
    const struct {
        const char* written;
        const char* app;
    } cases[] = {
        {"com.spotify.client", "com.spotify.client"},
        {"ABCDE12345.com.spotify.client", "com.spotify.client"},
        {"group.com.spotify.client", "com.spotify.client"},
        {"ABCDE12345.group.com.spotify.client", "com.spotify.client"},
        {"group.ABCDE12345.com.spotify.client", "com.spotify.client"},
        {"com.spotify.client.fileprovider", "com.spotify.client"},
        {"com.spotify.client.FileProvider", "com.spotify.client"},
        {"com.spotify.client.helper", "com.spotify.client"},
        {"ABCDE12345.com.spotify.client.LoginHelper", "com.spotify.client"},
        // Three elements always stay: "com.x.helper" may be the app itself.
        {"com.acme.helper", "com.acme.helper"},
        // A team is ten capitals and digits; anything else is the identifier's own.
        {"abcde12345.com.x.y", "abcde12345.com.x.y"},
        {"group.com", "group.com"},
        {"com.x.Y.Updater", "com.x.Y.Updater"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(appIdentifierOf(c.written), c.app) << c.written;
    }
}

TEST(OrphanGroupsTest, NamesAreMadeReadableFromTheIdentifier)
{
    const struct {
        const char* identifier;
        const char* name;
    } cases[] = {
        {"com.acme.Bar", "Bar"},
        {"com.spotify.client", "Spotify"},
        {"org.kite.kite-app", "Kite"},
        {"com.tinyspeck.slackmacgap", "Slackmacgap"},
        {"net.some_vendor.my_tool", "My tool"},
        {"com.vendor.desktop", "Vendor"},
        {"app", "App"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readableAppName(c.identifier), c.name) << c.identifier;
    }
}

TEST(OrphanGroupsTest, OneGroupPerAppInOrderOfFirstFind)
{
    std::vector<OrphanFind> finds = {
        orphan("/L/Caches/com.spotify.client", "com.spotify.client"),
        orphan("/L/Group Containers/ABCDE12345.com.spotify.client", "ABCDE12345.com.spotify.client"),
        orphan("/L/Caches/com.gone.Baz", "com.gone.Baz"),
        // Case twins and a helper of the first app; an identifier extending it at ".".
        orphan("/L/Preferences/com.Spotify.Client.plist", "com.Spotify.Client"),
        orphan("/L/Containers/com.spotify.client.fileprovider", "com.spotify.client.fileprovider"),
        orphan("/L/Caches/com.spotify.client.ShipIt", "com.spotify.client.ShipIt"),
        orphan("/L/Caches/com.spotify.client.updater", "com.spotify.client.updater"),
        // Two elements are a vendor, never an app: nothing folds under it.
        orphan("/L/Caches/com.gone", "com.gone"),
        // A prefix that is only a word's start is another app.
        orphan("/L/Caches/com.spotify.clientx", "com.spotify.clientx"),
    };
    const std::vector<OrphanGroup> groups = groupOrphans(finds);
    std::vector<std::pair<std::string, std::vector<std::string>>> got;
    for (const OrphanGroup& g : groups) {
        std::vector<std::string> ids;
        for (const OrphanFind& f : g.finds) {
            ids.push_back(f.identifier);  // each find keeps its own, for the check before a move
        }
        got.emplace_back(g.identifier + " " + g.name, ids);
    }
    EXPECT_THAT(got,
                ElementsAre(Pair("com.spotify.client Spotify",
                                 ElementsAre("com.spotify.client", "ABCDE12345.com.spotify.client",
                                             "com.Spotify.Client",
                                             "com.spotify.client.fileprovider",
                                             "com.spotify.client.ShipIt",
                                             "com.spotify.client.updater")),
                            Pair("com.gone.Baz Baz", ElementsAre("com.gone.Baz")),
                            Pair("com.gone Gone", ElementsAre("com.gone")),
                            Pair("com.spotify.clientx Clientx",
                                 ElementsAre("com.spotify.clientx"))));
}

TEST(OrphanGroupsTest, TheBestHintNamesTheGroup)
{
    std::vector<OrphanFind> finds = {
        orphan("/L/Caches/com.acme.Bar", "com.acme.Bar"),
        orphan("/L/LaunchAgents/com.acme.Bar.agent.plist", "com.acme.Bar.agent"),
        orphan("/L/LaunchDaemons/com.acme.Bar.daemon.plist", "com.acme.Bar.daemon"),
    };
    const auto hint = [](const OrphanFind& f) -> OrphanNameHint {
        if (f.identifier == "com.acme.Bar.agent") {
            return {"Bar Agent", 2};
        }
        if (f.identifier == "com.acme.Bar.daemon") {
            return {"Acme Bar", 1};
        }
        return {};
    };
    const std::vector<OrphanGroup> groups = groupOrphans(finds, hint);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "Acme Bar");
    EXPECT_EQ(groups[0].finds.size(), 3u);
}

TEST(OrphanGroupsTest, LaunchdJobsNameTheirApp)
{
    testing::TempDir t;
    const std::string agents = t / "LaunchAgents";
    const auto job = [&](const char* name, const char* program) {
        writeFile(agents + "/" + name,
                  xmlPlist(stringMember("Label", "x") + stringMember("Program", program)));
        return orphan(agents + "/" + name, "x");
    };
    const struct {
        OrphanFind find;
        std::string name;
        int rank;
    } cases[] = {
        {job("a.plist", "/Applications/Tower.app/Contents/MacOS/Tower"), "Tower", 1},
        {job("b.plist", "/Library/Application Support/Acme/acme_sync"), "Acme sync", 2},
        // A helper tool named by its identifier tells nothing more.
        {job("c.plist", "/Library/PrivilegedHelperTools/com.acme.Helper"), "", 0},
        // Not a job at all: nothing is read.
        {orphan(t / "Caches/com.acme.Bar", "com.acme.Bar"), "", 0},
    };
    writeFile(agents + "/d.plist", "not a plist");
    for (const auto& c : cases) {
        const OrphanNameHint got = orphanNameHint(c.find);
        EXPECT_EQ(got.name, c.name) << c.find.hit.Path;
        if (!c.name.empty()) {
            EXPECT_EQ(got.rank, c.rank) << c.find.hit.Path;
        }
    }
    EXPECT_EQ(orphanNameHint(orphan(agents + "/d.plist", "x")).name, "");
}

TEST(OrphanGroupsTest, RowNoteLeavesOutWhatTheGroupSays)
{
    EXPECT_EQ(orphanRowNote("no installed app has the identifier com.x.Y; unchanged for 4 months"),
              "unchanged for 4 months");
    EXPECT_EQ(orphanRowNote("no installed app has the identifier com.x.Y; changed today; check "
                            "first"),
              "changed today; check first");
    EXPECT_EQ(orphanRowNote("listed by the Homebrew cask x"), "listed by the Homebrew cask x");
    EXPECT_EQ(orphanRowNote(""), "");
}

}  // namespace
}  // namespace velkin
