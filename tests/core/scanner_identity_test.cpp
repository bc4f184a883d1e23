// What a scan finds through the bundle's whole identity, and what it leaves to other apps.

#include <gtest/gtest.h>
#include <unistd.h>

#include <stop_token>

#include "core/fs/fsutil.h"
#include "core/scan/scanner.h"
#include "scan_test_util.h"

namespace velkin {
namespace {

using testing::arrayMember;
using testing::kAll;
using testing::makeApp;
using testing::makeDirs;
using testing::stringMember;
using testing::writeFile;
using testing::writeSized;
using testing::xmlPlist;

class ScanIdentityTest : public testing::ScanFixture {
protected:
    std::vector<Hit> scanWith(Scanner& scanner, const std::string& app)
    {
        auto hits = scanner.scan(app);
        EXPECT_TRUE(hits.has_value()) << (hits ? "" : hits.error().message());
        return hits.value_or(std::vector<Hit>{});
    }

    // One bundle against the installed apps in `apps` (and its own folder).
    std::vector<Hit> scanInstalled(const std::string& app, const ScanOptions& opts = kAll)
    {
        Scanner scanner(roots({apps}), opts);
        return scanWith(scanner, app);
    }

    void embed(const std::string& bundle, const std::string& id, const std::string& name,
               const std::string& exe = {})
    {
        writeFile(
            bundle + "/Contents/Info.plist",
            xmlPlist(stringMember("CFBundleIdentifier", id) + stringMember("CFBundleName", name) +
                     stringMember("CFBundleExecutable", exe)));
    }
};

constexpr const char* kHostUuid = "0123ABCD-4567-89AB-CDEF-0123456789AB";

// The places macOS and the crash reporters name after an identifier or a name, for the app and
// its embedded parts; each only in its exact form.
TEST_F(ScanIdentityTest, LooksUpEveryPlaceOfTheIdentity)
{
    const std::string app = apps + "/Sketch Pad.app";
    makeApp(app, "Sketch Pad", "com.example.SketchPad",
            stringMember("CFBundleExecutable", "Sketchy"));
    embed(app + "/Contents/XPCServices/Render.xpc", "com.example.SketchPad.render", "");
    embed(app + "/Contents/Library/LoginItems/Sketch Pad Launcher.app",
          "com.example.SketchPad.launcher", "Sketch Pad Launcher");

    const std::string recents = lib +
                                "/Application Support/com.apple.sharedfilelist/"
                                "com.apple.LSSharedFileList.ApplicationRecentDocuments/";
    for (const std::string& found : {
             "/Preferences/ByHost/com.example.SketchPad." + std::string(kHostUuid) + ".plist",
             std::string("/Preferences/ByHost/com.example.SketchPad.render.001122334455.plist"),
             std::string("/Containers/com.example.SketchPad.render"),
             std::string("/Application Scripts/com.example.SketchPad"),
             std::string("/Saved Application State/com.example.SketchPad.launcher.savedState"),
             std::string("/HTTPStorages/com.example.SketchPad.binarycookies"),
             std::string("/Cookies/com.example.SketchPad.binarycookies"),
             std::string("/Caches/com.plausiblelabs.crashreporter.data/com.example.SketchPad"),
             std::string("/Caches/KSCrashReports/Sketch Pad"),
             std::string("/Caches/SentryCrash/Sketchy"),
             "/Application Support/CrashReporter/Sketchy_" + std::string(kHostUuid) + ".plist",
             std::string("/Logs/DiagnosticReports/Sketchy_2024-01-02-030405_host.crash"),
             std::string("/Logs/DiagnosticReports/Sketchy-2024-01-02-030405.ips"),
         }) {
        writeSized(lib + found, 1);
    }
    writeSized(recents + "com.example.sketchpad.sfl2", 1);  // any case
    writeSized(sys + "/Logs/DiagnosticReports/Sketch Pad Launcher_2024-01-02_host.crash", 1);
    // Near misses, each in a place that takes only an exact form.
    for (const char* missed : {
             "/Preferences/ByHost/com.example.SketchPad.notahost.plist",
             "/Preferences/ByHost/com.example.SketchPadX.001122334455.plist",
             "/Saved Application State/com.example.SketchPad.render.other",
             "/Cookies/com.example.SketchPad",
             "/Application Support/CrashReporter/Sketchy_notauuid.plist",
             "/Logs/DiagnosticReports/Sketchy-Helper-2024.ips",
             "/Logs/DiagnosticReports/Sketchyish_2024.ips",
             "/Caches/KSCrashReports/Sketch",
         }) {
        writeSized(lib + missed, 1);
    }
    writeSized(recents + "com.example.SketchPad.plist", 1);

    EXPECT_EQ(
        rows(scan(app)),
        (std::vector<std::string>{
            "App  Applications/Sketch Pad.app",
            "Prefs User Users/kim/Library/Preferences/ByHost/com.example.SketchPad.0123ABCD-4567-"
            "89AB-CDEF-0123456789AB.plist",
            "Prefs User Users/kim/Library/Preferences/ByHost/"
            "com.example.SketchPad.render.001122334455.plist",
            "Support User Users/kim/Library/Cookies/com.example.SketchPad.binarycookies",
            "Support User Users/kim/Library/HTTPStorages/com.example.SketchPad.binarycookies",
            "Container User Users/kim/Library/Application Scripts/com.example.SketchPad",
            "Container User Users/kim/Library/Containers/com.example.SketchPad.render",
            "Cache User Users/kim/Library/Caches/KSCrashReports/Sketch Pad",
            "Cache User Users/kim/Library/Caches/SentryCrash/Sketchy",
            "Cache User "
            "Users/kim/Library/Caches/com.plausiblelabs.crashreporter.data/com.example.SketchPad",
            "Log User Users/kim/Library/Application Support/CrashReporter/"
            "Sketchy_0123ABCD-4567-89AB-CDEF-0123456789AB.plist",
            "Log User Users/kim/Library/Logs/DiagnosticReports/Sketchy-2024-01-02-030405.ips",
            "Log User "
            "Users/kim/Library/Logs/DiagnosticReports/Sketchy_2024-01-02-030405_host.crash",
            "Log System SystemLibrary/Logs/DiagnosticReports/"
            "Sketch Pad Launcher_2024-01-02_host.crash",
            "Other User Users/kim/Library/Application Support/com.apple.sharedfilelist/"
            "com.apple.LSSharedFileList.ApplicationRecentDocuments/com.example.sketchpad.sfl2",
            "Other User Users/kim/Library/Saved Application "
            "State/com.example.SketchPad.launcher.savedState",
        }));

    // Without Caches and Logs, what is filed in them by name goes, as do those folders'
    // listings; the system's reports stay, as the system Logs folder does.
    std::vector<std::string> off = rows(scan(app, ScanOptions{}));
    EXPECT_EQ(std::count_if(off.begin(), off.end(),
                            [](const std::string& r) { return r.starts_with("Cache "); }),
              0);
    EXPECT_EQ(std::count_if(off.begin(), off.end(),
                            [](const std::string& r) { return r.starts_with("Log "); }),
              1);

    // The reasons name the part that made each find.
    const auto why = reasons(scan(app));
    for (const char* r : {
             "Users/kim/Library/Containers/com.example.SketchPad.render: identifier of XPC "
             "service Render.xpc",
             "Users/kim/Library/Caches/SentryCrash/Sketchy: crash reports of Sketchy",
             "SystemLibrary/Logs/DiagnosticReports/Sketch Pad Launcher_2024-01-02_host.crash: "
             "crash report of Sketch Pad Launcher",
             "Users/kim/Library/Application Scripts/com.example.SketchPad: bundle identifier",
         }) {
        EXPECT_NE(std::find(why.begin(), why.end(), r), why.end()) << r;
    }
}

// Privileged helpers and launchd jobs: by the labels the bundle declares, and by what the jobs
// run; the tool an app's job runs is the app's too.
TEST_F(ScanIdentityTest, HelpersAndLaunchdJobs)
{
    const std::string app = apps + "/Sketch Pad.app";
    makeApp(app, "Sketch Pad", "com.example.SketchPad",
            "<key>SMPrivilegedExecutables</key><dict><key>com.example.SketchPad.helper</key>"
            "<string>anchor apple generic</string></dict>");
    writeFile(app + "/Contents/Library/LaunchAgents/sync.plist",
              xmlPlist(stringMember("Label", "com.example.SketchPad.sync")));
    makeApp(apps + "/Other.app", "Other", "com.example.Other");
    const std::string tools = sys + "/PrivilegedHelperTools/";
    const auto job = [](const std::string& members) { return xmlPlist(members); };

    writeSized(tools + "com.example.SketchPad.helper", 10);
    writeSized(tools + "com.example.SketchPad.daemon", 20);  // by its job only
    writeSized(tools + "unrelated-tool", 30);
    writeFile(sys + "/LaunchDaemons/com.example.SketchPad.helper.plist",
              job(stringMember("Label", "com.example.SketchPad.helper") +
                  arrayMember("ProgramArguments", {tools + "com.example.SketchPad.daemon"})));
    writeFile(sys + "/LaunchDaemons/vendor-updater.plist",
              job(stringMember("Program", tools + "com.example.SketchPad.helper")));
    writeFile(lib + "/LaunchAgents/startup.plist",
              job(arrayMember("ProgramArguments",
                              {apps + "/Sketch Pad.app/Contents/MacOS/agent", "--quiet"})));
    writeFile(sys + "/LaunchAgents/loader.plist",
              job(stringMember("Label", "com.example.SketchPad.sync")));
    writeFile(sys + "/LaunchDaemons/assoc.plist",
              job(arrayMember("AssociatedBundleIdentifiers", {"com.example.SketchPad"}) +
                  stringMember("Program", tools + "unrelated-tool")));
    writeFile(sys + "/LaunchDaemons/assoc-shared.plist",
              job(arrayMember("AssociatedBundleIdentifiers",
                              {"com.example.SketchPad", "com.example.Other"})));
    // Not the app's: another program, another label, no property list at all.
    writeFile(sys + "/LaunchDaemons/other.plist",
              job(stringMember("Label", "com.example.Other.helper") +
                  stringMember("Program", apps + "/Other.app/Contents/MacOS/other")));
    writeFile(sys + "/LaunchDaemons/prefix.plist",
              job(stringMember("Program", apps + "/Sketch Pad.application/x")));
    // Another spelling is another folder on a volume that heeds case, as this one does.
    ASSERT_FALSE(volumeIgnoresCase(apps));
    writeFile(sys + "/LaunchDaemons/case.plist",
              job(stringMember("Program", apps + "/sketch pad.app/Contents/MacOS/agent")));
    writeFile(sys + "/LaunchDaemons/broken.plist", "<plist><dict><key>Label");

    EXPECT_EQ(
        reasons(scanInstalled(app, ScanOptions{})),
        (std::vector<std::string>{
            "Users/kim/Library/LaunchAgents/startup.plist: launchd job runs a program inside the "
            "bundle",
            "SystemLibrary/LaunchAgents/loader.plist: launchd job labelled "
            "com.example.SketchPad.sync (launchd job com.example.SketchPad.sync in the bundle)",
            "SystemLibrary/LaunchDaemons/assoc-shared.plist: launchd job names the app in "
            "AssociatedBundleIdentifiers, shared with " +
                apps + "/Other.app; unticked",
            "SystemLibrary/LaunchDaemons/assoc.plist: launchd job names the app in "
            "AssociatedBundleIdentifiers",
            "SystemLibrary/LaunchDaemons/com.example.SketchPad.helper.plist: helper "
            "com.example.SketchPad.helper declared by the bundle",
            "SystemLibrary/LaunchDaemons/vendor-updater.plist: launchd job runs helper tool "
            "com.example.SketchPad.helper",
            "SystemLibrary/PrivilegedHelperTools/com.example.SketchPad.daemon: helper tool run "
            "by launchd job com.example.SketchPad.helper.plist",
            "SystemLibrary/PrivilegedHelperTools/com.example.SketchPad.helper: helper "
            "com.example.SketchPad.helper declared by the bundle",
            "SystemLibrary/PrivilegedHelperTools/unrelated-tool: helper tool run by launchd job "
            "assoc.plist",
        }));
}

// What another installed app claims more specifically is its own and is left out; what it
// claims as strongly is shared and starts unticked.
TEST_F(ScanIdentityTest, InstalledAppsKeepTheirData)
{
    makeApp(apps + "/Google Chrome Canary.app", "Google Chrome Canary", "com.google.Chrome.canary");
    makeApp(apps + "/JetBrains/IntelliJ IDEA CE.app", "IntelliJ IDEA CE",
            "com.jetbrains.intellij.ce");  // one level down
    makeApp(apps + "/Notes.app", "Notes", "com.other.notes");
    makeDirs(t / "Elsewhere/Chrome Dev.app");
    makeApp(t / "Elsewhere/Chrome Dev.app", "Chrome Dev", "com.google.Chrome.dev");
    ASSERT_EQ(
        ::symlink((t / "Elsewhere/Chrome Dev.app").c_str(), (apps + "/Chrome Dev.app").c_str()),
        0);  // linked into Applications: installed

    const std::string downloads = t / "Downloads";
    const std::string chrome = downloads + "/Google Chrome.app";
    makeApp(chrome, "Google Chrome", "com.google.Chrome");
    writeSized(lib + "/Preferences/com.google.Chrome.plist", 1);
    writeSized(lib + "/Preferences/com.google.Chrome.canary.plist", 1);
    makeDirs(lib + "/Caches/com.google.Chrome.canary");
    makeDirs(lib + "/Caches/com.google.Chrome.beta");
    makeDirs(lib + "/Caches/com.google.Chrome.dev");
    EXPECT_EQ(rows(scanInstalled(chrome, ScanOptions{.IncludeCaches = true})),
              (std::vector<std::string>{
                  "Prefs User Users/kim/Library/Preferences/com.google.Chrome.plist",
                  "Cache User Users/kim/Library/Caches/com.google.Chrome.beta [ ]",
              }));

    const std::string idea = downloads + "/IntelliJ IDEA.app";
    makeApp(idea, "IntelliJ IDEA", "com.jetbrains.intellij");
    writeSized(lib + "/Preferences/com.jetbrains.intellij.plist", 1);
    writeSized(lib + "/Preferences/com.jetbrains.intellij.ce.plist", 1);
    EXPECT_EQ(rows(scanInstalled(idea, ScanOptions{})),
              std::vector<std::string>{
                  "Prefs User Users/kim/Library/Preferences/com.jetbrains.intellij.plist"});

    // Two apps of one name share what is filed under it.
    const std::string notes = downloads + "/Notes.app";
    makeApp(notes, "Notes", "com.example.notes");
    makeDirs(lib + "/Application Support/Notes");
    EXPECT_EQ(reasons(scanInstalled(notes, ScanOptions{})),
              std::vector<std::string>{"Users/kim/Library/Application Support/Notes: name, "
                                       "shared with " +
                                       apps + "/Notes.app; unticked"});

    const std::string pad = downloads + "/Sketch Pad.app";
    makeApp(pad, "Sketch Pad", "com.example.SketchPad");
    makeDirs(lib + "/Containers/com.example.SketchPad");
    EXPECT_EQ(rows(scanInstalled(pad, ScanOptions{})),
              std::vector<std::string>{
                  "Container User Users/kim/Library/Containers/com.example.SketchPad"});
    // Another copy of the dropped app is installed: all it left is that copy's too.
    makeApp(apps + "/Sketch Pad.app", "Sketch Pad", "com.example.SketchPad");
    EXPECT_EQ(reasons(scanInstalled(pad, ScanOptions{})),
              std::vector<std::string>{
                  "Users/kim/Library/Containers/com.example.SketchPad: bundle identifier, also "
                  "used by the copy at " +
                  apps + "/Sketch Pad.app; unticked"});
}

// Listing compares as the matcher does, whatever the case, and takes pattern characters as
// they are; the names of embedded apps are listed for too.
TEST_F(ScanIdentityTest, ListingMatchesNamesAsTheyAre)
{
    const std::string discord = apps + "/Discord.app";
    makeApp(discord, "Discord", "com.hnc.Discord");
    makeDirs(lib + "/Application Support/discord");
    EXPECT_EQ(
        rows(scan(discord, ScanOptions{})),
        std::vector<std::string>{"Support User Users/kim/Library/Application Support/discord"});

    const std::string beta = apps + "/Sketch [Beta].app";
    makeApp(beta, "Sketch [Beta]", "");
    for (const char* name : {"Sketch [Beta]", "sketch [beta].settings", "Sketch B", "Sketch e"}) {
        makeDirs(lib + "/Preferences/" + name);
    }
    EXPECT_EQ(rows(scan(beta, ScanOptions{})),
              (std::vector<std::string>{
                  "Prefs User Users/kim/Library/Preferences/Sketch [Beta]",
                  "Prefs User Users/kim/Library/Preferences/sketch [beta].settings",
              }));

    const std::string sync = apps + "/Sync.app";
    makeApp(sync, "Sync", "com.example.sync");
    embed(sync + "/Contents/Library/LoginItems/Sync Agent.app", "com.example.sync.agent",
          "Sync Agent");
    embed(sync + "/Contents/Frameworks/Helper.app", "com.example.sync.helper", "Helper");
    makeDirs(lib + "/Application Support/Sync Agent");
    makeDirs(lib + "/Application Support/Helper");
    // "Helper" is anyone's word: it claims nothing, not even unticked.
    EXPECT_EQ(reasons(scan(sync, ScanOptions{})),
              (std::vector<std::string>{
                  "Users/kim/Library/Application Support/Sync Agent: name of login item Sync "
                  "Agent.app",
              }));
}

TEST_F(ScanIdentityTest, StopAndProgress)
{
    const std::string app = apps + "/Sketch Pad.app";
    makeApp(app, "Sketch Pad", "com.example.SketchPad");
    writeSized(lib + "/Preferences/com.example.SketchPad.plist", 100);
    writeSized(lib + "/Application Support/Sketch Pad/a", 20);
    writeSized(lib + "/Caches/com.example.SketchPad/c", 3);

    std::vector<ScanProgress> seen;
    ScanControl control;
    control.progress = [&](const ScanProgress& p) { seen.push_back(p); };
    Scanner scanner(roots(), ScanOptions{.IncludeCaches = true});
    auto hits = scanner.scan(app, control);
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->size(), 3u);
    ASSERT_FALSE(seen.empty());
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].items, seen[i - 1].items);
        EXPECT_GE(seen[i].bytes, seen[i - 1].bytes);
    }
    EXPECT_EQ(seen.back().items, 3);
    EXPECT_EQ(seen.back().bytes, 123);

    // Stopped before it starts, and from within, after the first find.
    std::stop_source before;
    before.request_stop();
    auto stopped = scanner.scan(app, ScanControl{before.get_token(), {}});
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().is(errCancelled));

    std::stop_source midway;
    ScanControl stopping{midway.get_token(), [&](const ScanProgress&) { midway.request_stop(); }};
    stopped = scanner.scan(app, stopping);
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().is(errCancelled));
}

