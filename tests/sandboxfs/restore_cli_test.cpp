// velkin-restore, run as a user would, on the test's own home and configuration folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "core/trash/journal_file.h"
#include "core/trash/trash.h"
#include "support.h"
#include "common/move_paths.h"

namespace velkin {
namespace {

using namespace testsupport;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(text.substr(start, nl - start));
    }
    return lines;
}

class RestoreCliTest : public ::testing::Test {
protected:
    Sandbox box;
    JournalFile journal{box.configDir() + "/velkin/moves.jsonl"};
    std::string lib = box.home() + "/Library";

    std::string item(const std::string& rel, const std::string& content = "x")
    {
        const std::string p = lib + "/" + rel;
        makeDirs(p.substr(0, p.rfind('/')));
        writeFile(p, content);
        return p;
    }

    // Moves the paths in one run; returns where they are in the Trash.
    std::vector<std::string> moveRun(const std::vector<std::string>& paths)
    {
        std::vector<std::string> trashPaths;
        for (const JournalRecord& r : moveRecorded(paths, journal)) {
            trashPaths.push_back(r.item.trashPath);
        }
        return trashPaths;
    }
};

TEST_F(RestoreCliTest, ListsRunsAndPutsBackARun)
{
    const std::string a = item("Preferences/com.example.App.plist", "a");
    const std::string b = item("Caches/com.example.App/cache.db", "b");
    const std::string odd = item("Logs/odd \x1b]0;owned\x07\n.log", "odd");
    const auto firstRun = moveRun({a, b, odd});
    const std::string later = item("Preferences/later.plist");
    moveRun({later});

    const ToolRun runs = runRestore({});
    EXPECT_EQ(runs.status, 0) << runs.err;
    const auto rows = linesOf(runs.out);
    ASSERT_EQ(rows.size(), 3u) << runs.out;
    EXPECT_THAT(rows[0], StartsWith("#  Date "));
    EXPECT_THAT(rows[1], StartsWith("1  "));
    EXPECT_THAT(rows[1], HasSubstr("      1         1   1 B  "));
    EXPECT_THAT(rows[2], HasSubstr("      3         3   5 B  "));

    const ToolRun items = runRestore({"list", "2"});
    EXPECT_EQ(items.status, 0) << items.err;
    EXPECT_EQ(items.out.find('\x1b'), std::string::npos) << "names cannot steer the terminal";
    EXPECT_THAT(items.out, HasSubstr("1  in Trash  Support (User)  1 B  " + a + "\n"));
    EXPECT_THAT(items.out, HasSubstr("3  in Trash  Support (User)  3 B  $'" + lib +
                                     "/Logs/odd \\x1b]0;owned\\x07\\n.log'\n"));

    // Something new took the first item's place: a dry run says so and changes nothing.
    writeFile(a, "new");
    const ToolRun dry = runRestore({"--dry-run", "put-back", "2"});
    EXPECT_EQ(dry.status, 1);
    EXPECT_EQ(dry.out, "taken           " + a + ": something else is there now\n" +
                           "would put back  " + b + "\n" + "would put back  $'" + lib +
                           "/Logs/odd \\x1b]0;owned\\x07\\n.log'\n" +
                           "Would put back 2 items (4 B). 1 item would stay in the Trash.\n");
    EXPECT_FALSE(exists(b));

    const ToolRun real = runRestore({"put-back", "2"});
    EXPECT_EQ(real.status, 1);
    EXPECT_THAT(real.out, HasSubstr("Put back 2 items (4 B). 1 item stayed in the Trash.\n"));
    EXPECT_EQ(readFile(b), "b");
    EXPECT_EQ(readFile(odd), "odd");
    EXPECT_EQ(readFile(a), "new");
    EXPECT_EQ(readFile(firstRun[0]), "a");

    // Once its place is free again, the one item goes back by its number.
    ::unlink(a.c_str());
    const ToolRun one = runRestore({"--json", "put-back", "2", "1"});
    EXPECT_EQ(one.status, 0) << one.out << one.err;
    const auto result = nlohmann::json::parse(one.out);
    EXPECT_EQ(result["result"], "put back");
    EXPECT_EQ(result["item"], 1);
    EXPECT_EQ(result["original"], a);
    EXPECT_EQ(readFile(a), "a");

    const ToolRun json = runRestore({"list", "--json"});
    ASSERT_EQ(linesOf(json.out).size(), 2u);
    const auto older = nlohmann::json::parse(linesOf(json.out)[1]);
    EXPECT_EQ(older["items"], 3);
    EXPECT_EQ(older["in_trash"], 0);
    EXPECT_EQ(runRestore({"put-back", "2"}).out,
              "Nothing of run " + older["run"].get<std::string>() + " is left in the Trash.\n");
}

