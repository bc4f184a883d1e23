// Every rule family under the same conditions: each find's fate is the one judge's answer for
// what the family claims (an entry's name, a file named by the app's name, a program inside the
// bundle), never a family's own.

#include <gtest/gtest.h>

#include <map>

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

class RuleFamiliesTest : public testing::ScanFixture {
protected:
    const std::string pad = apps + "/Sketch Pad.app";

    // One find of every family for the bundle at `pad`.
    void makeFinds()
    {
        test::ThinSpec exe;
        exe.signature = test::SignatureSpec{};
        exe.signature->team = "ABCDE12345";
        exe.signature->entitlements =
            test::entitlementsXml({"group.com.example.sketch"}, "ABCDE12345");
        makeApp(pad, "Sketch Pad", "com.example.SketchPad",
                stringMember("CFBundleExecutable", "SketchPad") +
                    stringMember("CFBundleHelpBookName", "com.example.SketchPad.help") +
                    "<key>SMPrivilegedExecutables</key><dict><key>com.example.SketchPad.helper"
                    "</key><string>anchor apple</string></dict>\n");
        writeFile(pad + "/Contents/MacOS/SketchPad", test::thinMachO(exe).bytes());

        makeDirs(lib + "/Application Support/Sketch Pad");
        writeSized(lib + "/Preferences/com.example.SketchPad.plist", 1);
        writeSized(lib +
                       "/Preferences/ByHost/com.example.SketchPad."
                       "01234567-89AB-CDEF-0123-456789ABCDEF.plist",
                   1);
        makeDirs(lib + "/Group Containers/group.com.example.sketch");
        writeSized(sys + "/PrivilegedHelperTools/com.example.SketchPad.helper", 1);
        writeFile(lib + "/LaunchAgents/pad.plist",
                  xmlPlist(stringMember("Program", pad + "/Contents/MacOS/SketchPad")));
        writeSized(lib + "/Logs/DiagnosticReports/SketchPad-2024-05-01-101010.ips", 1);
        writeSized(lib + "/Logs/SketchPad.log", 1);
        // With another product beside it, the vendor's folder is never the app's whole.
        writeSized(lib + "/Caches/Example/SketchPad/cache.db", 1);
        writeSized(lib + "/Caches/Example/Ink/cache.db", 1);
        makeDirs(lib + "/Application Support/SketchPad2024.1");
        makeDirs(lib + "/Caches/com.apple.helpd/Generated/com.example.SketchPad.help*2.1");
        writeFile(lib + "/Application Support/Google/Chrome/NativeMessagingHosts/pad.json",
                  "{\"path\": \"" + pad + "/Contents/MacOS/SketchPad\"}");
        makeDirs(lib + "/Application Support/FileProvider/com.example.SketchPad");
        writeFile(lib + "/QuickLook/Pad.qlgenerator/Contents/Info.plist",
                  xmlPlist(stringMember("CFBundleIdentifier", "com.example.SketchPad.ql")));
    }
};

// What became of one family's find: "ticked", "absent", or the reason it starts unticked.
std::string fate(const std::vector<Hit>& hits, const std::string& path)
{
    for (const Hit& h : hits) {
        if (h.Path == path) {
            if (h.Selected) {
                return "ticked";
            }
            const size_t comma = h.Reason.find(", ");
            return h.Reason.substr(comma == std::string::npos ? 0 : comma + 2);
        }
    }
    return "absent";
}

