#include "core/scan/scanner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "scan_test_util.h"

namespace velkin {
namespace {

using testing::kAll;
using testing::makeApp;
using testing::makeDirs;
using testing::writeSized;

// A temporary home and system Library, and bundles beside them.
class ScanTest : public testing::ScanFixture {};

TEST_F(ScanTest, FindsEveryKindInOrder)
{
    const std::string app = apps + "/Sketch Pad.app";
    makeApp(app, "Sketch Pad", "com.example.SketchPad");
    writeSized(lib + "/Preferences/com.example.SketchPad.plist", 10);
    writeSized(lib + "/Preferences/Sketch Pad Pro.plist", 1);  // listed, rejected
    ASSERT_EQ(::symlink("nowhere", (lib + "/Preferences/Sketch Pad.settings").c_str()), 0);
    writeSized(lib + "/Application Support/Sketch Pad/data", 5);
    writeSized(lib + "/Application Support/sketch pad/data", 5);          // case does not matter
    writeSized(lib + "/Application Support/com.example.SketchPad/x", 7);  // listed and candidate
    makeDirs(lib + "/Containers/com.example.SketchPad");
    makeDirs(lib + "/Group Containers/ABCDE.com.example.SketchPad");  // contains the id: rejected
    writeSized(lib + "/LaunchAgents/com.example.SketchPad.helper.plist", 3);  // a helper's suffix
    makeDirs(lib + "/HTTPStorages/com.example.SketchPad");
    makeDirs(lib + "/WebKit/com.example.SketchPad");
    writeSized(lib + "/Caches/com.example.SketchPad/c", 4);
    writeSized(lib + "/Logs/com.example.sketchpad_crash.log", 2);
    writeSized(lib + "/Logs/Sketch Pad/log", 2);
    makeDirs(lib + "/Saved Application State/com.example.SketchPad.savedState");
    writeSized(sys + "/Preferences/com.example.SketchPad.plist", 6);
    writeSized(sys + "/PrivilegedHelperTools/com.example.SketchPad.helper", 9);
    writeSized(sys + "/LaunchDaemons/com.example.pad-daemon.plist", 1);  // no token inside
    writeSized(sys + "/Caches/com.example.SketchPad/c", 8);
    writeSized(app + "/Contents/MacOS/sketch", 100);

    const auto hits = scan(app);
    EXPECT_EQ(rows(hits),
              (std::vector<std::string>{
                  "App  Applications/Sketch Pad.app",
                  "Prefs User Users/kim/Library/Preferences/com.example.SketchPad.plist",
                  "Prefs System SystemLibrary/Preferences/com.example.SketchPad.plist",
                  "Support User Users/kim/Library/Application Support/Sketch Pad",
                  "Support User "
                  "Users/kim/Library/Application Support/com.example.SketchPad",
                  "Support User Users/kim/Library/Application Support/sketch pad",
                  "Support User Users/kim/Library/HTTPStorages/com.example.SketchPad",
                  "Support User Users/kim/Library/WebKit/com.example.SketchPad",
                  "Container User Users/kim/Library/Containers/com.example.SketchPad",
                  "Cache User Users/kim/Library/Caches/com.example.SketchPad",
                  "Cache System SystemLibrary/Caches/com.example.SketchPad",
                  "Log User Users/kim/Library/Logs/Sketch Pad",
                  "Log User Users/kim/Library/Logs/com.example.sketchpad_crash.log",
                  "Helper User Users/kim/Library/LaunchAgents/com.example.SketchPad.helper.plist",
                  "Helper System SystemLibrary/PrivilegedHelperTools/com.example.SketchPad.helper",
                  "Other User Users/kim/Library/Saved Application "
                  "State/com.example.SketchPad.savedState",
              }));
    const std::vector<int64_t> sizes = {-1, 10, 6, 5, 7, 5, 0, 0, 0, 4, 8, 2, 2, 3, 9, 0};
    ASSERT_EQ(hits.size(), sizes.size());
    EXPECT_GT(hits[0].SizeBytes, 100);  // the bundle with its Info.plist
    for (size_t i = 1; i < hits.size(); ++i) {
        EXPECT_EQ(hits[i].SizeBytes, sizes[i]) << hits[i].Path;
    }
}

TEST_F(ScanTest, OptionsOff)
{
    const std::string app = apps + "/Sketch Pad.app";
    makeApp(app, "Sketch Pad", "com.example.SketchPad");
    makeDirs(lib + "/Caches/com.example.SketchPad");         // looked up by name: always
    makeDirs(lib + "/Caches/com.example.SketchPad.Shipit");  // only listed with IncludeCaches
    makeDirs(lib + "/Logs/com.example.SketchPad");
    makeDirs(lib + "/Logs/Sketch Pad");
    makeDirs(sys + "/Caches/Sketch Pad");  // the system table is the same whatever the options
    makeDirs(sys + "/Logs/Sketch Pad");

    EXPECT_EQ(rows(scan(app, ScanOptions{})),
              (std::vector<std::string>{
                  "Cache User Users/kim/Library/Caches/com.example.SketchPad",
                  "Cache System SystemLibrary/Caches/Sketch Pad",
                  "Log User Users/kim/Library/Logs/com.example.SketchPad",
                  "Log System SystemLibrary/Logs/Sketch Pad",
              }));
    EXPECT_EQ(scan(app).size(), 7u);
}

TEST_F(ScanTest, RejectsWhatIsNoAppBundle)
{
    makeDirs(apps + "/Sketch Pad.APP");
    writeSized(apps + "/tool.app", 1);
    makeDirs(apps + "/Folder");
    makeApp(apps + "/Ok.app", "Ok", "com.example.ok");
    ASSERT_EQ(::symlink("Ok.app", (apps + "/Link.app").c_str()), 0);

    const auto tool = drop(apps + "/tool.app");
    ASSERT_FALSE(tool.has_value());
    EXPECT_EQ(tool.error(), errNotAnApp);
    EXPECT_EQ(tool.error().message(), "not an app bundle");
    // A drop takes only what is named as a bundle; the Scanner refuses the rest too.
    const DropPlan plan = planDrop({apps + "/Folder", apps + "/Ok.APP/"});
    EXPECT_EQ(plan.notApps, std::vector<std::string>{apps + "/Folder"});
    ASSERT_EQ(plan.apps.size(), 1u);
    EXPECT_EQ(Scanner(roots(), kAll).scan(apps + "/Folder").error(), errNotAnApp);
    const std::string missing = apps + "/Missing.app";
    const auto hits = drop(missing);
    ASSERT_FALSE(hits.has_value());
    EXPECT_EQ(hits.error().message(), "stat " + missing + ": no such file or directory");

    // The Scanner itself takes the path as it is; a drop cleans it first.
    const auto slash = Scanner(roots(), kAll).scan(apps + "/Ok.app/");
    ASSERT_FALSE(slash.has_value());
    EXPECT_EQ(slash.error(), errNotAnApp);

    // An upper-case extension is fine, and base drops it; a link to a bundle is followed. A
    // bundle without Info.plist is listed for the user to judge.
    writeSized(lib + "/Application Support/Sketch Pad/x", 1);
    EXPECT_EQ(rows(scan(apps + "/Sketch Pad.APP")),
              (std::vector<std::string>{
                  "App  Applications/Sketch Pad.APP [ ]",
                  "Support User Users/kim/Library/Application Support/Sketch Pad",
              }));
    EXPECT_EQ(rows(scan(apps + "/Link.app")).size(), 1u);
}

// The window and velkin-scan search HOME's Library: without a usable HOME, only the bundle
// itself is listed. The machine's own /Library and /Applications are never read by a test.
TEST_F(ScanTest, HomeFromEnvironment)
{
    const std::string app = apps + "/Sketch Pad.app";
    makeApp(app, "", "");
    writeSized(lib + "/Preferences/Sketch Pad.settings", 1);
    const auto scanWith = [&](ScanRoots roots, const ScanOptions& opts) {
        EXPECT_EQ(roots.systemLibrary, "/Library");
        EXPECT_EQ(roots.applications,
                  (std::vector<std::string>{"/Applications", "~/Applications"}));
        EXPECT_EQ(roots.systemRoot, "/");
        roots.systemLibrary = sys;
        roots.applications.clear();
        roots.systemRoot.clear();
        return rows(Scanner(std::move(roots), opts).scan(app).value_or(std::vector<Hit>{}));
    };
    for (const std::optional<std::string>& unusable :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("Users/kim")}) {
        testing::ScopedHome scoped(unusable);
        EXPECT_EQ(defaultScanRoots().home, "");
        EXPECT_EQ(scanWith(defaultScanRoots(), kAll),
                  std::vector<std::string>{"App  Applications/Sketch Pad.app"});
    }
    testing::ScopedHome scoped(home);
    EXPECT_EQ(defaultScanRoots().home, home);
    EXPECT_EQ(
        scanWith(defaultScanRoots(), ScanOptions{}),
        std::vector<std::string>{"Prefs User Users/kim/Library/Preferences/Sketch Pad.settings"});
}

// Without an identifier only base gives tokens, and nothing is looked up by name.
TEST_F(ScanTest, UnreadableInfoPlist)
{
    const std::string app = apps + "/Sketch Pad.app";
    testing::writeFile(app + "/Contents/Info.plist", "<plist><dict><key>CFBundle");
    writeSized(lib + "/Preferences/Sketch Pad.settings", 1);
    makeDirs(lib + "/Caches/com.example.SketchPad");
    makeDirs(lib + "/Saved Application State/com.example.SketchPad.savedState");
    EXPECT_EQ(
        rows(scan(app, ScanOptions{})),
        std::vector<std::string>{"Prefs User Users/kim/Library/Preferences/Sketch Pad.settings"});
}

// The folders above a find must not vouch for it: a home named like the product part, and
// applications named like a Library folder, accept only entries named after them.
TEST_F(ScanTest, FoldersAboveTheFindAreNotJudged)
{
    home = t / "Users/sketchpad";
    lib = home + "/Library";
    const std::string app = apps + "/Sketch Pad.app";
    makeApp(app, "Sketch Pad", "com.example.SketchPad");
    makeDirs(lib + "/Application Support/Sketch Pad Pro");
    makeDirs(lib + "/Preferences/com.example.SketchPadX.plist");
    makeDirs(lib + "/Preferences/com.example.SketchPad.plist");
    EXPECT_EQ(rows(scan(app, ScanOptions{})),
              std::vector<std::string>{
                  "Prefs User Users/sketchpad/Library/Preferences/com.example.SketchPad.plist"});

    home = t / "Users/kim";
    lib = home + "/Library";
    const std::string logs = apps + "/Logs.app";
    makeApp(logs, "Logs", "com.example.logs");
    makeDirs(lib + "/Logs/CrashLogs");
    makeDirs(lib + "/Logs/Logs");
    makeDirs(lib + "/Logs/com.example.logs");
    makeDirs(sys + "/Logs/DiagnosticLogs");
    EXPECT_EQ(rows(scan(logs, ScanOptions{.IncludeLogs = true})),
              (std::vector<std::string>{
                  "Log User Users/kim/Library/Logs/Logs",
                  "Log User Users/kim/Library/Logs/com.example.logs",
              }));
    const std::string library = apps + "/Library.app";
    makeApp(library, "Library", "");
    makeDirs(lib + "/Caches/LibraryCache");
    EXPECT_TRUE(scan(library, ScanOptions{.IncludeCaches = true}).empty());
}

// An identifier is looked up as one folder name; one that is no plain name would lead the
// look-up out of its folder, to the Library itself or elsewhere in the home.
TEST_F(ScanTest, IdentifierThatIsNoPlainNameIsNotLookedUp)
{
    makeDirs(home + "/Documents");
    makeDirs(lib + "/Application Support");
    makeDirs(lib + "/Saved Application State");
    const std::string docs = apps + "/Documents.app";
    makeApp(docs, "Documents", "../../Documents");
    EXPECT_TRUE(scan(docs, ScanOptions{}).empty());
    const std::string library = apps + "/Library.app";
    makeApp(library, "Library", "..");
    EXPECT_TRUE(scan(library, ScanOptions{}).empty());

    // A NUL inside the identifier would cut the path short at the system call: "Google\0" would
    // name Application Support/Google, "..\0" the Library, "\0" the location folders.
    makeDirs(lib + "/Application Support/Google");
    makeDirs(lib + "/Caches/Google");
    for (const char* id : {"Google\\000", "..\\000", "\\000", "Google\\000.savedState"}) {
        const std::string app = apps + "/Tool.app";
        testing::writeFile(
            app + "/Contents/Info.plist",
            std::string("{ CFBundleName = Tool; CFBundleIdentifier = \"") + id + "\"; }");
        EXPECT_TRUE(scan(app, kAll).size() == 1) << id;  // the bundle alone
    }
}

TEST_F(ScanTest, UnicodeNames)
{
    const std::string uber = apps +
                             "/\xc3\x9c"
                             "ber Tool.app";  // Über Tool
    makeApp(uber,
            "\xc3\x9c"
            "ber Tool",
            "");
    makeDirs(lib +
             "/Application Support/\xc3\x9c"
             "ber Tool");
    makeDirs(lib +
             "/Application Support/\xc3\xbc"
             "ber tool");  // case does not matter
    makeDirs(lib +
             "/Application Support/U\xcc\x88"
             "ber Tool");  // decomposed, as HFS+ keeps it
    makeDirs(lib +
             "/Application Support/\xc3\x9c"
             "ber Tools");
    EXPECT_EQ(rows(scan(uber, ScanOptions{})),
              (std::vector<std::string>{
                  "Support User Users/kim/Library/Application Support/U\xcc\x88"
                  "ber Tool",
                  "Support User Users/kim/Library/Application Support/\xc3\x9c"
                  "ber Tool",
                  "Support User Users/kim/Library/Application Support/\xc3\xbc"
                  "ber tool",
              }));

    // ΣΊΣΥΦΟΣ, named σίσυφος inside: one name, whichever way a folder spells it.
    const std::string sisyphus =
        apps + "/\xce\xa3\xce\x8a\xce\xa3\xce\xa5\xce\xa6\xce\x9f\xce\xa3.app";
    makeApp(sisyphus, "\xcf\x83\xce\xaf\xcf\x83\xcf\x85\xcf\x86\xce\xbf\xcf\x82", "");
    makeDirs(lib +
             "/Preferences/\xce\xa3\xce\x8a\xce\xa3\xce\xa5\xce\xa6\xce\x9f\xce\xa3.settings");
    makeDirs(lib + "/Preferences/\xcf\x83\xce\xaf\xcf\x83\xcf\x85\xcf\x86\xce\xbf\xcf\x82");
    EXPECT_EQ(rows(scan(sisyphus, ScanOptions{})),
              (std::vector<std::string>{
                  "Prefs User Users/kim/Library/Preferences/"
                  "\xce\xa3\xce\x8a\xce\xa3\xce\xa5\xce\xa6\xce\x9f\xce\xa3.settings",
                  "Prefs User Users/kim/Library/Preferences/"
                  "\xcf\x83\xce\xaf\xcf\x83\xcf\x85\xcf\x86\xce\xbf\xcf\x82",
              }));

    // A no-break space is part of the name; surrounding white space leaves the listing token.
    const std::string nbsp = apps + "/Sketch\xc2\xa0Pad.app";
    makeApp(nbsp, "\xe2\x80\x83Sketch\xc2\xa0Pad\xe2\x80\x83", "com.example.Sketch");
    makeDirs(lib + "/Containers/Sketch\xc2\xa0Pad");
    makeDirs(lib + "/Containers/Sketch Pad");
    // The name as written, em spaces and all, still names a folder, as the matcher has it.
    makeDirs(lib + "/Containers/\xe2\x80\x83Sketch\xc2\xa0Pad\xe2\x80\x83");
    EXPECT_EQ(
        rows(scan(nbsp, ScanOptions{})),
        (std::vector<std::string>{
            "Container User Users/kim/Library/Containers/Sketch\xc2\xa0Pad",
            "Container User Users/kim/Library/Containers/\xe2\x80\x83Sketch\xc2\xa0Pad\xe2\x80\x83",
        }));
}

}  // namespace
}  // namespace velkin
