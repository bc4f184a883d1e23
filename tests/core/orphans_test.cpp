#include "core/scan/orphans.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <stop_token>

#include "common/privilege.h"
#include "common/run_tool.h"
#include "core/scan/container_metadata.h"
#include "core/scan/never_orphan.h"
#include "core/scan/orphan_owners.h"
#include "scan_test_util.h"

namespace velkin {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using testing::makeApp;
using testing::makeDirs;
using testing::stringMember;
using testing::writeFile;
using testing::writeSized;
using testing::xmlPlist;

// Files made now look 60 days old to the scan, however long the tests before made them wait.
const auto kLater = std::chrono::system_clock::now() + 24h * 60 + 1h;

// Sets the modification time of `path` to `daysBefore` days before kLater.
void touchAt(const std::string& path, int daysBefore)
{
    const auto t = std::chrono::system_clock::to_time_t(kLater - 24h * daysBefore);
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void writeContainer(const std::string& dir, std::string_view identifier)
{
    writeFile(dir + "/" + kContainerMetadataFile,
              xmlPlist(stringMember("MCMMetadataIdentifier", identifier)));
    writeSized(dir + "/Data/Library/Preferences/x.plist", 10);
}

void writeJob(const std::string& file, std::string_view label, std::string_view program)
{
    writeFile(file, xmlPlist(stringMember("Label", label) + stringMember("Program", program)));
}

class OrphanScanTest : public testing::ScanFixture {
protected:
    OrphanOptions opts{.now = kLater};

    std::expected<std::vector<OrphanFind>, Error> orphans(const ScanControl& control = {})
    {
        return scanOrphans(roots({apps}), control, opts);
    }

    // "<identifier> <path relative to the temporary folder>", and " [ ]" when unticked.
    std::vector<std::string> rows(const std::vector<OrphanFind>& finds)
    {
        std::vector<std::string> out;
        for (const OrphanFind& f : finds) {
            EXPECT_THAT(f.hit.Reason, HasSubstr("no installed app has the identifier "))
                << f.hit.Path;
            out.push_back(f.identifier + " " + relative(f.hit.Path) +
                          (f.hit.Selected ? "" : " [ ]"));
        }
        return out;
    }

    // An installed app of a vendor, with a login item; a removed app of the same vendor, and
    // others that left data.
    void makeMachine()
    {
        makeApp(apps + "/Foo.app", "Foo", "com.acme.Foo");
        makeApp(apps + "/Foo.app/Contents/Library/LoginItems/Foo Helper.app", "Foo Helper",
                "com.acme.Foo.LoginHelper");
        // The installed app's, by equal and "."-extended identifiers.
        makeDirs(lib + "/Caches/com.acme.Foo");
        makeDirs(lib + "/Application Support/com.acme.Foo.LoginHelper");
        makeDirs(lib + "/Caches/com.acme.Foo.LoginHelper.cache");
        makeDirs(lib + "/Application Support/com.acme");
        writeContainer(lib + "/Containers/0B9C1F52-6A1B-4A5B-9C1D-2E3F4A5B6C7D", "com.acme.Foo");
        // The removed app's.
        writeSized(lib + "/Caches/com.acme.Bar/Cache.db", 100);
        writeSized(lib + "/Preferences/com.acme.Bar.plist", 10);
        makeDirs(lib + "/Saved Application State/com.acme.Bar.savedState");
        writeSized(lib + "/HTTPStorages/com.acme.Bar.binarycookies", 10);
        makeDirs(lib + "/Containers/com.acme.Bar");
        makeDirs(lib + "/Group Containers/ABCDE12345.com.acme.Bar");
        makeDirs(lib + "/Group Containers/ABCDE12345.group.com.acme.Bar");
        writeSized(lib + "/Preferences/ByHost/com.acme.Bar.0B9C1F52-6A1B-4A5B-9C1D-2E3F4A5B6C7D"
                         ".plist", 10);
        // A container known only by its metadata, and one whose metadata is missing.
        writeContainer(lib + "/Containers/1C2D3E4F-0000-4A5B-9C1D-2E3F4A5B6C7D", "com.gone.Baz");
        makeDirs(lib + "/Containers/2C2D3E4F-0000-4A5B-9C1D-2E3F4A5B6C7D/Data");
        // Apple's, a shared framework's, names that are no identifier.
        writeSized(lib + "/Preferences/com.apple.finder.plist", 10);
        makeDirs(lib + "/Group Containers/group.com.apple.notes");
        makeDirs(lib + "/Group Containers/243LU875E5.groups.com.apple.podcasts");
        makeDirs(lib + "/Group Containers/K36BKF7T3D.group.com.apple.configurator");
        makeDirs(lib + "/Group Containers/ABCDE12345.groups.com.apple.Music");
        makeDirs(lib + "/Caches/org.sparkle-project.Sparkle");
        makeDirs(lib + "/Caches/com.google.Keystone.Agent");
        makeDirs(lib + "/Application Support/Acme");
        makeDirs(lib + "/Application Support/Bar 2");
        makeDirs(lib + "/Logs/acme.log");
        // Young: the item itself, and a folder with one young file deep inside.
        writeSized(lib + "/Caches/com.gone.Young", 10);
        touchAt(lib + "/Caches/com.gone.Young", 10);
        writeSized(lib + "/Caches/com.gone.Busy/a/b/c", 10);
        touchAt(lib + "/Caches/com.gone.Busy/a/b/c", 3);
        // Jobs: one whose program is still there (and its tool), one whose program went.
        writeSized(sys + "/PrivilegedHelperTools/com.gone.Daemon", 10);
        writeJob(sys + "/LaunchDaemons/com.gone.Daemon.plist", "com.gone.Daemon",
                 sys + "/PrivilegedHelperTools/com.gone.Daemon");
        writeJob(sys + "/LaunchAgents/com.gone.Agent.plist", "com.gone.Agent",
                 "/Applications/Gone.app/Contents/MacOS/agent");
        writeSized(sys + "/PrivilegedHelperTools/com.gone.Tool", 10);
        writeFile(sys + "/LaunchAgents/com.gone.Garbled.plist", "<plist");
        // A link is listed as itself, never measured or dated where it leads.
        ASSERT_EQ(::symlink("/", (lib + "/Logs/com.gone.Link").c_str()), 0);
    }
};

TEST_F(OrphanScanTest, ListsWhatNoInstalledAppOwnsAndTicksOnlyQuietRebuiltData)
{
    makeMachine();
    const auto found = orphans();
    ASSERT_TRUE(found.has_value()) << found.error().message();
    EXPECT_THAT(
        rows(*found),
        ElementsAre("com.acme.Bar Users/kim/Library/Preferences/ByHost/"
                    "com.acme.Bar.0B9C1F52-6A1B-4A5B-9C1D-2E3F4A5B6C7D.plist [ ]",
                    "com.acme.Bar Users/kim/Library/Preferences/com.acme.Bar.plist [ ]",
                    "com.acme.Bar Users/kim/Library/HTTPStorages/com.acme.Bar.binarycookies [ ]",
                    "com.acme.Bar Users/kim/Library/Containers/com.acme.Bar [ ]",
                    "ABCDE12345.com.acme.Bar Users/kim/Library/Group Containers/"
                    "ABCDE12345.com.acme.Bar [ ]",
                    "ABCDE12345.group.com.acme.Bar Users/kim/Library/Group Containers/"
                    "ABCDE12345.group.com.acme.Bar [ ]",
                    "com.acme.Bar Users/kim/Library/Caches/com.acme.Bar [ ]",
                    "com.acme.Bar Users/kim/Library/Saved Application State/"
                    "com.acme.Bar.savedState [ ]",
                    "com.gone.Agent SystemLibrary/LaunchAgents/com.gone.Agent.plist [ ]",
                    "com.gone.Baz Users/kim/Library/Containers/"
                    "1C2D3E4F-0000-4A5B-9C1D-2E3F4A5B6C7D [ ]",
                    "com.gone.Busy Users/kim/Library/Caches/com.gone.Busy [ ]",
                    "com.gone.Daemon SystemLibrary/LaunchDaemons/com.gone.Daemon.plist [ ]",
                    "com.gone.Daemon SystemLibrary/PrivilegedHelperTools/com.gone.Daemon [ ]",
                    "com.gone.Link Users/kim/Library/Logs/com.gone.Link",
                    "com.gone.Tool SystemLibrary/PrivilegedHelperTools/com.gone.Tool [ ]",
                    "com.gone.Young Users/kim/Library/Caches/com.gone.Young [ ]"));
}

TEST_F(OrphanScanTest, EveryFindSaysWhy)
{
    makeMachine();
    for (const auto& [id, days] : {std::pair{"com.gone.Today", 0}, {"com.gone.Yesterday", 1}}) {
        writeSized(lib + "/Logs/" + std::string(id), 10);
        touchAt(lib + "/Logs/" + std::string(id), days);
    }
    const auto found = orphans();
    ASSERT_TRUE(found.has_value()) << found.error().message();
    std::map<std::string, std::string> why;
    for (const OrphanFind& f : *found) {
        why[relative(f.hit.Path)] = f.hit.Reason;
        if (f.identifier == "com.gone.Link") {
            EXPECT_EQ(f.hit.SizeBytes, 1);  // the link itself, never where it leads
        }
    }
    // Of a vendor with an app installed: never ticked.
    EXPECT_EQ(why["Users/kim/Library/Caches/com.acme.Bar"],
              "no installed app has the identifier com.acme.Bar; unchanged for 2 months; "
              "Acme's Foo is installed: check first");
    EXPECT_EQ(why["Users/kim/Library/Containers/1C2D3E4F-0000-4A5B-9C1D-2E3F4A5B6C7D"],
              "no installed app has the identifier com.gone.Baz; unchanged for 2 months; "
              "check first");
    // A removed app's daemon and the helper tool it runs keep each other: both listed.
    EXPECT_THAT(why["SystemLibrary/LaunchDaemons/com.gone.Daemon.plist"],
                HasSubstr("; runs at every start, with com.gone.Daemon; check first"));
    EXPECT_THAT(why["SystemLibrary/PrivilegedHelperTools/com.gone.Daemon"],
                HasSubstr("; runs at every start, with com.gone.Daemon.plist; check first"));
    EXPECT_EQ(why["Users/kim/Library/Caches/com.gone.Young"],
              "no installed app has the identifier com.gone.Young; changed 10 days ago");
    EXPECT_EQ(why["Users/kim/Library/Caches/com.gone.Busy"],
              "no installed app has the identifier com.gone.Busy; changed 3 days ago");
    EXPECT_EQ(why["Users/kim/Library/Logs/com.gone.Today"],
              "no installed app has the identifier com.gone.Today; changed today");
    EXPECT_EQ(why["Users/kim/Library/Logs/com.gone.Yesterday"],
              "no installed app has the identifier com.gone.Yesterday; changed yesterday");
}

// Whose an identifier is, as the volume compares names and over its lineage.
TEST_F(OrphanScanTest, OwnershipCoversCaseNormalisationAndTheIdentifiersLineage)
{
    makeApp(apps + "/Tower.app", "Tower", "com.fournova.Tower3");
    makeApp(apps + "/MuseScore 4.app", "MuseScore 4", "org.musescore.MuseScore4");
    makeApp(apps + "/Caf\u00e9.app", "Caf\u00e9", "com.acme.Caf\u00e9");  // NFC
    makeApp(apps + "/Grammarly.app", "Grammarly", "com.grammarly.ProjectLlama");
    makeApp(apps + "/Clip.app", "Clip", "io.github.alice.Clip");
    const OrphanOwners owners(roots({apps}));
    ASSERT_FALSE(owners.undecided()) << owners.undecided().message();
    struct Case {
        std::string identifier;
        bool owned;
    };
    for (const Case& c : std::vector<Case>{
             {"com.fournova.Tower3", true},
             {"COM.FOURNOVA.TOWER3", true},         // case
             {"com.fournova.Tower", true},          // a version suffix
             {"com.fournova.Tower2.helper", true},  // a sibling's extension
             {"com.fournova.Tower-beta", true},     // an edition
             {"com.fournova.Towerbeta", false},     // no separator: another name
             {"org.musescore.MuseScore1", true},
             {"com.acme.Cafe\u0301", true},  // NFD
             {"com.acme.CAFE\u0301.Cache", true},
             {"com.grammarly.ProjectLlama-Onboarding", true},  // the judge's claim by "-"
             {"com.grammarly", true},                          // one the app's extends
             {"com.grammarly.Other", false},
             {"com.fournova.Git", false},
             {"com.musescore.MuseScore4", false},
         }) {
        const auto by = owners.owner(c.identifier);
        ASSERT_TRUE(by.has_value()) << c.identifier;
        EXPECT_EQ(!by->empty(), c.owned) << c.identifier << ": " << *by;
    }
    EXPECT_EQ(owners.vendorInstalled("com.fournova.Git"), "Fournova's Tower is installed");
    EXPECT_EQ(owners.vendorInstalled("com.other.Git"), "");
    // Under a code host, the person or project is the vendor.
    EXPECT_EQ(owners.vendorInstalled("io.github.bob.Other"), "");
    EXPECT_EQ(owners.vendorInstalled("io.github.alice.Other"), "Alice's Clip is installed");
}

TEST_F(OrphanScanTest, AppsAtAnyDepthAndInDownloadsAreInstalled)
{
    makeApp(apps + "/Vendor/Sub/Deep.app", "Deep", "com.deep.Deep");
    makeApp(home + "/Downloads/unzipped/Tool/Fetched.app", "Fetched", "org.fetched.Fetched");
    for (const char* id : {"com.deep.Deep", "org.fetched.Fetched", "com.gone.Gone"}) {
        writeSized(lib + "/Caches/" + std::string(id) + "/Cache.db", 10);
        makeDirs(lib + "/Saved Application State/" + std::string(id) + ".savedState");
    }
    // A developer's trees hold no apps: they never fill the index's bound.
    for (int i = 0; i < 10; ++i) {
        makeDirs(home + "/Downloads/proj/node_modules/m" + std::to_string(i) + "/lib");
        makeDirs(home + "/Downloads/proj/.git/objects/" + std::to_string(i));
    }
    ScanRoots r = roots({apps, "~/Downloads"});
    r.indexBounds.subfolders = 6;
    const auto found = scanOrphans(r, {}, opts);
    ASSERT_TRUE(found.has_value()) << found.error().message();
    EXPECT_THAT(rows(*found), ElementsAre("com.gone.Gone Users/kim/Library/Caches/com.gone.Gone",
                                          "com.gone.Gone Users/kim/Library/Saved Application State/"
                                          "com.gone.Gone.savedState"));
    // Deeper than the index looks: the gap is said and nothing is listed.
    makeApp(apps + "/a/b/c/d/e/f/g/h/i/j/k/l/m/Lost.app", "Lost", "com.lost.Lost");
    const auto deep = scanOrphans(roots({apps}), {}, opts);
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().message(),
              "no leftovers are listed: the installed apps are more than the index looks at");
}

TEST_F(OrphanScanTest, AnAppLikeOneInstalledIsNeverTicked)
{
    makeApp(apps + "/Tower.app", "Tower", "com.fournova.Tower3");
    writeSized(lib + "/Caches/com.fournova.Tower/Cache.db", 10);
    writeSized(lib + "/Caches/com.fournova.Gitty/Cache.db", 10);
    writeSized(lib + "/Caches/com.gone.Gone/Cache.db", 10);
    const auto found = orphans();
    ASSERT_TRUE(found.has_value()) << found.error().message();
    EXPECT_THAT(rows(*found),
                ElementsAre("com.fournova.Gitty Users/kim/Library/Caches/com.fournova.Gitty [ ]",
                            "com.gone.Gone Users/kim/Library/Caches/com.gone.Gone"));
    EXPECT_THAT((*found)[0].hit.Reason, HasSubstr("; Fournova's Tower is installed: check first"));
}

TEST_F(OrphanScanTest, AnIndexThatCannotBeCompletedListsNothing)
{
    makeMachine();
    makeApp(apps + "/More.app", "More", "com.acme.More");
    makeApp(apps + "/Most.app", "Most", "com.acme.Most");
    ScanRoots r = roots({apps});
    r.indexBounds.entriesPerFolder = 2;
    const auto found = scanOrphans(r, {}, opts);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().message(),
              "no leftovers are listed: the installed apps are more than the index looks at");
}

