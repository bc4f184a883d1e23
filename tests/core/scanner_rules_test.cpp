// The exact rules for what real apps leave by the conventions of macOS and common frameworks.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/scan/scanner.h"
#include "macho_writer.h"
#include "scan_test_util.h"

namespace velkin {
namespace {

using testing::makeApp;
using testing::makeDirs;
using testing::stringMember;
using testing::writeFile;
using testing::writeSized;
using testing::xmlPlist;

class ScanRulesTest : public testing::ScanFixture {
protected:
    std::vector<std::string> found(const std::string& app)
    {
        return reasons(drop(app, testing::kAll, {apps}).value());
    }
};

// <Vendor>/<Product>[version]: the product's folders, never the vendor's whole unless all in it
// is the app's; a sibling product that is installed keeps its own.
TEST_F(ScanRulesTest, VendorAndProductFolders)
{
    const std::string idea = apps + "/IntelliJ IDEA.app";
    makeApp(idea, "IntelliJ IDEA", "com.jetbrains.intellij");
    makeApp(apps + "/PyCharm.app", "PyCharm", "com.jetbrains.pycharm");
    makeApp(apps + "/IntelliJ IDEA 2023.1.app", "IntelliJ IDEA 2023.1",
            "com.jetbrains.intellij.old");
    const std::string support = lib + "/Application Support/JetBrains/";
    makeDirs(support + "IntelliJIdea2024.3");
    makeDirs(support + "IntelliJIdea2023.1");  // the installed 2023.1's
    makeDirs(support + "PyCharm2024.1");
    makeDirs(support + "IntelliJIdeaX");
    makeDirs(lib + "/Logs/JetBrains/IntelliJIdea2024.3");  // all in it is the app's
    makeDirs(lib + "/Caches/JetBrains");                   // a file, not a folder, is no vendor's
    writeSized(sys + "/Application Support/JetBrains", 1);

    EXPECT_EQ(found(idea),
              (std::vector<std::string>{
                  "Applications/IntelliJ IDEA.app: the dropped bundle",
                  "Users/kim/Library/Application Support/JetBrains/IntelliJIdea2024.3: product "
                  "folder in vendor folder JetBrains",
                  "Users/kim/Library/Logs/JetBrains: vendor folder holding only the app's items",
              }));

    // The vendor word of the identifier or a word of the name, and the name without it.
    const std::string chrome = apps + "/Google Chrome.app";
    makeApp(chrome, "Google Chrome", "com.google.Chrome");
    makeDirs(lib + "/Application Support/Google/Chrome");
    makeDirs(lib + "/Application Support/Google/Chrome Beta");
    writeSized(lib + "/Caches/Google/Chrome/x", 1);
    EXPECT_EQ(found(chrome),
              (std::vector<std::string>{
                  "Applications/Google Chrome.app: the dropped bundle",
                  "Users/kim/Library/Application Support/Google/Chrome: product folder in vendor "
                  "folder Google",
                  "Users/kim/Library/Caches/Google: vendor folder holding only the app's items",
              }));

    // A folder named for the app's own vendor is the app's while no other app of the vendor is
    // installed, and starts unticked, still listed, once one is.
    const std::string docker = apps + "/Docker.app";
    makeApp(docker, "Docker", "com.docker.docker");
    makeDirs(lib + "/Application Support/Docker");
    EXPECT_EQ(found(docker),
              (std::vector<std::string>{"Applications/Docker.app: the dropped bundle",
                                        "Users/kim/Library/Application Support/Docker: name"}));
    makeApp(apps + "/Docker Extension.app", "Docker Extension", "com.docker.extension");
    EXPECT_EQ(found(docker), (std::vector<std::string>{
                                 "Applications/Docker.app: the dropped bundle",
                                 "Users/kim/Library/Application Support/Docker: name, also the "
                                 "vendor's folder of " +
                                     apps + "/Docker Extension.app; unticked"}));
}

// A product folder of the app's version or an older one is the app's; a newer one is kept for
// the copy that made it.
TEST_F(ScanRulesTest, VersionedProductFolders)
{
    const std::string pycharm = apps + "/PyCharm Pro.app";
    makeApp(pycharm, "PyCharm Pro", "com.jetbrains.pycharm",
            stringMember("CFBundleShortVersionString", "2025.1.3"));
    makeApp(apps + "/PyCharm CE.app", "PyCharm CE", "com.jetbrains.pycharm.ce",
            stringMember("CFBundleShortVersionString", "2025.2"));
    const std::string support = lib + "/Application Support/JetBrains/";
    for (const char* v : {"2024.3", "2025.1", "2025.2"}) {
        makeDirs(support + "PyCharmPro" + v);
        makeDirs(lib + "/Caches/PyCharmPro" + std::string(v));
    }
    EXPECT_EQ(found(pycharm),
              (std::vector<std::string>{
                  "Applications/PyCharm Pro.app: the dropped bundle",
                  "Users/kim/Library/Application Support/JetBrains/PyCharmPro2024.3: product "
                  "folder in vendor folder JetBrains",
                  "Users/kim/Library/Application Support/JetBrains/PyCharmPro2025.1: product "
                  "folder in vendor folder JetBrains",
                  "Users/kim/Library/Application Support/JetBrains/PyCharmPro2025.2: product "
                  "folder in vendor folder JetBrains, a newer version than this copy; unticked",
                  "Users/kim/Library/Caches/PyCharmPro2024.3: product folder named after the app",
                  "Users/kim/Library/Caches/PyCharmPro2025.1: product folder named after the app",
                  "Users/kim/Library/Caches/PyCharmPro2025.2: product folder named after the "
                  "app, a newer version than this copy; unticked",
              }));
}

// Product folders straight in a Library folder, without a vendor's: the whole name without
// blanks, optionally with a version; a sibling that is installed keeps its own, and near misses
// and names of anyone's words claim nothing.
TEST_F(ScanRulesTest, ProductFoldersWithoutVendor)
{
    const std::string idea = apps + "/IntelliJ IDEA.app";
    makeApp(idea, "IntelliJ IDEA", "com.jetbrains.intellij");
    makeApp(apps + "/IntelliJ IDEA 2023.1.app", "IntelliJ IDEA 2023.1",
            "com.jetbrains.intellij.old");
    const std::string pycharm = apps + "/PyCharm CE.app";
    makeApp(pycharm, "PyCharm CE", "com.jetbrains.pycharm.ce");
    const std::string sublime = apps + "/Sublime Text.app";
    makeApp(sublime, "Sublime Text", "com.sublimetext.4");
    const std::string app2 = apps + "/App 2.app";
    makeApp(app2, "App 2", "com.example.app2");

    struct Case {
        std::string folder;  // under the user's Library, or the system's with "/"
        const char* owner;   // the app whose folder it is, or none
    };
    const Case cases[] = {
        {"Preferences/IntelliJIdea2019.3", "IntelliJ IDEA"},
        {"Caches/IntelliJIdea2019.3", "IntelliJ IDEA"},
        {"Logs/IntelliJIdea2019.3", "IntelliJ IDEA"},
        {"Application Support/intellijidea", "IntelliJ IDEA"},
        {"Application Support/IntelliJIdea 2020.1", "IntelliJ IDEA"},
        {"/Application Support/IntelliJIdea2019.3", "IntelliJ IDEA"},
        {"Caches/PyCharmCE2019.1", "PyCharm CE"},
        {"Caches/PyCharmCE", "PyCharm CE"},
        {"Application Support/Sublime Text 3", "Sublime Text"},  // the name rule's
        {"Application Support/SublimeText", "Sublime Text"},
        // Near misses.
        {"Preferences/IntelliJIdea2023.1", nullptr},  // the installed 2023.1's
        {"Preferences/IntelliJIdeaX", nullptr},
        {"Preferences/IntelliJIdea2019.3-backup", nullptr},
        {"Preferences/IntelliJ2019.3", nullptr},
        {"Preferences/IdeaIntelliJ2019.3", nullptr},
        {"Caches/PyCharm2019.1", nullptr},
        {"WebKit/IntelliJIdea2019.3", nullptr},
        {"Application Support/App2", nullptr},
        {"Application Support/App", nullptr},
    };
    for (const Case& c : cases) {
        makeDirs(c.folder.starts_with('/') ? sys + c.folder : lib + "/" + c.folder);
    }
    for (const auto& [bundle, name] :
         {std::pair{idea, "IntelliJ IDEA"}, std::pair{pycharm, "PyCharm CE"},
          std::pair{sublime, "Sublime Text"}, std::pair{app2, "App 2"}}) {
        SCOPED_TRACE(name);
        std::vector<std::string> expected = {relative(bundle) + ": the dropped bundle"};
        for (const Case& c : cases) {
            if (c.owner != nullptr && std::string_view(c.owner) == name) {
                const std::string where = c.folder.starts_with('/')
                                              ? "SystemLibrary" + c.folder
                                              : "Users/kim/Library/" + c.folder;
                expected.push_back(where + ": " +
                                   (c.folder.ends_with(" 3") ? "name with a version"
                                                             : "product folder named after the app"));
            }
        }
        auto got = found(bundle);
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
    }
}

// Help Viewer's caches of the app's help book, under its name and version.
TEST_F(ScanRulesTest, HelpBooks)
{
    const std::string app = apps + "/Sketch Pad.app";
    makeApp(app, "Sketch Pad", "com.example.SketchPad",
            stringMember("CFBundleHelpBookName", "com.example.SketchPad.help") +
                stringMember("CFBundleHelpBookFolder", "SketchPad.help"));
    const std::string helpd = lib + "/Caches/com.apple.helpd/";
    makeDirs(helpd + "Generated/com.example.SketchPad.help*2.1");
    makeDirs(helpd + "Generated/com.example.SketchPad.helpers");
    makeDirs(helpd + "Generated/com.other.help*1");
    writeSized(helpd + "SDMHelpData/Other/English/HelpSDMIndexFile/SketchPad.help*2.1", 1);
    writeSized(helpd + "SDMHelpData/Other/German/HelpSDMIndexFile/com.example.SketchPad.help", 1);
    EXPECT_EQ(
        found(app),
        (std::vector<std::string>{
            "Applications/Sketch Pad.app: the dropped bundle",
            "Users/kim/Library/Caches/com.apple.helpd/Generated/com.example.SketchPad.help*2.1: "
            "help book cache of the app",
            "Users/kim/Library/Caches/com.apple.helpd/SDMHelpData/Other/English/"
            "HelpSDMIndexFile/SketchPad.help*2.1: help book cache of the app",
            "Users/kim/Library/Caches/com.apple.helpd/SDMHelpData/Other/German/"
            "HelpSDMIndexFile/com.example.SketchPad.help: help book cache of the app",
        }));
}

// Browsers' native-messaging manifests whose "path" lies inside the bundle, read with bounds.
TEST_F(ScanRulesTest, NativeMessagingManifests)
{
    const std::string app = apps + "/Sketch Pad.app";
    makeApp(app, "Sketch Pad", "com.example.SketchPad");
    const auto manifest = [](const std::string& path) {
        return "{\"name\": \"com.example.host\", \"path\": \"" + path + "\", \"type\": \"stdio\"}";
    };
    const std::string chrome = lib + "/Application Support/Google/Chrome/NativeMessagingHosts/";
    const std::string firefox = lib + "/Application Support/Mozilla/NativeMessagingHosts/";
    writeFile(chrome + "mine.json", manifest(app + "/Contents/MacOS/host"));
    writeFile(firefox + "mine.json", manifest(app + "/Contents/../Contents/MacOS/host"));
    writeFile(sys + "/Google/Chrome/NativeMessagingHosts/mine.json",
              manifest(app + "/Contents/MacOS/host"));
    writeFile(chrome + "other.json", manifest(apps + "/Other.app/Contents/MacOS/host"));
    writeFile(chrome + "relative.json", manifest("Sketch Pad.app/Contents/MacOS/host"));
    writeFile(chrome + "prefix.json", manifest(app + "x/Contents/MacOS/host"));
    // Hostile: no JSON, too deep, too large, a FIFO, not named .json.
    writeFile(chrome + "broken.json", "{\"path\": ");
    writeFile(chrome + "deep.json", std::string(100000, '[') + manifest(app + "/x"));
    writeFile(chrome + "huge.json", manifest(app + "/x") + std::string(100000, ' '));
    ASSERT_EQ(::mkfifo((chrome + "fifo.json").c_str(), 0600), 0);
    writeFile(chrome + "mine.txt", manifest(app + "/x"));
    EXPECT_EQ(found(app),
              (std::vector<std::string>{
                  "Applications/Sketch Pad.app: the dropped bundle",
                  "Users/kim/Library/Application Support/Google/Chrome/NativeMessagingHosts/"
                  "mine.json: browser native-messaging manifest for a program inside the bundle",
                  "Users/kim/Library/Application Support/Mozilla/NativeMessagingHosts/mine.json: "
                  "browser native-messaging manifest for a program inside the bundle",
                  "SystemLibrary/Google/Chrome/NativeMessagingHosts/mine.json: browser "
                  "native-messaging manifest for a program inside the bundle",
              }));
}

// Logs and crash reports named after the executables of the app and its embedded apps.
TEST_F(ScanRulesTest, ExecutableNamedLogs)
{
    const std::string app = apps + "/Sketch Pad.app";
    makeApp(app, "Sketch Pad", "com.example.SketchPad",
            stringMember("CFBundleExecutable", "Sketchy"));
    writeFile(app + "/Contents/Library/LoginItems/Sketch Pad Launcher.app/Contents/Info.plist",
              xmlPlist(stringMember("CFBundleIdentifier", "com.example.SketchPad.launcher") +
                       stringMember("CFBundleExecutable", "Sketch Pad Launcher")));
    for (const char* name : {"Sketchy.log", "sketchy_debug.log", "Sketchy.log.1",
                             "Sketch Pad Launcher.log", "Sketchy.log.old", "Sketchy2.log",
                             "DiagnosticReports/Sketchy_2024-01-02-030405_host.hang",
                             "DiagnosticReports/Sketchy_2024-01-02-030405_host.txt"}) {
        writeSized(lib + "/Logs/" + name, 1);
    }
    writeSized(sys + "/Logs/Sketchy.log", 1);
    EXPECT_EQ(found(app),
              (std::vector<std::string>{
                  "Applications/Sketch Pad.app: the dropped bundle",
                  "Users/kim/Library/Logs/DiagnosticReports/Sketchy_2024-01-02-030405_host.hang: "
                  "crash report of Sketchy",
                  "Users/kim/Library/Logs/Sketch Pad Launcher.log: log of executable Sketch Pad "
                  "Launcher",
                  "Users/kim/Library/Logs/Sketchy.log: log of executable Sketchy",
                  "Users/kim/Library/Logs/Sketchy.log.1: log of executable Sketchy",
                  "Users/kim/Library/Logs/sketchy_debug.log: log of executable Sketchy",
                  "SystemLibrary/Logs/Sketchy.log: log of executable Sketchy",
              }));
}

// File providers and CloudKit by the identifiers; iCloud Drive holds the user's documents.
TEST_F(ScanRulesTest, FileProvidersAndICloud)
{
    const std::string app = apps + "/Sketch Pad.app";
    makeApp(app, "Sketch Pad", "com.example.SketchPad");
    writeFile(app + "/Contents/PlugIns/Files.appex/Contents/Info.plist",
              xmlPlist(stringMember("CFBundleIdentifier", "com.example.SketchPad.files")));
    makeDirs(lib + "/Application Support/FileProvider/com.example.SketchPad.files");
    makeDirs(lib + "/Preferences/com.apple.FileProvider/com.example.SketchPad.files");
    makeDirs(lib + "/Caches/CloudKit/com.apple.bird/iCloud.com.example.SketchPad");
    makeDirs(lib + "/Mobile Documents/iCloud~com~example~SketchPad");
    makeDirs(lib + "/Mobile Documents/iCloud~com~example~Other");
    EXPECT_EQ(
        found(app),
        (std::vector<std::string>{
            "Applications/Sketch Pad.app: the dropped bundle",
            "Users/kim/Library/Preferences/com.apple.FileProvider/com.example.SketchPad.files: "
            "identifier of app extension Files.appex",
            "Users/kim/Library/Application Support/FileProvider/com.example.SketchPad.files: "
            "identifier of app extension Files.appex",
            "Users/kim/Library/Caches/CloudKit/com.apple.bird/iCloud.com.example.SketchPad: "
            "bundle identifier",
            "Users/kim/Library/Mobile Documents/iCloud~com~example~SketchPad: your "
            "documents in iCloud Drive; unticked",
        }));
}

// Plug-ins installed outside the app, known by the identifier in their own Info.plist.
TEST_F(ScanRulesTest, PlugInBundles)
{
    const std::string app = apps + "/Sketch Pad.app";
    makeApp(app, "Sketch Pad", "com.example.SketchPad");
    const auto plugIn = [](const std::string& bundle, const std::string& id) {
        writeFile(bundle + "/Contents/Info.plist",
                  xmlPlist(stringMember("CFBundleIdentifier", id)));
    };
    plugIn(lib + "/QuickLook/Pad.qlgenerator", "com.example.SketchPad.quicklook");
    plugIn(sys + "/Audio/Plug-Ins/Components/PadSynth.component", "com.example.SketchPad");
    plugIn(lib + "/Screen Savers/Other.saver", "com.example.Other");
    plugIn(lib + "/Spotlight/Prefix.mdimporter", "com.example.SketchPadX");
    // A link is not followed into a bundle elsewhere.
    plugIn(t / "Elsewhere.plugin", "com.example.SketchPad.linked");
    makeDirs(lib + "/Internet Plug-Ins");
    ASSERT_EQ(::symlink((t / "Elsewhere.plugin").c_str(),
                        (lib + "/Internet Plug-Ins/Link.plugin").c_str()),
              0);
    EXPECT_EQ(found(app),
              (std::vector<std::string>{
                  "Applications/Sketch Pad.app: the dropped bundle",
                  "Users/kim/Library/QuickLook/Pad.qlgenerator: plug-in whose Info.plist names "
                  "com.example.sketchpad.quicklook (bundle identifier)",
                  "SystemLibrary/Audio/Plug-Ins/Components/PadSynth.component: plug-in whose "
                  "Info.plist names com.example.sketchpad (bundle identifier)",
              }));
}

// A bundle identifier without a dot names the app's own defaults, saved state and caches,
// exactly: ticked unless another installed app has it too. (A word many apps use claims
// nothing: HostileScanTest.SharedFoldersAndGenericNames.)
TEST_F(ScanRulesTest, DotlessIdentifiers)
{
    struct Case {
        std::string id;
        std::string otherName, otherId;  // another installed app, if any
        std::string why;                 // of the defaults; "" when none is found
    };
    const std::string other = apps + "/Other.app";
    const Case cases[] = {
        {"texstudio", "", "", "bundle identifier"},
        {"SwitchHosts", "", "", "bundle identifier"},
        {"texstudio", "TeXstudio", "texstudio",
         "bundle identifier, also used by the copy at " + other + "; unticked"},
        {"texstudio", "texstudio", "org.other.Thing",
         "bundle identifier, shared with " + other + "; unticked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id + " " + c.otherId);
        std::filesystem::remove_all(t / "Users");
        std::filesystem::remove_all(apps);
        const std::string app = apps + "/Tool.app";
        makeApp(app, "Tool", c.id);
        if (!c.otherId.empty()) {
            makeApp(other, c.otherName, c.otherId);
        }
        writeSized(lib + "/Preferences/" + c.id + ".plist", 1);
        writeSized(lib + "/Saved Application State/" + c.id + ".savedState/data.data", 1);
        writeSized(lib + "/Preferences/" + c.id + "-other.plist", 1);
        const auto got = found(app);
        const std::string prefs = "Users/kim/Library/Preferences/" + c.id + ".plist: " + c.why;
        EXPECT_NE(std::find(got.begin(), got.end(), prefs), got.end())
            << ::testing::PrintToString(got);
        EXPECT_NE(std::find(got.begin(), got.end(),
                            "Users/kim/Library/Saved Application State/" + c.id +
                                ".savedState: " + c.why),
                  got.end());
        for (const std::string& g : got) {
            EXPECT_EQ(g.find("-other"), std::string::npos) << g;
        }
    }
}

// Crash reports and help books are never taken by a name another installed app, the system
// (its own apps count as installed) or a runtime many apps run under has.
TEST_F(ScanRulesTest, ReportsAndHelpBooksNeverByAnothersName)
{
    const std::string root = t / "root";
    makeApp(root + "/System/Library/CoreServices/Tickets.app", "Tickets", "com.apple.Tickets",
            stringMember("CFBundleExecutable", "Tickets"));
    makeApp(apps + "/Ink.app", "Ink", "com.other.Ink",
            stringMember("CFBundleHelpBookName", "Ink Help"));
    struct Case {
        std::string exe;
        std::string book;
        bool report, bookListed;  // the crash report and the help book are taken
    };
    const Case cases[] = {
        {"Sketchy", "Sketchy Help", true, true},
        {"node", "", false, false},
        {"java", "", false, false},
        {"Finder", "", false, false},
        {"Tickets", "", false, false},  // a system app's, found under the system root
        {"Sketchy", "Ink Help", true, false},
    };
    const std::string helpd = lib + "/Caches/com.apple.helpd/Generated/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exe + " " + c.book);
        std::filesystem::remove_all(lib);
        const std::string app = t / "Downloads/Tool.app";
        makeApp(app, "Tool", "com.example.Tool",
                stringMember("CFBundleExecutable", c.exe) +
                    stringMember("CFBundleHelpBookName", c.book));
        const std::string report =
            lib + "/Logs/DiagnosticReports/" + c.exe + "-2024-05-01-101010.ips";
        writeSized(report, 1);
        const std::string sentry = lib + "/Caches/SentryCrash/" + c.exe;
        makeDirs(sentry);
        if (!c.book.empty()) {
            makeDirs(helpd + c.book + "*1.0");
        }
        ScanRoots r = roots({apps});
        r.systemRoot = root;
        Scanner scanner(r, testing::kAll);
        const auto hits = scanner.scan(app);
        ASSERT_TRUE(hits.has_value());
        const auto has = [&](const std::string& path) {
            return std::any_of(hits->begin(), hits->end(),
                               [&](const Hit& h) { return h.Path == path && h.Selected; });
        };
        EXPECT_EQ(has(report), c.report);
        EXPECT_EQ(has(sentry), c.report);
        if (!c.book.empty()) {
            EXPECT_EQ(has(helpd + c.book + "*1.0"), c.bookListed);
        }
    }
}

// A launchd job whose program lies in a folder listed for the app is the app's, ticked as that
// folder is; a program anywhere else says nothing.
TEST_F(ScanRulesTest, LaunchdJobsRunningFromListedFolders)
{
    const std::string figma = apps + "/Figma.app";
    makeApp(figma, "Figma", "com.figma.Desktop");
    makeApp(apps + "/Other.app", "Other", "com.other.Other");
    const std::string agent =
        lib + "/Application Support/Figma/FigmaAgent.app/Contents/MacOS/agent";
    writeSized(agent, 1);
    const auto job = [&](const std::string& file, const std::string& program) {
        writeFile(lib + "/LaunchAgents/" + file,
                  xmlPlist(stringMember("Label", "x." + file) + stringMember("Program", program)));
    };
    job("com.figma.agent.plist", agent);
    // Not there any more (an updater removed with its folder's contents) still names the folder.
    job("com.figma.updater.plist", lib + "/Application Support/Figma/Updater/updater");
    job("com.other.agent.plist", lib + "/Application Support/Other/agent");
    job("near.plist", lib + "/Application Support/FigmaX/agent");
    EXPECT_EQ(found(figma),
              (std::vector<std::string>{
                  "Applications/Figma.app: the dropped bundle",
                  "Users/kim/Library/Application Support/Figma: name",
                  "Users/kim/Library/LaunchAgents/com.figma.agent.plist: launchd job runs a "
                  "program inside " +
                      lib + "/Application Support/Figma",
                  "Users/kim/Library/LaunchAgents/com.figma.updater.plist: launchd job runs a "
                  "program inside " +
                      lib + "/Application Support/Figma",
              }));
}

// What an updater or an IDE files under the app's identifier in forms of its own: Squirrel's
// ShipIt defaults per host, JetBrains' defaults per install.
TEST_F(ScanRulesTest, UpdaterAndIdeDefaults)
{
    const std::string host = "01234567-89AB-CDEF-0123-456789ABCDEF";
    const std::string byHost = lib + "/Preferences/ByHost/";
    const std::string slack = apps + "/Slack.app";
    makeApp(slack, "Slack", "com.tinyspeck.slackmacgap");
    writeSized(byHost + "com.tinyspeck.slackmacgap.ShipIt." + host + ".plist", 1);
    writeSized(byHost + "com.tinyspeck.slackmacgap.Other." + host + ".plist", 1);
    writeSized(byHost + "com.tinyspeck.slackmacgap.ShipIt.nohost.plist", 1);
    EXPECT_EQ(found(slack), (std::vector<std::string>{
                                "Applications/Slack.app: the dropped bundle",
                                "Users/kim/Library/Preferences/ByHost/com.tinyspeck.slackmacgap."
                                "ShipIt." +
                                    host +
                                    ".plist: updater or helper named after the "
                                    "bundle identifier",
                            }));

    const std::string pycharm = apps + "/PyCharm.app";
    const std::string idea = apps + "/IntelliJ IDEA CE.app";
    makeApp(pycharm, "PyCharm", "com.jetbrains.pycharm");
    makeApp(idea, "IntelliJ IDEA CE", "com.jetbrains.intellij.ce");
    const std::string prefs = lib + "/Preferences/";
    for (const char* name :
         {"jetbrains.pycharm.3f2a1b0c.plist", "jetbrains.pycharm.ce.3f2a1b0c.plist",
          "jetbrains.pycharm.notahash.plist", "jetbrains.idea.ce.77aa00ff.plist"}) {
        writeSized(prefs + name, 1);
    }
    EXPECT_EQ(found(pycharm),
              (std::vector<std::string>{
                  "Applications/PyCharm.app: the dropped bundle",
                  "Users/kim/Library/Preferences/jetbrains.pycharm.3f2a1b0c.plist: defaults "
                  "JetBrains keeps for the product pycharm",
              }));
    EXPECT_EQ(found(idea),
              (std::vector<std::string>{
                  "Applications/IntelliJ IDEA CE.app: the dropped bundle",
                  "Users/kim/Library/Preferences/jetbrains.idea.ce.77aa00ff.plist: defaults "
                  "JetBrains keeps for the product idea.ce",
              }));
}

// Siblings the bundle itself holds (an engine, a menu helper, an installer) name their data by
// their own identifiers: the vendor's are the app's, another vendor's start unticked.
TEST_F(ScanRulesTest, SiblingsTheBundleHolds)
{
    const std::string km = apps + "/Keyboard Maestro.app";
    makeApp(km, "Keyboard Maestro", "com.stairways.keyboardmaestro.editor");
    makeApp(km + "/Contents/Resources/Keyboard Maestro Engine.app", "Keyboard Maestro Engine",
            "com.stairways.keyboardmaestro.engine");
    makeApp(km + "/Contents/Helpers/Menu.app", "Keyboard Maestro Menu",
            "com.stairways.keyboardmaestro.menu");
    makeApp(km + "/Contents/SharedSupport/Updater.app", "Updater", "org.other.updater");
    // Plain executables beside the main one, by the identifiers they are signed under.
    const auto executable = [&](const std::string& name, const std::string& identifier) {
        test::SignatureSpec sig;
        sig.identifier = identifier;
        sig.team.clear();
        sig.entitlements.reset();
        writeFile(km + "/Contents/MacOS/" + name,
                  test::thinMachO(test::ThinSpec{.signature = sig}).bytes());
    };
    executable("Keyboard Maestro Agent", "com.stairways.keyboardmaestro.agent");
    executable("Autoupdate", "org.sparkle-project.Autoupdate");
    executable("kmtool", "kmtool");
    for (const char* id : {"com.stairways.keyboardmaestro.engine",
                           "com.stairways.keyboardmaestro.menu", "org.other.updater",
                           "com.stairways.keyboardmaestro.agent", "org.sparkle-project.Autoupdate",
                           "kmtool"}) {
        writeSized(lib + "/Preferences/" + std::string(id) + ".plist", 1);
    }
    EXPECT_EQ(found(km),
              (std::vector<std::string>{
                  "Applications/Keyboard Maestro.app: the dropped bundle",
                  "Users/kim/Library/Preferences/com.stairways.keyboardmaestro.agent.plist: "
                  "identifier of executable Keyboard Maestro Agent in the bundle",
                  "Users/kim/Library/Preferences/com.stairways.keyboardmaestro.engine.plist: "
                  "identifier of helper app Keyboard Maestro Engine.app",
                  "Users/kim/Library/Preferences/com.stairways.keyboardmaestro.menu.plist: "
                  "identifier of helper app Menu.app",
                  "Users/kim/Library/Preferences/org.other.updater.plist: identifier of helper "
                  "app Updater.app, another vendor's; unticked",
                  "Users/kim/Library/Preferences/org.sparkle-project.Autoupdate.plist: "
                  "identifier of executable Autoupdate in the bundle, another vendor's; "
                  "unticked",
              }));
}

}  // namespace
}  // namespace velkin