// Items in the Trash whose run the journal does not have (moved unrecorded here, or dropped
// by a journal lost) are listed after the journal's runs, marked, and go back from there.
TEST_F(RestoreCliTest, RunKnownOnlyByItsBreadcrumbsIsListedAndPutBack)
{
    const std::string recorded = item("Preferences/recorded.plist", "r");
    moveRun({recorded});
    const std::string a = item("Caches/unrecorded/a.db", "a");
    const std::string b = item("Caches/unrecorded/b.db", "b");
    auto left = moveToTrash(std::vector<std::string>{a, b}, nullptr);
    ASSERT_TRUE(left && left->empty());
    const std::string journalBefore = readFile(journal.path());

    const ToolRun runs = runRestore({});
    EXPECT_EQ(runs.status, 0) << runs.err;
    const auto rows = linesOf(runs.out);
    ASSERT_EQ(rows.size(), 3u) << runs.out;
    EXPECT_THAT(rows[1], Not(HasSubstr("found in the Trash")));
    EXPECT_THAT(rows[2], StartsWith("2  "));
    EXPECT_THAT(rows[2], HasSubstr("      2         2     -  "));
    EXPECT_THAT(rows[2], HasSubstr("(found in the Trash, from the notes on its items)"));
    const auto json = linesOf(runRestore({"--json"}).out);
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(json[0])["found_in_trash"], false);
    EXPECT_EQ(nlohmann::json::parse(json[1])["found_in_trash"], true);

    const ToolRun back = runRestore({"put-back", "2"});
    EXPECT_EQ(back.status, 0) << back.out << back.err;
    EXPECT_EQ(readFile(a), "a");
    EXPECT_EQ(readFile(b), "b");
    EXPECT_FALSE(exists(recorded)) << "only the run asked for goes back";
    EXPECT_EQ(readFile(journal.path()), journalBefore) << "nothing to mark in the journal";
    EXPECT_EQ(linesOf(runRestore({}).out).size(), 2u);
}

TEST_F(RestoreCliTest, UsageAndAJournalThatIsNotOurs)
{
    EXPECT_EQ(runRestore({}).out, "No moves to put back.\n");
    const ToolRun help = runRestore({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("Nothing is ever replaced"));
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"restore"}, {"put-back"}, {"--frobnicate"}, {"--dry-run", "list"}}) {
        EXPECT_EQ(runRestore(bad).status, 2) << bad[0];
    }
    moveRun({item("Preferences/a.plist")});
    EXPECT_EQ(runRestore({"put-back", "1", "2"}).status, 2);
    EXPECT_THAT(runRestore({"put-back", "7"}).err, HasSubstr("no run 7 in the journal"));

    const std::string other = "{\"some\":\"other program\"}\n";
    writeFile(journal.path(), other);
    const ToolRun refused = runRestore({});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "velkin-restore: " + journal.path() + ": not a Velkin move journal; left as it is\n");
    EXPECT_EQ(readFile(journal.path()), other);
}

// Everything went back, but the journal could not take the marks: the exit status says so,
// since the next look at the journal would still list the items as in the Trash.
TEST_F(RestoreCliTest, MarksThatCannotBeWrittenExitOne)
{
    const std::string a = item("Preferences/a.plist", "a");
    moveRun({a});
    if (int err = setImmutable(journal.path(), true); err != 0) {
        const std::string why = "cannot make the journal immutable: " +
                                std::string(std::strerror(err)) + "; NOT tested";
        if (mustFailWhenPrivileged()) {
            FAIL() << why;
        }
        GTEST_SKIP() << why;
    }
    const ToolRun run = runRestore({"put-back", "1"});
    setImmutable(journal.path(), false);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("Put back 1 item (1 B).\n"));
    EXPECT_THAT(run.err, StartsWith("velkin-restore: what was put back could not be recorded: "));
    EXPECT_EQ(readFile(a), "a");
}

}  // namespace
}  // namespace velkin
