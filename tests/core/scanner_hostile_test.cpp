// Crafted bundles and drops that must never make a scan tick another app's data.

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/scan/scanner.h"
#include "scan_test_util.h"

namespace velkin {
namespace {

using testing::arrayMember;
using testing::makeApp;
using testing::makeDirs;
using testing::stringMember;
using testing::writeFile;
using testing::writeSized;
using testing::xmlPlist;

class HostileScanTest : public testing::ScanFixture {
protected:
    void embed(const std::string& bundle, const std::string& id)
    {
        writeFile(bundle + "/Contents/Info.plist",
                  xmlPlist(stringMember("CFBundleIdentifier", id)));
    }

    void job(const std::string& file, const std::string& program)
    {
        writeFile(file, xmlPlist(stringMember("Program", program)));
    }
};

// A link is resolved once: it must lead to a bundle, whose real path then decides which jobs
// run a program inside it.
TEST_F(HostileScanTest, LinkedDrops)
{
    const std::string pad = apps + "/Sketch Pad.app";
    makeApp(pad, "Sketch Pad", "com.example.SketchPad");
    makeApp(apps + "/Other.app", "Other", "com.example.Other");
    job(sys + "/LaunchDaemons/other.plist", apps + "/Other.app/Contents/MacOS/other");
    job(sys + "/LaunchDaemons/pad.plist", apps + "/Sketch Pad.app/Contents/MacOS/pad");
    // A job that reaches the bundle through a link of its own runs a program inside it too.
    ASSERT_EQ(::symlink(pad.c_str(), (t / "shortcut").c_str()), 0);
    job(sys + "/LaunchDaemons/via-link.plist", t / "shortcut/Contents/MacOS/pad");

    const std::string drops = t / "Drops";
    makeDirs(drops);
    makeDirs(t / "Empty.app");
    writeSized(t / "file.app", 1);
    for (const auto& [link, target] : std::vector<std::pair<std::string, std::string>>{
             {"X.app", apps},                 // a folder of apps, by a name that looks like one
             {"Empty.app", t / "Empty.app"},  // no Info.plist
             {"File.app", t / "file.app"},
             {"Dangling.app", t / "nowhere.app"},
         }) {
        ASSERT_EQ(::symlink(target.c_str(), (drops + "/" + link).c_str()), 0);
        const auto hits = drop(drops + "/" + link);
        ASSERT_FALSE(hits.has_value()) << link;
        EXPECT_TRUE(hits.error().is(errLinkNotAnApp)) << hits.error().message();
        EXPECT_NE(hits.error().message().find(drops + "/" + link), std::string::npos);
    }

    ASSERT_EQ(::symlink(pad.c_str(), (drops + "/Pad.app").c_str()), 0);
    const auto hits = drop(drops + "/Pad.app");
    ASSERT_TRUE(hits.has_value());
    EXPECT_EQ(reasons(*hits), (std::vector<std::string>{
                                  "Applications/Sketch Pad.app: the dropped bundle, reached "
                                  "through the link " +
                                      drops + "/Pad.app",
                                  "SystemLibrary/LaunchDaemons/pad.plist: launchd job runs a "
                                  "program inside the bundle",
                                  "SystemLibrary/LaunchDaemons/via-link.plist: launchd job runs a "
                                  "program inside the bundle",
                              }));
}

// What another installed app declares too (an embedded part, a helper label) is shared; a
// helper label of another vendor is not trusted; a group only its team can share.
TEST_F(HostileScanTest, PartsOtherAppsDeclare)
{
    const std::string pad = apps + "/Sketch Pad.app";
    makeApp(pad, "Sketch Pad", "com.example.SketchPad",
            "<key>SMPrivilegedExecutables</key><dict><key>org.other.helper</key><string>x</string>"
            "</dict>");
    embed(pad + "/Contents/XPCServices/Kit.xpc", "com.example.kit.render");
    // Paint embeds the same service: its container is both apps'.
    makeApp(apps + "/Paint.app", "Paint", "com.example.Paint");
    embed(apps + "/Paint.app/Contents/XPCServices/Kit.xpc", "com.example.kit.render");
    makeDirs(lib + "/Containers/com.example.kit.render");
    writeSized(sys + "/PrivilegedHelperTools/org.other.helper", 1);

    EXPECT_EQ(reasons(drop(pad, ScanOptions{}, {apps}).value()),
              (std::vector<std::string>{
                  "Users/kim/Library/Containers/com.example.kit.render: identifier of XPC service "
                  "Kit.xpc, also declared by " +
                      apps + "/Paint.app; unticked",
                  "SystemLibrary/PrivilegedHelperTools/org.other.helper: helper org.other.helper "
                  "declared by the bundle, another vendor's; unticked",
              }));
}

// Names of folders many apps share, vendor folders and words anyone might use claim nothing.
TEST_F(HostileScanTest, SharedFoldersAndGenericNames)
{
    makeApp(apps + "/Google Chrome.app", "Google Chrome", "com.google.Chrome");
    const std::vector<std::pair<std::string, std::string>> crafted = {
        {"CrashReporter", "com.apple.sharedfilelist"},
        {"Google", "com.evil.Google"},
        {"Go", "app"},
        {"Helper", "helper"},
    };
    for (const char* folder :
         {"CrashReporter", "com.apple.sharedfilelist", "Google/Chrome", "app", "Helper"}) {
        makeDirs(lib + "/Application Support/" + folder);
    }
    for (const char* name : {"Go", "app.plist", "Helper", "helper.plist"}) {
        writeSized(lib + "/Preferences/" + name, 1);
    }
    for (const auto& [name, id] : crafted) {
        const std::string app = t / ("Downloads/" + name + ".app");
        makeApp(app, name, id);
        EXPECT_EQ(reasons(drop(app, ScanOptions{}, {apps}).value()), std::vector<std::string>{})
            << name;
    }
}

// An index cut short by a bound leaves undecided what the missing part would decide.
TEST_F(HostileScanTest, IndexPastItsBounds)
{
    const std::string pad = apps + "/Sketch Pad.app";
    makeApp(pad, "Sketch Pad", "com.example.SketchPad");
    for (int i = 0; i < 6; ++i) {
        makeApp(apps + "/App" + std::to_string(i) + ".app", "",
                "com.other.app" + std::to_string(i));
    }
    writeSized(lib + "/Preferences/com.example.SketchPad.plist", 1);
    job(lib + "/LaunchAgents/pad.plist", pad + "/Contents/MacOS/pad");

    for (const IndexBounds bounds : {IndexBounds{.entriesPerFolder = 4},
                                     IndexBounds{.subfolders = 0}, IndexBounds{.apps = 3}}) {
        ScanRoots r = roots({apps});
        r.indexBounds = bounds;
        if (bounds.subfolders == 0) {
            makeDirs(apps + "/Utilities");
        }
        Scanner scanner(r, ScanOptions{});
        const auto hits = scanner.scan(pad);
        ASSERT_TRUE(hits.has_value());
        EXPECT_TRUE(scanner.indexIncomplete());
        EXPECT_EQ(reasons(*hits),
                  (std::vector<std::string>{
                      "Users/kim/Library/Preferences/com.example.SketchPad.plist: bundle "
                      "identifier, not every installed app could be looked at; unticked",
                      "Users/kim/Library/LaunchAgents/pad.plist: launchd job runs a program "
                      "inside the bundle",
                  }));
    }
    Scanner whole(roots({apps}), ScanOptions{});
    ASSERT_TRUE(whole.scan(pad).has_value());
    EXPECT_FALSE(whole.indexIncomplete());
}

// A drop says once why its index of installed apps is incomplete, before the finds: a bound
// reached and where, or a folder of apps that could not be listed, which leaves the same finds
// undecided.
TEST_F(HostileScanTest, IndexGapIsSaidOncePerDrop)
{
    const std::string pad = apps + "/Sketch Pad.app";
    const std::string ink = apps + "/Ink.app";
    makeApp(pad, "Sketch Pad", "com.example.SketchPad");
    makeApp(ink, "Ink", "com.example.Ink");
    writeSized(lib + "/Preferences/com.example.SketchPad.plist", 1);
    const std::string loop = t / "Loop";
    ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);