TEST_F(OrphanScanTest, StopsWhenAsked)
{
    makeMachine();
    std::stop_source stop;
    ScanControl control{.stop = stop.get_token(), .progress = [&](const ScanProgress& p) {
                            if (p.items > 0) {
                                stop.request_stop();
                            }
                        }};
    const auto found = orphans(control);
    ASSERT_FALSE(found.has_value());
    EXPECT_TRUE(found.error().is(errCancelled));
}

TEST_F(OrphanScanTest, AFindThatGainsAnOwnerBeforeTheMoveStays)
{
    makeMachine();
    const auto found = orphans();
    ASSERT_TRUE(found.has_value()) << found.error().message();
    // Baz is installed, and the agent's program comes back, after the scan.
    makeApp(apps + "/Utilities/Baz.app", "Baz", "com.gone.Baz");
    writeJob(sys + "/LaunchAgents/com.gone.Agent.plist", "com.gone.Agent",
             apps + "/Utilities/Baz.app/Contents/Info.plist");
    const auto again = recheckOrphans(*found, roots({apps}));
    ASSERT_EQ(again.size(), found->size());
    std::map<std::string, std::string> stays;
    for (size_t i = 0; i < again.size(); ++i) {
        if (!again[i].empty()) {
            stays[(*found)[i].identifier] = again[i];
        }
    }
    EXPECT_THAT(stays, UnorderedElementsAre(
                           std::pair<const std::string, std::string>(
                               "com.gone.Baz", "com.gone.Baz has an owner now: " + apps +
                                                   "/Utilities/Baz.app declares com.gone.Baz"),
                           std::pair<const std::string, std::string>(
                               "com.gone.Agent", "the program it runs is still there: " + apps +
                                                     "/Utilities/Baz.app/Contents/Info.plist")));
}