// One Scanner serves a whole drop: it lists each folder once, so two bundles scanned with it
// find what they would find alone, and what appears during the drop waits for the next one.
TEST_F(ScanIdentityTest, OneScannerServesADrop)
{
    const std::string a = apps + "/Alpha.app";
    const std::string b = apps + "/Beta.app";
    makeApp(a, "Alpha", "com.example.alpha");
    makeApp(b, "Beta", "com.example.beta");
    writeSized(lib + "/Preferences/com.example.alpha.plist", 1);
    writeSized(lib + "/Preferences/com.example.beta.plist", 1);
    makeDirs(lib + "/Application Support/Beta");

    Scanner drop(roots(), kAll);
    const auto alpha = scanWith(drop, a);
    EXPECT_EQ(alpha.size(), 2u);                   // the bundle and its preferences
    makeDirs(lib + "/Application Support/Alpha");  // after the listing
    EXPECT_EQ(rows(scanWith(drop, b)), rows(scan(b)));
    EXPECT_EQ(rows(scanWith(drop, a)), rows(alpha));  // the listing made at the start
    EXPECT_EQ(scan(a).size(), 3u);                    // a new drop lists again
}

// A drop's listings are matched against all its apps' names at once: each app of a drop of
// several finds what it finds dropped alone, names that contain one another and entries that
// carry two apps' names included, and a link dropped beside its bundle is the same app.
TEST_F(ScanIdentityTest, ADropFindsWhatEachAppFindsAlone)
{
    const std::string sketch = apps + "/Sketch.app";
    const std::string pad = apps + "/Sketch Pad.app";
    const std::string other = apps + "/Notes.app";
    makeApp(sketch, "Sketch", "com.bohemian.sketch");
    makeApp(pad, "Sketch Pad", "com.example.sketch");
    makeApp(other, "Notes", "com.example.notes");
    embed(pad + "/Contents/Library/LoginItems/Pad Helper.app", "com.example.sketch.padhelper",
          "Pad Helper");
    for (const char* name : {"Sketch", "Sketch Pad", "Sketch Pad 2", "sketch pad.settings",
                             "com.bohemian.sketch", "com.example.sketch.padhelper",
                             "com.example.sketch-com.bohemian.sketch", "Pad Helper", "Notes"}) {
        makeDirs(lib + "/Application Support/" + name);
    }
    for (const char* name : {"com.bohemian.sketch.plist", "com.example.sketch.plist",
                             "com.example.sketch.extra.plist", "com.example.notes.plist"}) {
        writeSized(lib + "/Preferences/" + name, 1);
    }
    ASSERT_EQ(::symlink(pad.c_str(), (t / "Pad.app").c_str()), 0);

    const std::vector<std::string> drop = {sketch, pad, other, t / "Pad.app", t / "Nope.app"};
    // The link leads to a bundle of the drop: it is taken once, as first given.
    const DropPlan plan = planDrop(drop);
    ASSERT_EQ(plan.apps.size(), 4u);
    EXPECT_EQ(plan.apps[1].given, pad);
    EXPECT_EQ(plan.apps[3].given, t / "Nope.app");
    std::vector<std::expected<std::vector<Hit>, Error>> together(plan.apps.size());
    DropControl control;
    control.done = [&](size_t i, DropResult r) { together[i] = std::move(r.finds); };
    ASSERT_FALSE(scanDrop(plan.apps, DropOptions{.roots = roots({apps})}, control));
    for (size_t i = 0; i < plan.apps.size(); ++i) {
        SCOPED_TRACE(plan.apps[i].given);
        const auto alone = this->drop(plan.apps[i].given, kAll, {apps});
        ASSERT_EQ(together[i].has_value(), alone.has_value());
        if (alone) {
            EXPECT_FALSE(alone->empty());
            EXPECT_EQ(reasons(*together[i]), reasons(*alone));
            EXPECT_EQ(rows(*together[i]), rows(*alone));
        } else {
            EXPECT_EQ(together[i].error().message(), alone.error().message());
        }
    }
}

}  // namespace
}  // namespace velkin