    struct Case {
        IndexBounds bounds;
        std::vector<std::string> applications;
        std::string why;  // empty: the index is whole
    };
    const Case cases[] = {
        {IndexBounds{.entriesPerFolder = 2}, {apps}, "at least 2 entries in " + apps},
        {IndexBounds{.apps = 1}, {apps}, "more than 1 apps"},
        {{}, {loop, apps}, "list " + loop + ": too many levels of symbolic links"},
        {{}, {apps}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ScanRoots r = roots(c.applications);
        r.indexBounds = c.bounds;
        std::vector<std::string> said;
        std::vector<std::string> reasonsOfPad;
        DropControl control;
        control.indexGap = [&](const Error& why) { said.push_back(why.message()); };
        control.done = [&](size_t i, DropResult result) {
            ASSERT_TRUE(result.finds.has_value());
            EXPECT_EQ(said.size(), c.why.empty() ? 0u : 1u);  // before the first finds
            if (i == 0) {
                reasonsOfPad = reasons(*result.finds);
            }
        };
        const std::vector<std::string> paths = {pad, ink};
        ASSERT_FALSE(scanDrop(paths, DropOptions{.roots = r, .scan = ScanOptions{}}, control));
        EXPECT_EQ(said, c.why.empty() ? std::vector<std::string>{}
                                      : std::vector<std::string>{c.why});
        EXPECT_EQ(reasonsOfPad,
                  std::vector<std::string>{
                      "Users/kim/Library/Preferences/com.example.SketchPad.plist: bundle "
                      "identifier" +
                      std::string(c.why.empty() ? ""
                                                : ", not every installed app could be looked "
                                                  "at; unticked")});
    }
    EXPECT_EQ(indexGapNotice(Error::make("at least 2 entries in /Applications")),
              "Not every installed app could be looked at (at least 2 entries in /Applications), "
              "so finds that another app might own start unticked.");
}

}  // namespace
}  // namespace velkin