TEST(NeverOrphanTest, AppleItsTeamsAndSharedFrameworks)
{
    const std::string apple = "Apple's own data: macOS keeps it";
    const struct {
        const char* name;
        std::string why;
    } cases[] = {
        {"com.apple.finder", apple},
        {"group.com.apple.notes", apple},
        {"ABCDE12345.group.com.apple.notes", apple},
        {"ABCDE12345.groups.com.apple.Music", apple},
        {"243LU875E5.groups.com.apple.podcasts", "Apple's own data: the team 243LU875E5 is Apple's"},
        {"243lu875e5.anything", "Apple's own data: the team 243LU875E5 is Apple's"},
        {"K36BKF7T3D.group.com.apple.configurator",
         "Apple's own data: the team K36BKF7T3D is Apple's"},
        {"ABCDE12345.org.sparkle-project.Sparkle",
         "Sparkle, the updater many apps embed, shares it between them"},
        {"com.applesauce.Foo", ""},
        {"ABCDE12345.group.com.acme.Bar", ""},
        {"243LU875E.groups.com.acme.Bar", ""},  // nine characters: no team
        {"com.acme.apple", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(neverOrphanReason(c.name), c.why) << c.name;
    }
}

TEST(NeverOrphanTest, GroupNamesAreLookedThrough)
{
    const std::pair<const char*, const char*> cases[] = {
        {"group.com.acme.bar", "com.acme.bar"},
        {"abcde12345.com.acme.bar", "com.acme.bar"},
        {"abcde12345.group.com.acme.bar", "com.acme.bar"},
        {"abcde12345.groups.com.acme.bar", "com.acme.bar"},
        {"abcde12345.group", "group"},
        {"abcde_2345.com.acme.bar", "abcde_2345.com.acme.bar"},
        {"com.acme.bar", "com.acme.bar"},
    };
    for (const auto& [key, inner] : cases) {
        EXPECT_EQ(identifierInGroup(key), inner) << key;
    }
}

// The system's knowledge of apps elsewhere (Launch Services on the Mac), stood in for.
TEST_F(OrphanScanTest, CopiesTheSystemKnowsOwnTheirData)
{
    makeMachine();
    std::map<std::string, std::vector<KnownCopy>> known;
    std::vector<std::string> asked;
    opts.knownApps = [&](std::string_view id) -> std::expected<std::vector<KnownCopy>, Error> {
        asked.emplace_back(id);
        const auto it = known.find(std::string(id));
        return it == known.end() ? std::vector<KnownCopy>{} : it->second;
    };
    const auto before = orphans();
    ASSERT_TRUE(before.has_value()) << before.error().message();
    // A group container is asked about by the identifier it is for; an identifier with each one
    // it extends.
    EXPECT_THAT(asked, ::testing::IsSupersetOf({"com.acme", "com.acme.Bar", "com.gone.Baz"}));
    EXPECT_THAT(asked, ::testing::Not(::testing::Contains("ABCDE12345.group.com.acme.Bar")));
    // What is left when the finds of the identifiers starting with `owned` have an owner.
    const auto without = [&](std::string_view owned) {
        std::vector<std::string> out;
        for (const OrphanFind& f : *before) {
            if (!identifierInGroup(nameKey(f.identifier)).starts_with(nameKey(owned))) {
                out.push_back(f.hit.Path);
            }
        }
        return out;
    };
    const auto paths = [](const std::vector<OrphanFind>& finds) {
        std::vector<std::string> out;
        for (const OrphanFind& f : finds) {
            out.push_back(f.hit.Path);
        }
        return out;
    };

    // Bar on an external disk owns all it left, and is named when a find gains it as owner.
    known["com.acme.Bar"] = {{"/Volumes/Ext/Bar.app", ""}};
    const auto onDisk = orphans();
    ASSERT_TRUE(onDisk.has_value()) << onDisk.error().message();
    EXPECT_EQ(paths(*onDisk), without("com.acme.Bar"));
    const auto again = recheckOrphans(*before, roots({apps}), opts);
    ASSERT_EQ(again.size(), before->size());
    for (size_t i = 0; i < again.size(); ++i) {
        if ((*before)[i].identifier == "com.acme.Bar") {
            EXPECT_EQ(again[i], "com.acme.Bar has an owner now: the system knows a copy of "
                                "com.acme.Bar at /Volumes/Ext/Bar.app");
        }
    }
    // A copy named for the vendor owns what extends its identifier.
    known = {{"com.gone", {{"/Volumes/Ext/Gone.app", ""}}}};
    const auto byVendor = orphans();
    ASSERT_TRUE(byVendor.has_value()) << byVendor.error().message();
    EXPECT_EQ(paths(*byVendor), without("com.gone."));
    // A copy in a Trash was deleted: it owns nothing.
    known = {{"com.acme.Bar",
              {{home + "/.Trash/Bar.app", ""}, {"/Volumes/Ext/.Trashes/501/Bar.app", ""}}}};
    const auto trashed = orphans();
    ASSERT_TRUE(trashed.has_value()) << trashed.error().message();
    EXPECT_EQ(paths(*trashed), paths(*before));
}

TEST_F(OrphanScanTest, ACopyOnAMissingVolumeOrNoAnswerListsNothing)
{
    makeMachine();
    const struct {
        std::vector<KnownCopy> copies;  // of com.gone.Young
        const char* why;
    } cases[] = {
        {{{"/Volumes/Ext/Young.app", "/Volumes/Ext"}},
         "the system knows a copy of com.gone.Young on /Volumes/Ext, a volume that is not "
         "mounted"},
        {{}, "ask about com.gone.Young: error -10822"},
    };
    const auto before = orphans();
    ASSERT_TRUE(before.has_value()) << before.error().message();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        opts.knownApps = [&](std::string_view id) -> std::expected<std::vector<KnownCopy>, Error> {
            if (id != "com.gone.Young") {
                return std::vector<KnownCopy>{};
            }
            if (c.copies.empty()) {
                return std::unexpected(Error::make("ask about com.gone.Young: error -10822"));
            }
            return c.copies;
        };
        const auto found = orphans();
        ASSERT_FALSE(found.has_value());
        EXPECT_EQ(found.error().message(), std::string("no leftovers are listed: ") + c.why);
        // Just before a move, such a find stays, saying why.
        const auto again = recheckOrphans(*before, roots({apps}), opts);
        for (size_t i = 0; i < before->size(); ++i) {
            EXPECT_EQ(again[i].empty(), (*before)[i].identifier != "com.gone.Young");
            if (!again[i].empty()) {
                EXPECT_EQ(again[i], std::string("whose it is cannot be told now: ") + c.why);
            }
        }
    }
    // A copy that is there owns it whatever else is known.
    opts.knownApps = [](std::string_view id) -> std::expected<std::vector<KnownCopy>, Error> {
        if (id != "com.gone.Young") {
            return std::vector<KnownCopy>{};
        }
        return std::vector<KnownCopy>{{"/Volumes/Ext/Young.app", "/Volumes/Ext"},
                                      {"/Volumes/Other/Young.app", ""}};
    };
    const auto found = orphans();
    ASSERT_TRUE(found.has_value()) << found.error().message();
    for (const OrphanFind& f : *found) {
        EXPECT_NE(f.identifier, "com.gone.Young");
    }
}

