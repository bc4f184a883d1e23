/*
 * Builds throwaway app bundles on disk, runs readAppIdentity over them and compares the outcome
 * with literal text. The describe helper flattens each part of an identity into one line, so a
 * single vector comparison checks kind, value, reason, trust and order together. makeEmbedded
 * supplies the nested bundles that the first test places in the app's subfolders. The remaining
 * tests cover sparse or odd metadata, and call entitlementGroups and identifierVendor directly on
 * strings without touching the disk.
 */
#include "core/scan/app_identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scan_test_util.h"

namespace velkin {
namespace {

using testing::arrayMember;
using testing::makeApp;
using testing::makeDirs;
using testing::stringMember;
using testing::writeFile;
using testing::xmlPlist;

// "<kind> <value> | <reason>", with " [untrusted]" for parts whose finds start unticked.
std::vector<std::string> describe(const AppIdentity& id)
{
    // Indexed by the numeric value of the part's kind, so the order must match that enum; a kind
    // numbered 5 or higher would read past the end.
    static constexpr const char* kKinds[] = {"id", "name", "process", "label", "group"};
    std::vector<std::string> out;
    for (const IdentityPart& p : id.parts) {
        out.push_back(std::string(kKinds[static_cast<int>(p.kind)]) + " " + p.value + " | " +
                      p.reason + (p.trusted ? "" : " [untrusted]"));
    }
    return out;
}

// All three keys are passed on even when an argument is empty, so "" tests an empty value rather
// than a missing key.
void makeEmbedded(const std::string& bundle, const std::string& id, const std::string& name,
                  const std::string& exe)
{
    writeFile(bundle + "/Contents/Info.plist",
              xmlPlist(stringMember("CFBundleIdentifier", id) + stringMember("CFBundleName", name) +
                       stringMember("CFBundleExecutable", exe)));
}

// A bundle with a part of every kind macOS knows, and the things a reader must pass over.
TEST(AppIdentityTest, EveryEmbeddedPart)
{
    // Owns everything built below. Its destructor removes the tree, FIFO included, and deletes the
    // symbolic links without touching their targets.
    testing::TempDir t;
    const std::string app = t / "Sketch Pad.app";
    // The display name equals the file name without .app, and the helper key occurs twice; each is
    // expected to give one part, not two.
    makeApp(app, "Sketch", "com.example.Sketch",
            stringMember("CFBundleDisplayName", "Sketch Pad") +
                stringMember("CFBundleExecutable", "SketchBin") +
                "<key>SMPrivilegedExecutables</key><dict>"
                "<key>com.example.Sketch.helper</key><string>identifier \"x\"</string>"
                "<key>com.example.Sketch.helper</key><string>repeated</string></dict>");
    const std::string c = app + "/Contents";
    makeEmbedded(c + "/Library/LoginItems/Sketch Launcher.app", "com.example.Sketch.launcher",
                 "Sketch Launcher", "Sketch Launcher");
    // The identifier shares the app's vendor and is trusted, but "Share" lacks the app's name, so
    // it is expected only as an untrusted process.
    makeEmbedded(c + "/PlugIns/Share.appex", "com.example.Sketch.share", "Share", "Share");
    // The upper-case suffix must still count as a plug-in, and the empty name and executable must
    // add no parts.
    makeEmbedded(c + "/PlugIns/Preview.PLUGIN", "com.example.Sketch.preview", "", "");
    // Its Info.plist is well formed, so only the .txt suffix can keep this identifier out of the
    // result.
    makeEmbedded(c + "/PlugIns/Readme.txt", "com.example.not-a-bundle", "", "");
    // The vendor differs from the app's only in case: the part stays trusted and the value keeps
    // its original spelling.
    makeEmbedded(c + "/XPCServices/Render.xpc", "com.Example.sketch-render", "", "Render");
    makeEmbedded(c + "/Frameworks/Sketch Helper.app", "com.example.Sketch.helper-app",
                 "Sketch Helper", "Sketch Helper");
    // Only the identifier is expected here; "Updater" yields neither a name nor a process, unlike
    // "Share" and "Render".
    makeEmbedded(c + "/Frameworks/Updater.app", "com.example.updater", "Updater", "Updater");
    // The name contains "Sketch", yet the foreign vendor makes both parts untrusted, and
    // "Electron" is left out altogether.
    makeEmbedded(c + "/MacOS/Agent.app", "org.thirdparty.agent", "Sketch Agent", "Electron");
    // A link is not followed, and files that lead to no regular file are not read.
    makeEmbedded(t / "Elsewhere.app", "com.example.elsewhere", "Elsewhere", "");
    ASSERT_EQ(
        ::symlink((t / "Elsewhere.app").c_str(), (c + "/Library/LoginItems/Link.app").c_str()), 0);
    makeDirs(c + "/XPCServices/Fifo.xpc/Contents");
    // Opening a FIFO for reading normally blocks until a writer appears, so a reader that skipped
    // the file type check would hang the test here.
    ASSERT_EQ(::mkfifo((c + "/XPCServices/Fifo.xpc/Contents/Info.plist").c_str(), 0600), 0);
    makeDirs(c + "/XPCServices/Zero.xpc/Contents");
    // /dev/zero never reaches end of file, so reading through this link until the end would not
    // finish.
    ASSERT_EQ(::symlink("/dev/zero", (c + "/XPCServices/Zero.xpc/Contents/Info.plist").c_str()), 0);
    // SMJobBless helper tools, and launchd property lists in the bundle.
    writeFile(c + "/Library/LaunchServices/com.example.Sketch.priv", "tool");
    // A folder among the helper tools must give no label; only the regular file beside it does.
    makeDirs(c + "/Library/LaunchServices/not-a-tool");
    writeFile(c + "/Library/LaunchAgents/agent.plist",
              xmlPlist(stringMember("Label", "com.example.Sketch.agent")));
    // Content that does not parse gives no label, and the file name is not used in its place.
    writeFile(c + "/Library/LaunchDaemons/daemon.plist", "not a property list");
    // A label of another vendor is not trusted; one too generic to say anything is no label.
    writeFile(c + "/Library/LaunchAgents/other.plist",
              xmlPlist(stringMember("Label", "org.thirdparty.updater")));
    writeFile(c + "/Library/LaunchAgents/generic.plist", xmlPlist(stringMember("Label", "helper")));

    const AppIdentity id = readAppIdentity(app);
    EXPECT_EQ(id.meta, (AppMeta{"Sketch Pad", "com.example.Sketch"}));
    EXPECT_EQ(id.base, "Sketch Pad");
    EXPECT_EQ(id.executable, "SketchBin");
    // Order counts in this comparison: the app's own parts come first, then declared helpers,
    // embedded bundles, helper tools and launchd jobs. Share.appex precedes Preview.PLUGIN, so the
    // order is not simply alphabetical by file name.
    EXPECT_EQ(describe(id),
              (std::vector<std::string>{
                  "id com.example.Sketch | bundle identifier",
                  "name Sketch Pad | name",
                  "name Sketch | name",
                  "name SketchBin | executable name",
                  "label com.example.Sketch.helper | helper com.example.Sketch.helper declared "
                  "by the bundle",
                  "id com.example.Sketch.launcher | identifier of login item Sketch Launcher.app",
                  "name Sketch Launcher | name of login item Sketch Launcher.app",
                  "id com.example.Sketch.share | identifier of app extension Share.appex",
                  "process Share | process of app extension Share.appex, which does not carry "
                  "the app's name [untrusted]",
                  "id com.example.Sketch.preview | identifier of plug-in Preview.PLUGIN",
                  "id com.Example.sketch-render | identifier of XPC service Render.xpc",
                  "process Render | process of XPC service Render.xpc, which does not carry the "
                  "app's name [untrusted]",
                  "id com.example.Sketch.helper-app | identifier of helper app Sketch Helper.app",
                  "name Sketch Helper | name of helper app Sketch Helper.app",
                  "id com.example.updater | identifier of helper app Updater.app",
                  "id org.thirdparty.agent | identifier of helper app Agent.app, another "
                  "vendor's [untrusted]",
                  "name Sketch Agent | name of helper app Agent.app, another vendor's "
                  "[untrusted]",
                  "label com.example.Sketch.priv | helper tool com.example.Sketch.priv in the "
                  "bundle",
                  "label com.example.Sketch.agent | launchd job com.example.Sketch.agent in the "
                  "bundle",
                  "label org.thirdparty.updater | launchd job org.thirdparty.updater in the "
                  "bundle, another vendor's [untrusted]",
              }));
}

// Without a readable Info.plist the file name is all there is; a runtime's executable name
// ("Electron") is no name of the app.
TEST(AppIdentityTest, WhatLittleThereIs)
{
    testing::TempDir t;
    const std::string bare = t / "Bare.app";
    makeDirs(bare + "/Contents");
    EXPECT_EQ(describe(readAppIdentity(bare)), std::vector<std::string>{"name Bare | name"});

    const std::string code = t / "Visual Studio Code.app";
    // "Code" is both bundle name and display name but is listed once, followed by the differing
    // file name. SMPrivilegedExecutables is an array here instead of a dictionary, so it must give
    // no labels.
    makeApp(code, "Code", "com.microsoft.VSCode",
            stringMember("CFBundleDisplayName", "Code") +
                stringMember("CFBundleExecutable", "Electron") +
                arrayMember("SMPrivilegedExecutables", {"not", "a dictionary"}));
    EXPECT_EQ(describe(readAppIdentity(code)),
              (std::vector<std::string>{"id com.microsoft.VSCode | bundle identifier",
                                        "name Code | name", "name Visual Studio Code | name"}));
}

// The entitlements of a signature as codesign writes them, and what is not that.
TEST(AppIdentityTest, EntitlementGroups)
{
    // The sandbox flag and the team identifier sit around the group list to show that only the
    // groups key contributes; the groups keep their order.
    const std::string real =
        xmlPlist("<key>com.apple.security.app-sandbox</key><true/>\n" +
                 arrayMember("com.apple.security.application-groups",
                             {"UBF8T346G9.Office", "group.com.example.shared"}) +
                 stringMember("com.apple.developer.team-identifier", "UBF8T346G9"));
    EXPECT_EQ(entitlementGroups(real),
              (std::vector<std::string>{"UBF8T346G9.Office", "group.com.example.shared"}));
    // A plain string in place of the array counts as a list of one group.
    EXPECT_EQ(entitlementGroups(
                  xmlPlist(stringMember("com.apple.security.application-groups", "ABCDE.one"))),
              std::vector<std::string>{"ABCDE.one"});
    // Members that are not strings are skipped without discarding the valid one among them.
    EXPECT_EQ(entitlementGroups(xmlPlist("<key>com.apple.security.application-groups</key>"
                                         "<array><integer>1</integer><string>ok</string>"
                                         "<dict/></array>")),
              std::vector<std::string>{"ok"});
    // Empty input, bytes that are not XML, a property list without the key and one whose root is
    // an array must all give an empty result; an exception would fail the test.
    for (const std::string& none :
         {std::string(), std::string("\xfa\xde\x71\x71"), xmlPlist(""),
          std::string("<plist><array><string>x</string></array></plist>")}) {
        EXPECT_TRUE(entitlementGroups(none).empty());
    }
}

TEST(AppIdentityTest, Vendor)
{
    // The vendor is the first two dot-separated components in lower case, so Chrome and canary
    // drop off; an identifier with fewer components comes back whole.
    EXPECT_EQ(identifierVendor("com.Google.Chrome.canary"), "com.google");
    EXPECT_EQ(identifierVendor("com.google"), "com.google");
    EXPECT_EQ(identifierVendor("sketchpad"), "sketchpad");
}

}  // namespace
}  // namespace velkin
