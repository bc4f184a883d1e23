#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "common/run_tool.h"
#include "scan_test_util.h"

namespace velkin {
namespace {

using ScanRun = testutil::ToolRun;

// Runs velkin-scan on the test's own home, machine Library (<tmp>/SystemLibrary), installed
// apps (<tmp>/Applications) and receipts (under <tmp>), never the real ones.
ScanRun runScan(const std::string& home, const std::vector<std::string>& args,
                const std::string& tmp)
{
    std::vector<std::string> all = {"--root",         tmp,
                                    "--home",         home,
                                    "--library",      tmp + "/SystemLibrary",
                                    "--applications", tmp + "/Applications"};
    all.insert(all.end(), args.begin(), args.end());
    return testutil::runTool(VELKIN_SCAN_BIN, all);
}

class CliTest : public ::testing::Test {
protected:
    testing::TempDir t;
    std::string home = t / "home";
    std::string lib = home + "/Library";
    std::string pad = t / "Sketch Pad.app";
    std::string odd = t / "Odd.app";

    void SetUp() override
    {
        testing::makeDirs(t / "SystemLibrary");
        testing::makeApp(pad, "Sketch Pad", "com.example.SketchPad");
        testing::writeSized(lib + "/Preferences/com.example.SketchPad.plist", 2048);
        testing::writeSized(lib + "/Caches/com.example.SketchPad/a", 10);
        testing::makeApp(odd, "Odd", "");
        testing::writeSized(lib + "/Preferences/Odd.settings\xff", 1);  // a name that is no UTF-8
    }
};

TEST_F(CliTest, JsonLinesInArgumentOrderAndFailuresOnStderr)
{
    const std::string missing = t / "Missing.app";
    testing::makeDirs(lib + "/Caches/com.example.SketchPad.Backup");
    const ScanRun run = runScan(home, {"--json", odd, missing, pad}, t.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "velkin-scan: " + missing + ": stat " + missing + ": no such file or directory\n");

    std::vector<nlohmann::json> lines;
    size_t start = 0;
    for (size_t nl; (nl = run.out.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(nlohmann::json::parse(run.out.substr(start, nl - start)));
    }
    ASSERT_EQ(lines.size(), 6u) << run.out;
    EXPECT_EQ(lines[0]["app"], odd);
    EXPECT_EQ(lines[0]["kind"], "App");
    EXPECT_EQ(lines[1]["path"],
              lib + "/Preferences/Odd.settings\xef\xbf\xbd");  // U+FFFD for the bad byte
    EXPECT_EQ(lines[1]["scope"], "User");
    EXPECT_EQ(lines[2]["app"], pad);
    EXPECT_EQ(lines[3]["path"], lib + "/Preferences/com.example.SketchPad.plist");
    EXPECT_EQ(lines[3]["kind"], "Prefs");
    EXPECT_EQ(lines[3]["size"], 2048);
    EXPECT_EQ(lines[3]["size_text"], "2.0 KB");
    EXPECT_EQ(lines[3]["reason"], "bundle identifier");
    EXPECT_EQ(lines[3]["selected"], true);
    EXPECT_EQ(lines[4]["kind"], "Cache");
    EXPECT_EQ(lines[4]["size"], 10);
    EXPECT_EQ(lines[5]["path"], lib + "/Caches/com.example.SketchPad.Backup");
    EXPECT_EQ(lines[5]["reason"], "extends the identifier; unticked");
    EXPECT_EQ(lines[5]["selected"], false);
}

TEST_F(CliTest, TableAndHelp)
{
    const ScanRun run = runScan(home, {pad}, t.path());
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = run.out.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(run.out.substr(start, nl - start));
    }
    ASSERT_EQ(lines.size(), 4u) << run.out;
    EXPECT_THAT(lines[0], ::testing::StartsWith("[x] App "));
    EXPECT_THAT(lines[1], ::testing::StartsWith("[x] Prefs (User)  2.0 KB  " + lib));
    EXPECT_THAT(lines[2], ::testing::StartsWith("[x] Cache (User)    10 B  " + lib));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i].find(t.path()), lines[1].find(t.path())) << lines[i];  // aligned
    }
    // Everything is ticked: both totals are the same.
    const std::string total = lines[3].substr(0, lines[3].find(';'));
    EXPECT_THAT(total, ::testing::StartsWith("3 items, "));
    EXPECT_EQ(lines[3], total + "; 3 ticked, " + total.substr(9));

    const ScanRun help = runScan(home, {"--help"}, t.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, ::testing::HasSubstr("nothing is moved"));
    EXPECT_EQ(runScan(home, {}, t.path()).status, 2);
}