TEST_F(OrphanScanTest, ContainerMetadataIsReadAsAHostileFile)
{
    const std::string c = lib + "/Containers/C";
    makeDirs(c);
    ASSERT_EQ(::mkfifo((c + "/" + kContainerMetadataFile).c_str(), 0600), 0);
    EXPECT_FALSE(containerIdentifier(c).has_value());  // returns at once: no blocking open
    ::unlink((c + "/" + kContainerMetadataFile).c_str());
    writeFile(c + "/" + kContainerMetadataFile, "bplist00 truncated");
    EXPECT_FALSE(containerIdentifier(c).has_value());
    writeFile(c + "/" + kContainerMetadataFile,
              xmlPlist(stringMember("MCMMetadataIdentifier", "com.x.Y")));
    EXPECT_EQ(containerIdentifier(c).value_or(""), "com.x.Y");
}

TEST_F(OrphanScanTest, VelkinScanListsTheSameLinesWithTheIdentifierAsApp)
{
    makeMachine();
    // velkin-scan tells ages by the clock: make the removed app's caches old for real.
    const auto found = orphans();
    ASSERT_TRUE(found.has_value());
    const testutil::ToolRun run = testutil::runTool(
        VELKIN_SCAN_BIN,
        {"--orphans", "--json", "--home", home, "--library", sys, "--applications", apps});
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos;
         start = end + 1) {
        const auto line = nlohmann::json::parse(run.out.substr(start, end - start));
        lines.push_back(line["app"].get<std::string>() + " " + line["path"].get<std::string>());
    }
    std::vector<std::string> expected;
    for (const OrphanFind& f : *found) {
        expected.push_back(f.identifier + " " + f.hit.Path);
    }
    EXPECT_EQ(lines, expected);

    const testutil::ToolRun table = testutil::runTool(
        VELKIN_SCAN_BIN, {"--orphans", "--home", home, "--library", sys, "--applications", apps});
    EXPECT_EQ(table.status, 0);
    EXPECT_THAT(table.out, HasSubstr("[ ] Cache (User)"));  // made just now: young
    EXPECT_THAT(table.out, HasSubstr("16 items"));
    // A root's own Applications are its installed apps.
    const testutil::ToolRun rooted = testutil::runTool(
        VELKIN_SCAN_BIN, {"--orphans", "--root", t.path(), "--home", home, "--library", sys});
    EXPECT_EQ(rooted.status, 0) << rooted.err;
    EXPECT_EQ(rooted.out, table.out);
    const testutil::ToolRun both =
        testutil::runTool(VELKIN_SCAN_BIN, {"--orphans", "--home", home, apps + "/Foo.app"});
    EXPECT_EQ(both.status, 2);
}

