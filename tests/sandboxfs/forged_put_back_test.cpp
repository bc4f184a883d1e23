// Anyone who can put a file into the Trash can write a breadcrumb on it. With the journal lost,
// velkin-restore puts back what the breadcrumbs say only where the mover itself takes items from,
// and into folders that are the user's own; and it never lets a name steer the terminal.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/trash/breadcrumb.h"
#include "core/trash/put_back_policy.h"
#include "support.h"

namespace velkin {
namespace {

using namespace testsupport;
using ::testing::HasSubstr;

// A run name as a forger would write it: a title escape, a bell and a line break.
const std::string kForgedRun = "2026-01-01T00-00-00Z-\x1b]0;owned\x07\nfake";

// Gives the tests a temporary home and a way to plant Trash items whose breadcrumbs claim a chosen
// origin. Planted items share kForgedRun, so they appear as one run.
class ForgedBreadcrumbTest : public ::testing::Test {
protected:
    Sandbox box;
    std::string lib = box.home() + "/Library";

    // A file dropped into ~/.Trash with a hand-written breadcrumb.
    std::string plant(const std::string& name, const std::string& original)
    {
        makeDirs(box.trash());
        const std::string p = box.trash() + "/" + name;
        writeFile(p, "planted " + name);
        // The breadcrumb goes on after the file is written, because it is attached to an existing
        // item. A failure is reported but does not stop the test, as the function has to return a
        // path.
        EXPECT_TRUE(leaveBreadcrumb(sysfs::At{AT_FDCWD, p, p}, Breadcrumb{original, kForgedRun}));
        return p;
    }
};

TEST_F(ForgedBreadcrumbTest, PutsNothingWhereTheMoverTakesNothingFrom)
{
    const std::string elsewhere = box.root / "elsewhere";
    makeDirs(elsewhere);
    makeDirs(lib + "/Theirs");
    // Giving a folder to another uid normally needs root; without it the test stops here.
    ASSERT_EQ(::chown((lib + "/Theirs").c_str(), 12345, 12345), 0);
    makeDirs(lib + "/LaunchAgents");
    makeDirs(lib + "/Containers/launchAGENTS");
    makeDirs(lib + "/Caches");
    ASSERT_EQ(::symlink(elsewhere.c_str(), (lib + "/Linked").c_str()), 0);
    makeDirs(lib + "/Open");
    ASSERT_EQ(::chmod((lib + "/Open").c_str(), 0775), 0);

    // `original` is the place the breadcrumb claims, and `why` is a piece of the message expected
    // for it.
    struct Case {
        const char* name;
        std::string original;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"outside the home", elsewhere + "/planted", "not a place Velkin moves items from"},
        {"another user's folder", lib + "/Theirs/planted", "its folder belongs to someone else"},
        {"LaunchAgents", lib + "/LaunchAgents/com.example.agent.plist",
         "what is there starts programs"},
        {"LaunchAgents in another case", lib + "/Containers/launchAGENTS/x.plist",
         "what is there starts programs"},
        {"a linked parent", lib + "/Linked/planted", "is a symbolic link"},
        {"a folder others may write into", lib + "/Open/planted",
         "others may write into its folder"},
        {"a folder that is not there", lib + "/Made/planted",
         "the folder " + lib + "/Made no longer exists"},
    };
    std::vector<std::string> planted;
    // The index keeps the names apart in the Trash and lets the later check rebuild the content:
    // case 0 becomes "0-planted" and holds "planted 0-planted".
    for (size_t i = 0; i < cases.size(); ++i) {
        planted.push_back(plant(std::to_string(i) + "-planted", cases[i].original));
    }
    // The one origin that has to be accepted. Without it, a put back that refused everything would
    // meet the other expectations too.
    const std::string fine = lib + "/Caches/com.example.App.db";
    const std::string fineInTrash = plant("9-fine", fine);