// A folder of apps that cannot be listed is said once on standard error, whatever the number of
// bundles; what another app might own is listed unticked.
TEST_F(CliTest, IncompleteIndexIsSaidOnStderr)
{
    const std::string loop = t / "Loop";
    ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
    for (const bool json : {false, true}) {
        std::vector<std::string> args = {"--applications", loop, pad, odd};
        if (json) {
            args.insert(args.begin(), "--json");
        }
        const ScanRun run = runScan(home, args, t.path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "velkin-scan: Not every installed app could be looked at (list " + loop +
                               ": too many levels of symbolic links), so finds that another app "
                               "might own start unticked.\n");
        EXPECT_THAT(run.out,
                    ::testing::HasSubstr(json ? "not every installed app could be looked at"
                                              : "[ ] Prefs (User)"));
    }
}

// A name may hold anything but "/" and NUL: in the table it must neither forge rows nor reach
// the terminal as escape sequences.
TEST_F(CliTest, TableQuotesWhatATerminalWouldNotShowAsItIs)
{
    testing::writeSized(lib + "/Preferences/com.example.SketchPad.\n3 items, 0 B", 1);
    testing::writeSized(lib + "/Preferences/com.example.SketchPad.\x1b]0;owned\x07\xe2\x80\xae", 1);
    testing::writeSized(t / "SystemLibrary/Preferences/com.example.SketchPad.plist", 3);
    const ScanRun run = runScan(home, {pad}, t.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    EXPECT_THAT(run.out, ::testing::HasSubstr(
                             "$'" + lib + "/Preferences/com.example.SketchPad.\\n3 items, 0 B'\n"));
    EXPECT_THAT(run.out, ::testing::HasSubstr("$'" + lib +
                                              "/Preferences/com.example.SketchPad.\\x1b]0;owned"
                                              "\\x07\\u202e'\n"));
    EXPECT_THAT(run.out, ::testing::HasSubstr("Prefs (System)     3 B  " + t.path() +
                                              "/SystemLibrary/Preferences/"));
    // The two names that extend the identifier start unticked and are left out of the total.
    EXPECT_THAT(run.out, ::testing::HasSubstr("\n[ ] Prefs (User)       1 B  $'"));
    EXPECT_THAT(run.out, ::testing::EndsWith("\n6 items, 2.3 KB; 4 ticked, 2.3 KB\n"));

    const ScanRun missing = runScan(home, {"--library"}, t.path());
    EXPECT_EQ(missing.status, 2);
}

// A root, home or Library that is not there would list nothing, as if the app had left nothing.
TEST_F(CliTest, RootsThatAreNotThereAreErrors)
{
    for (const char* option : {"--root", "--home", "--library"}) {
        const ScanRun run = testutil::runTool(VELKIN_SCAN_BIN, {option, t / "nowhere", pad});
        EXPECT_EQ(run.status, 2) << option;
        EXPECT_EQ(run.out, "") << option;
        EXPECT_THAT(run.err, ::testing::HasSubstr(t / "nowhere")) << option;
    }
    const ScanRun file =
        testutil::runTool(VELKIN_SCAN_BIN, {"--home", pad + "/Contents/Info.plist", pad});
    EXPECT_EQ(file.status, 2);
    EXPECT_THAT(file.err, ::testing::HasSubstr("not a folder"));
}

}  // namespace
}  // namespace velkin
