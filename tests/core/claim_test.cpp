#include "core/scan/claim.h"

#include <gtest/gtest.h>

namespace velkin {
namespace {

AppIdentity sketchPad()
{
    AppIdentity id;
    id.meta = {"Sketch Pad", "com.example.SketchPad"};
    id.base = "Sketch Pad";
    id.parts = {
        {"com.example.SketchPad", IdentityKind::Identifier, "bundle identifier", true},
        {"Sketch Pad", IdentityKind::Name, "name", true},
        {"com.example.SketchPad.helper", IdentityKind::HelperLabel, "helper h", true},
        {"org.other.kit", IdentityKind::Identifier, "kit", false},
        {"ABCDE12345.com.example.shared", IdentityKind::AppGroup, "group", true},
    };
    return id;
}

constexpr const char* kUpdater = "updater or helper named after the bundle identifier";

// Every form of claim, the strongest winning, on names as a folder lists them.
TEST(ClaimTest, Forms)
{
    const AppIdentity id = sketchPad();
    const IdentityMatcher m(id);
    struct Case {
        const char* name;
        int tier;
        size_t length;
        bool selected;
        const char* reason;
    };
    const Case cases[] = {
        {"com.example.SketchPad", 3, 21, true, "bundle identifier"},
        {"COM.EXAMPLE.SKETCHPAD.plist", 3, 21, true, "bundle identifier"},
        {"com.example.SketchPad.savedState", 3, 21, true, "bundle identifier"},
        {"com.example.SketchPad.binarycookies", 3, 21, true, "bundle identifier"},
        {"com.example.SketchPad.sfl3", 3, 21, true, "bundle identifier"},
        {"com.example.sketchpad_crash", 3, 21, true, "bundle identifier"},
        {"com.example.SketchPad-agent", 3, 21, true, "bundle identifier"},
        // Updaters' and helpers' suffixes after the app's own identifier; nothing else.
        {"com.example.SketchPad.ShipIt", 3, 21, true, kUpdater},
        {"com.example.SketchPad.LaunchAgent.plist", 3, 21, true, kUpdater},
        {"com.example.SketchPad.crashpad", 3, 21, true, kUpdater},
        {"com.example.SketchPad.Updater.x", 3, 21, false, "extends the identifier"},
        {"com.example.SketchPad.Backup", 3, 21, false, "extends the identifier"},
        {"com.example.SketchPad.plist.lockfile", 3, 21, false, "extends the identifier"},
        // The longer identity value is the more specific claim.
        {"com.example.SketchPad.helper.plist", 3, 28, true, "helper h"},
        {"com.example.SketchPad.helper.x", 3, 28, false,
         "extends com.example.SketchPad.helper (helper h)"},
        {"org.other.kit.plist", 3, 13, false, "kit"},
        {"com.example.SketchPad.helper-x", 3, 28, false,
         "extends com.example.SketchPad.helper (helper h)"},
        {"ABCDE12345.com.example.shared", 3, 29, true, "group"},
        {"Sketch Pad", 2, 10, true, "name"},
        {"sketch pad.settingsbackup", 2, 10, true, "name"},
        {"com.example.pad-agent", 1, 15, true, "vendor and last word of the name"},
        {"SketchPad", 1, 9, true, "product part of the identifier"},
        {"com.example.SketchPadX", 0, 0, false, ""},
        {"Sketch Pad.plist", 0, 0, false, ""},
        {"Sketch Pad Pro", 0, 0, false, ""},
        // A version after the app's own name: "Sublime Text 3".
        {"Sketch Pad 3", 2, 10, true, "name with a version"},
        {"Sketch Pad2024.1", 2, 10, true, "name with a version"},
        {"Sketch Pad 3.", 0, 0, false, ""},
        {"Sketch Pad 3b", 0, 0, false, ""},
        {"com.other.pad", 0, 0, false, ""},
        {"xcom.example.SketchPad", 0, 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Claim got = m.claim(c.name);
        EXPECT_EQ(got.tier, c.tier);
        EXPECT_EQ(got.length, c.length);
        EXPECT_EQ(got.selected, c.selected);
        EXPECT_EQ(got.reason, c.reason);
    }
}

// A folder many apps share is no app's, even where an identity value equals its name.
TEST(ClaimTest, SharedFoldersAreNobodysWhole)
{
    for (const char* shared :
         {"ByHost", "com.apple.sharedfilelist", "CrashReporter", "DiagnosticReports",
          "KSCrashReports", "SentryCrash", "com.plausiblelabs.crashreporter.data",
          "com.apple.helpd", "NativeMessagingHosts"}) {
        AppIdentity id;
        id.meta = {shared, shared};
        id.base = shared;
        id.parts = {{shared, IdentityKind::Identifier, "bundle identifier", true},
                    {shared, IdentityKind::Name, "name", true}};
        const IdentityMatcher m(id);
        EXPECT_FALSE(m.claim(shared)) << shared;
    }
}

// Every name a matcher claims is found in an index under one of its anchors.
TEST(ClaimTest, AnchorsCoverEveryClaim)
{
    const AppIdentity id = sketchPad();
    const IdentityMatcher m(id);
    const std::vector<std::string> anchors = m.anchors();
    for (const char* name : {"com.example.SketchPad.plist", "com.example.pad-agent", "SketchPad",
                             "sketch pad.settings", "com.example.SketchPad.helper_x",
                             "ABCDE12345.com.example.shared"}) {
        const std::string key = nameKey(name);
        ASSERT_TRUE(m.claimKey(key)) << name;
        bool found = false;
        for (const std::string_view prefix : anchorPrefixes(key)) {
            found = found || std::find(anchors.begin(), anchors.end(), prefix) != anchors.end();
        }
        EXPECT_TRUE(found) << name;
    }
    EXPECT_EQ(anchorPrefixes("a.b-c_d"),
              (std::vector<std::string_view>{"a", "a.b", "a.b-c", "a.b-c_d"}));
}

}  // namespace
}  // namespace velkin