    const ToolRun list = runRestore({"--breadcrumbs", "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out.find('\x1b'), std::string::npos) << "a run name cannot steer the terminal";
    EXPECT_EQ(list.out.find('\x07'), std::string::npos);
    EXPECT_THAT(list.out, HasSubstr("$'2026-01-01T00-00-00Z-\\x1b]0;owned\\x07\\nfake'"));
    // The run name contains a line break, so printing it raw would give a third line.
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 2) << list.out;
    const ToolRun json = runRestore({"--json", "--breadcrumbs", "list"});
    EXPECT_EQ(json.out.find('\x1b'), std::string::npos);
    ASSERT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1) << json.out;
    // Parsing gives the name back exactly, control characters included; only its printed form is
    // escaped.
    EXPECT_EQ(nlohmann::json::parse(json.out)["run"], kForgedRun);

    const ToolRun back = runRestore({"--breadcrumbs", "put-back", "1"});
    // One item goes back and seven stay, and a partial result still exits with 1.
    EXPECT_EQ(back.status, 1) << back.out << back.err;
    EXPECT_EQ(back.out.find('\x1b'), std::string::npos) << back.out;
    EXPECT_EQ(back.err.find('\x1b'), std::string::npos) << back.err;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(readFile(planted[i]), "planted " + std::to_string(i) + "-planted");
        EXPECT_FALSE(exists(cases[i].original));
        EXPECT_THAT(back.out, HasSubstr(cases[i].why));
    }
    // Covers two cases at once: the path outside the home and the one through Linked, which points
    // here.
    EXPECT_TRUE(listDir(elsewhere).empty());
    // A missing parent folder is reported, not created.
    EXPECT_FALSE(exists(lib + "/Made"));
    EXPECT_EQ(readFile(fine), "planted 9-fine");
    EXPECT_FALSE(exists(fineInTrash));
    EXPECT_THAT(back.out, HasSubstr(" 7 items stayed in the Trash.\n"));
}

// The places a breadcrumb may name, as the scan's roots are set in the window: the home's
// Library and Applications folders and the system's.
TEST(BreadcrumbPlaceTest, OnlyBelowTheScansRootsAndNeverWhereProgramsStart)
{
    // The home is given alone; its own Library and Applications folders are accepted without being
    // listed.
    const ScanPlaces places{"/Users/ann", {"/Library"}, {"/Applications"}};
    struct Case {
        const char* dest;
        bool allowed;
    };
    // Places are matched by whole path components: "/Users/ann/LibraryX" and "/Library2" begin
    // with the text of a root but are not below it. A root itself is refused as well. Names tied
    // to starting programs are refused at any depth and in any letter case, as the last entry
    // shows, and one preferences file is refused although its folder is allowed.
    const Case cases[] = {
        {"/Users/ann/Library/Preferences/com.example.App.plist", true},
        {"/Users/ann/Applications/Example.app", true},
        {"/Library/Application Support/Example", true},
        {"/Applications/Example.app", true},
        {"/Users/ann/Documents/planted", false},
        {"/Users/ann/Library", false},
        {"/Users/ann/LibraryX/planted", false},
        {"/Library2/planted", false},
        {"/usr/local/bin/planted", false},
        {"/Users/ann/Library/LaunchAgents/com.example.agent.plist", false},
        {"/Library/LaunchDaemons/com.example.daemon.plist", false},
        {"/Library/StartupItems/Example", false},
        {"/Library/PrivilegedHelperTools/com.example.helper", false},
        {"/Applications/Example.app/Contents/Library/LoginItems/Helper.app", false},
        {"/Users/ann/Library/Preferences/com.apple.loginitems.plist", false},
        {"/Users/ann/Library/launchagents", false},
    };
    for (const Case& c : cases) {
        // The result converts to true when there is an objection, hence the negation.
        EXPECT_EQ(!breadcrumbPlaceAllowed(c.dest, places), c.allowed) << c.dest;
    }
}

}  // namespace
}  // namespace velkin