TEST_F(RuleFamiliesTest, EveryFamilyIsJudgedAlike)
{
    makeFinds();
    const std::string U = "Users/kim/Library/";
    const std::string gap = "not every installed app could be looked at; unticked";
    const std::string copy = "also used by the copy at " + apps + "/Old/Sketch Pad.app; unticked";
    const std::string twin = "shared with " + apps + "/Impostor.app; unticked";
    struct Family {
        const char* name;
        std::string path;  // relative to the temporary folder
        // Under: a whole index; one cut short; a copy of the app installed; a rival of the same
        // vendor; an installed app that takes the app's name.
        std::string whole, incomplete, copied, rival, hostile;
    };
    const Family families[] = {
        {"by name", U + "Application Support/Sketch Pad", "ticked", gap, copy, "ticked", twin},
        {"identifier places", U + "Preferences/com.example.SketchPad.plist", "ticked", gap, copy,
         "ticked", "ticked"},
        {"ByHost",
         U + "Preferences/ByHost/com.example.SketchPad.01234567-89AB-CDEF-0123-456789ABCDEF.plist",
         "ticked", gap, copy, "ticked", "ticked"},
        {"groups", U + "Group Containers/group.com.example.sketch", "ticked", gap, copy, "ticked",
         "ticked"},
        {"helpers", "SystemLibrary/PrivilegedHelperTools/com.example.SketchPad.helper", "ticked",
         gap, copy, "ticked", "ticked"},
        // By the program it runs, which only this bundle holds.
        {"launchd jobs", U + "LaunchAgents/pad.plist", "ticked", "ticked", "ticked", "ticked",
         "ticked"},
        // Never by a name another installed app has.
        {"crash reports", U + "Logs/DiagnosticReports/SketchPad-2024-05-01-101010.ips", "ticked",
         gap, copy, "ticked", "absent"},
        {"executable logs", U + "Logs/SketchPad.log", "ticked", gap, copy, "ticked", twin},
        // A product folder another app is named for is that app's.
        {"vendor folders", U + "Caches/Example/SketchPad", "ticked", gap, copy, "ticked", "absent"},
        {"product folders", U + "Application Support/SketchPad2024.1", "ticked", gap, copy,
         "ticked", twin},
        {"help books", U + "Caches/com.apple.helpd/Generated/com.example.SketchPad.help*2.1",
         "ticked", gap, copy, "ticked", "ticked"},
        {"native messaging", U + "Application Support/Google/Chrome/NativeMessagingHosts/pad.json",
         "ticked", "ticked", "ticked", "ticked", "ticked"},
        {"file providers", U + "Application Support/FileProvider/com.example.SketchPad", "ticked",
         gap, copy, "ticked", "ticked"},
        {"plug-ins", U + "QuickLook/Pad.qlgenerator", "ticked", gap, copy, "ticked", "ticked"},
    };

    struct Condition {
        const char* name;
        std::string Family::*expected;
        std::function<void()> setUp;
        IndexBounds bounds;
    };
    const Condition conditions[] = {
        {"whole", &Family::whole, [] {}, {}},
        {"incomplete",
         &Family::incomplete,
         [&] { makeApp(apps + "/Other.app", "Other", "com.other.Other"); },
         {.apps = 1}},
        {"copied",
         &Family::copied,
         [&] { makeApp(apps + "/Old/Sketch Pad.app", "Sketch Pad", "com.example.SketchPad"); },
         {}},
        {"rival",
         &Family::rival,
         [&] { makeApp(apps + "/Ink.app", "Ink", "com.example.Ink"); },
         {}},
        {"hostile",
         &Family::hostile,
         [&] {
             makeApp(apps + "/Impostor.app", "Sketch Pad", "com.evil.SketchPad",
                     stringMember("CFBundleExecutable", "SketchPad"));
         },
         {}},
    };
    for (const Condition& c : conditions) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(apps + "/Other.app");
        std::filesystem::remove_all(apps + "/Old");
        std::filesystem::remove_all(apps + "/Ink.app");
        std::filesystem::remove_all(apps + "/Impostor.app");
        c.setUp();
        ScanRoots r = roots({apps});
        r.indexBounds = c.bounds;
        Scanner scanner(r, testing::kAll);
        const auto hits = scanner.scan(pad);
        ASSERT_TRUE(hits.has_value());
        for (const Family& f : families) {
            EXPECT_EQ(fate(*hits, t / f.path), f.*c.expected) << f.name << " " << c.name;
        }
    }
}

}  // namespace
}  // namespace velkin