// What cannot be read is refused only without the capabilities that bypass permission bits;
// ctest runs these cases so.
TEST(OrphanScanPermissionTest, AnUnreadableApplicationsFolderOrAppListsNothing)
{
    const struct {
        const char* closed;  // made unreadable, below the Applications folder
        const char* error;
    } cases[] = {
        {"/Tools", "list <apps>/Tools: permission denied"},
        {"/Tools/Foo.app/Contents/Info.plist",
         "open <apps>/Tools/Foo.app/Contents/Info.plist: permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closed);
        testing::TempDir t;
        const std::string home = t / "home";
        const std::string apps = t / "Applications";
        makeApp(apps + "/Tools/Foo.app", "Foo", "com.acme.Foo");
        writeSized(home + "/Library/Caches/com.acme.Foo/x", 10);
        writeSized(home + "/Library/Caches/com.gone.Bar/x", 10);
        ASSERT_EQ(::chmod((apps + c.closed).c_str(), 0), 0);
        const ScanRoots roots{home, t / "SystemLibrary", {apps}, {}};
        const auto found = scanOrphans(roots, {}, {.now = kLater});
        ::chmod((apps + c.closed).c_str(), 0755);
        if (testutil::bypassesPermissions()) {
            // The unprivileged pass runs this case for real; only that pass must not skip.
            ASSERT_EQ(std::getenv("VELKIN_EXPECT_UNPRIVILEGED"), nullptr) << "still privileged";
            GTEST_SKIP() << "permission bits are bypassed here; run without DAC capabilities";
        }
        ASSERT_FALSE(found.has_value());
        std::string error = c.error;
        error.replace(error.find("<apps>"), 6, apps);
        EXPECT_EQ(found.error().message(),
                  "no leftovers are listed: not every installed app could be looked at: " + error);
        EXPECT_TRUE(found.error().isPermission());
    }
}

// The walk that measures a find also dates it: a folder in it that cannot be read leaves its age
// unknown, and the find unticked.
TEST(OrphanScanPermissionTest, AFindWithAnUnreadableFolderIsCheckedFirst)
{
    testing::TempDir t;
    const std::string home = t / "home";
    writeSized(home + "/Library/Caches/com.gone.Bar/open/x", 10);
    writeSized(home + "/Library/Caches/com.gone.Bar/closed/y", 10);
    const std::string closed = home + "/Library/Caches/com.gone.Bar/closed";
    ASSERT_EQ(::chmod(closed.c_str(), 0), 0);
    const ScanRoots roots{home, t / "SystemLibrary", {t / "Applications"}, {}};
    const auto found = scanOrphans(roots, {}, {.now = kLater});
    ::chmod(closed.c_str(), 0755);
    if (testutil::bypassesPermissions()) {
        ASSERT_EQ(std::getenv("VELKIN_EXPECT_UNPRIVILEGED"), nullptr) << "still privileged";
        GTEST_SKIP() << "permission bits are bypassed here; run without DAC capabilities";
    }
    ASSERT_TRUE(found.has_value()) << found.error().message();
    ASSERT_EQ(found->size(), 1u);
    EXPECT_FALSE((*found)[0].hit.Selected);
    EXPECT_EQ((*found)[0].hit.Reason, "no installed app has the identifier com.gone.Bar; could not "
                                      "tell when it was last changed; check first");
}

}  // namespace
}  // namespace velkin
