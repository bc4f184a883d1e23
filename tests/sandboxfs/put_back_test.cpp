#include "core/trash/put_back.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "core/fs/sysfs.h"
#include "core/trash/journal_runs.h"
#include "core/trash/outcome_report.h"
#include "support.h"

namespace velkin {
namespace {

using sysfs::testing::Call;
using sysfs::testing::injectFault;
using namespace testsupport;

class PutBackTest : public ::testing::Test {
protected:
    Sandbox box;
    JournalFile journal{box.configDir() + "/velkin/moves.jsonl"};
    std::vector<std::string> requests;
    PutBackOptions options{.requestAccess = [this](const std::string& dir) {
        requests.push_back(dir);
        return Error{};
    }};

    std::string lib(const std::string& rel) const { return box.home() + "/Library/" + rel; }

    std::string item(const std::string& path, const std::string& content = "x", mode_t mode = 0644)
    {
        makeDirs(path.substr(0, path.rfind('/')));
        writeFile(path, content, mode);
        return path;
    }

    // Moves the paths in one run and returns its records.
    std::vector<JournalRecord> moved(const std::vector<std::string>& paths)
    {
        return moveRecorded(paths, journal);
    }

    std::vector<JournalRecord> newest()
    {
        auto runs = readRuns(journal);
        EXPECT_TRUE(runs) << runs.error().message();
        return runs && !runs->runs.empty() ? runs->runs[0].items : std::vector<JournalRecord>{};
    }

    static std::vector<PutBackStatus> statuses(const PutBackOutcome& out)
    {
        std::vector<PutBackStatus> s;
        for (const PutBackResult& r : out.results) {
            s.push_back(r.status);
        }
        return s;
    }
};

// Moving a pile of leftovers and putting them all back leaves everything as it was: names,
// contents, permission bits, folders with what they hold, links as links. Names the Trash had
// to change come back under their own.
TEST_F(PutBackTest, MoveThenPutBackLeavesTheTreeAsItWas)
{
    const std::string prefs = item(lib("Preferences/com.example.App.plist"), "prefs", 0600);
    const std::string byHost = item(lib("Preferences/ByHost/com.example.App.plist"), "host", 0640);
    const std::string support = lib("Application Support/Example");
    item(support + "/db/index.sqlite", "rows", 0644);
    item(support + "/bin/helper", "#!/bin/sh\n", 0755);
    ::chmod(support.c_str(), 0700);
    const std::string link = lib("LaunchAgents/com.example.helper.plist");
    makeDirs(lib("LaunchAgents"));
    ASSERT_EQ(::symlink("/nonexistent/target", link.c_str()), 0);
    const std::string unicode = item(lib("Logs/Caf\xc3\xa9 \xe2\x80\x94 log\n.txt"), "log");
    // Finder put one of its own there before.
    item(box.trash() + "/com.example.App.plist", "finder's");

    const auto before = snapshot(box.home() + "/Library");
    const auto records = moved({prefs, byHost, support, link, unicode});
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].item.trashPath, box.trash() + "/com.example.App (1).plist");
    EXPECT_EQ(records[1].item.trashPath, box.trash() + "/com.example.App (2).plist");
    EXPECT_NE(snapshot(box.home() + "/Library"), before);

    const PutBackOutcome out = putBack(records, &journal, options);
    EXPECT_EQ(statuses(out), std::vector<PutBackStatus>(5, PutBackStatus::PutBack));
    EXPECT_FALSE(out.journalError);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(snapshot(box.home() + "/Library"), before);
    EXPECT_EQ(listDir(box.trash()), std::vector<std::string>{"com.example.App.plist"});
    EXPECT_EQ(readFile(box.trash() + "/com.example.App.plist"), "finder's");
    // A second put back finds them in place already and leaves the journal's word as it was.
    const PutBackOutcome again = putBack(records, &journal, options);
    EXPECT_EQ(statuses(again), std::vector<PutBackStatus>(5, PutBackStatus::AlreadyBack));
    EXPECT_EQ(snapshot(box.home() + "/Library"), before);
    for (const JournalRecord& r : newest()) {
        EXPECT_EQ(r.state, ItemState::PutBack) << r.item.originalPath;
        EXPECT_EQ(trashState(r), ItemState::PutBack);
    }
}

// What cannot go back stays where it is, and says why; the rest of the run goes back.
TEST_F(PutBackTest, ItemsThatCannotGoBackStayAndSayWhy)
{
    const std::string taken = item(lib("Preferences/taken.plist"), "old");
    const std::string takenByLink = item(lib("Preferences/link.plist"), "old");
    const std::string emptied = item(lib("Caches/emptied"), "old");
    const std::string renamed = item(lib("Caches/renamed"), "old");
    const std::string reused = item(lib("Caches/reused"), "old");
    const std::string throughLink = item(lib("Logs/Example/through-link.log"), "old");
    const std::string fine = item(lib("Caches/fine"), "old");
    const auto records = moved({taken, takenByLink, emptied, renamed, reused, throughLink, fine});
    ASSERT_EQ(records.size(), 7u);

    writeFile(taken, "new");
    ASSERT_EQ(::symlink("/nowhere", takenByLink.c_str()), 0);
    ASSERT_EQ(::unlink(records[2].item.trashPath.c_str()), 0);
    ASSERT_EQ(
        ::rename(records[3].item.trashPath.c_str(), (box.trash() + "/renamed by user").c_str()), 0);
    // Emptied, and the next item to reach the Trash got the same name.
    ASSERT_EQ(::unlink(records[4].item.trashPath.c_str()), 0);
    writeFile(records[4].item.trashPath, "someone else");
    const std::string elsewhere = box.root / "elsewhere";
    makeDirs(elsewhere);
    std::filesystem::remove_all(lib("Logs/Example"));
    ASSERT_EQ(::symlink(elsewhere.c_str(), lib("Logs/Example").c_str()), 0);

    const PutBackOutcome out = putBack(records, &journal, options);
    using S = PutBackStatus;
    EXPECT_EQ(statuses(out), (std::vector<S>{S::Taken, S::Taken, S::NotInTrash, S::NotInTrash,
                                             S::NotInTrash, S::Failed, S::PutBack}));
    EXPECT_EQ(out.results[0].error.message(), taken + ": something else is there now");
    EXPECT_EQ(out.results[2].error.message(),
              records[2].item.trashPath + ": no longer in the Trash");
    EXPECT_EQ(out.results[4].error.message(),
              records[4].item.trashPath +
                  ": no longer in the Trash (another item has its name there now)");
    EXPECT_EQ(out.results[5].error.code(), ELOOP);
    EXPECT_TRUE(requests.empty());

    EXPECT_EQ(readFile(taken), "new");
    EXPECT_EQ(readFile(records[0].item.trashPath), "old");
    EXPECT_TRUE(S_ISLNK(lstatOf(takenByLink).st_mode));
    EXPECT_EQ(readFile(records[4].item.trashPath), "someone else");
    EXPECT_FALSE(exists(reused));
    EXPECT_FALSE(exists(renamed));
    EXPECT_TRUE(listDir(elsewhere).empty()) << "nothing goes through a link";
    EXPECT_EQ(readFile(records[5].item.trashPath), "old");
    EXPECT_EQ(readFile(fine), "old");

    // Taken and failed items are still in the Trash and can be tried again; the others are
    // marked.
    const std::vector<ItemState> want = {ItemState::InTrash, ItemState::InTrash, ItemState::Gone,
                                         ItemState::Gone,    ItemState::Gone,    ItemState::InTrash,
                                         ItemState::PutBack};
    const auto after = newest();
    ASSERT_EQ(after.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(after[i].state, want[i]) << i;
        EXPECT_EQ(trashState(after[i]), want[i]) << i;
    }
}

// An inode number freed in the Trash is often given to the next file made there: the same
// device and inode with another time of birth is another item.
TEST_F(PutBackTest, SameInodeBornLaterIsAnotherItem)
{
    const std::string p = item(lib("Caches/reused"), "old");
    const auto records = moved({p});
    ASSERT_TRUE(records.at(0).bornNs) << "the scratch file system keeps no time of birth";
    JournalRecord later = records[0];
    *later.bornNs += 1;

    const PutBackOutcome out = putBack({later}, nullptr, options);
    ASSERT_EQ(out.results.size(), 1u);
    EXPECT_EQ(out.results[0].status, PutBackStatus::NotInTrash);
    EXPECT_EQ(trashState(later), ItemState::Gone);
    EXPECT_FALSE(exists(p));

    EXPECT_EQ(statuses(putBack(records, nullptr, options)),
              std::vector<PutBackStatus>{PutBackStatus::PutBack});
    EXPECT_EQ(readFile(p), "old");
}

// A folder that vanished since the move is made again where it is ours to make: in the home
// folder or below a Library folder the scan searched, not below any path that merely has a
// "Library" in it. Anywhere else the item stays in the Trash. A dry run says the same and
// changes nothing.
TEST_F(PutBackTest, VanishedFoldersAreMadeAgainOnlyWhereTheyBelong)
{
    const std::string inHome = item(lib("Application Support/Example/Sub/state.json"));
    const std::string inLibrary = item(box.root / "Library/Logs/Example/x.log");
    const std::string outside = item(box.root / "opt/Example/conf");
    const std::string merelyNamed = item(box.root / "opt/Library/Example/conf");
    const auto records = moved({inHome, inLibrary, outside, merelyNamed});
    std::filesystem::remove_all(lib("Application Support/Example"));
    std::filesystem::remove_all(box.root / "Library/Logs/Example");
    std::filesystem::remove_all(box.root / "opt/Example");
    std::filesystem::remove_all(box.root / "opt/Library/Example");
    const auto trashBefore = listDir(box.trash());
    options.libraryRoots = {box.root / "Library"};

    using S = PutBackStatus;
    PutBackOptions dry = options;
    dry.dryRun = true;
    const PutBackOutcome preview = putBack(records, &journal, dry);
    EXPECT_EQ(statuses(preview), (std::vector<S>{S::PutBack, S::PutBack, S::Failed, S::Failed}));
    EXPECT_EQ(preview.results[0].madeFolders,
              (std::vector<std::string>{lib("Application Support/Example"),
                                        lib("Application Support/Example/Sub")}));
    EXPECT_FALSE(exists(lib("Application Support/Example")));
    EXPECT_EQ(listDir(box.trash()), trashBefore);
    EXPECT_EQ(newest()[0].state, ItemState::InTrash) << "a dry run marks nothing";

    const PutBackOutcome out = putBack(records, &journal, options);
    EXPECT_EQ(statuses(out), (std::vector<S>{S::PutBack, S::PutBack, S::Failed, S::Failed}));
    EXPECT_EQ(out.results[0].madeFolders, preview.results[0].madeFolders);
    EXPECT_EQ(out.results[2].error.message(),
              "the folder " + box.root / "opt/Example" + " no longer exists");
    EXPECT_TRUE(exists(inHome));
    EXPECT_TRUE(exists(inLibrary));
    EXPECT_EQ(lstatOf(lib("Application Support/Example/Sub")).st_mode & 07777, 0755u);
    EXPECT_FALSE(exists(box.root / "opt/Example"));
    EXPECT_FALSE(exists(box.root / "opt/Library/Example"));
    EXPECT_TRUE(exists(records[2].item.trashPath));
    EXPECT_TRUE(exists(records[3].item.trashPath));
}

// The same way back through the links of the Trash: the Trash folder swapped for a link to a
// folder that holds the very item is not followed either.
TEST_F(PutBackTest, LinkInPlaceOfTheTrashIsNotFollowed)
{
    for (bool walk : {false, true}) {
        SCOPED_TRACE(walk ? "element by element" : "in one call");
        sysfs::testing::reset();
        if (walk) {
            injectFault(Call::OpenNoFollowAny, ENOSYS, sysfs::testing::kAlways);
        }
        const std::string p = item(lib("Caches/item"));
        const auto records = moved({p});
        const std::string real = box.root / (walk ? "real-trash-2" : "real-trash-1");
        ASSERT_EQ(::rename(box.trash().c_str(), real.c_str()), 0);
        ASSERT_EQ(::symlink(real.c_str(), box.trash().c_str()), 0);

        const PutBackOutcome out = putBack(records, &journal, options);
        ASSERT_EQ(out.results.size(), 1u);
        EXPECT_EQ(out.results[0].status, PutBackStatus::Failed);
        EXPECT_EQ(out.results[0].error.message(),
                  "open " + box.trash() + ": " + box.trash() + " is a symbolic link");
        EXPECT_FALSE(exists(p));
        EXPECT_TRUE(exists(real + "/item"));
        ASSERT_EQ(::unlink(box.trash().c_str()), 0);
    }
}

// A refusal asks for access to the folder the item goes back into, then to the Trash, and
// tries once more, as the mover does.
TEST_F(PutBackTest, RefusalAsksForAccessAndTriesOnceMore)
{
    const std::string a = item(lib("Preferences/a.plist"));
    const std::string b = item(lib("Preferences/b.plist"));
    const std::string c = item(lib("Preferences/c.plist"));
    const auto records = moved({a, b, c});
    injectFault(Call::RenameNoReplace, EACCES, 1, records[0].item.trashPath);
    injectFault(Call::RenameNoReplace, EPERM, 2, records[1].item.trashPath);

    const PutBackOutcome out = putBack(records, &journal, options);
    using S = PutBackStatus;
    EXPECT_EQ(statuses(out), (std::vector<S>{S::PutBack, S::Refused, S::PutBack}));
    EXPECT_TRUE(out.results[1].error.isPermission());
    EXPECT_EQ(requests, (std::vector<std::string>{lib("Preferences"), box.trash(),
                                                  lib("Preferences"), box.trash()}));
    EXPECT_TRUE(exists(a));
    EXPECT_TRUE(exists(records[1].item.trashPath));
    EXPECT_EQ(newest()[1].state, ItemState::InTrash);

    // Without anyone to ask (the terminal), a refusal is reported at once.
    sysfs::testing::reset();
    injectFault(Call::RenameNoReplace, EACCES, sysfs::testing::kAlways);
    const PutBackOutcome alone = putBack({records[1]}, &journal, PutBackOptions{});
    EXPECT_EQ(statuses(alone), std::vector<S>{S::Refused});
    EXPECT_EQ(sysfs::testing::callCount(Call::RenameNoReplace), 1);
}

// Where the volume refuses the no-replace rename (NFS, FUSE), items go back the way the mover
// took them, and a place taken meanwhile is still never replaced: not a file, not an empty
// folder.
TEST_F(PutBackTest, VolumeWithoutTheNoReplaceRenamePutsBackAndReplacesNothing)
{
    for (const int refusal : {EINVAL, ENOTSUP}) {
        SCOPED_TRACE(refusal);
        const std::string tag = std::to_string(refusal);
        const std::string file = item(lib("Preferences/" + tag + ".plist"), "file");
        const std::string folder = lib("Caches/" + tag);
        item(folder + "/inside", "inside");
        const std::string takenFile = item(lib("Preferences/" + tag + "-taken.plist"), "mine");
        const std::string takenFolder = lib("Caches/" + tag + "-taken");
        item(takenFolder + "/inside", "mine too");
        const auto records = moved({file, folder, takenFile, takenFolder});
        item(takenFile, "theirs");
        makeDirs(takenFolder);  // empty: the plain rename would replace it

        sysfs::testing::reset();
        injectFault(Call::RenameNoReplace, refusal, sysfs::testing::kAlways);
        const PutBackOutcome out = putBack(records, &journal, options);
        using S = PutBackStatus;
        EXPECT_EQ(statuses(out), (std::vector<S>{S::PutBack, S::PutBack, S::Taken, S::Taken}));
        EXPECT_GT(sysfs::testing::callCount(Call::Link), 0) << "files go back by link";
        EXPECT_EQ(readFile(file), "file");
        EXPECT_EQ(readFile(folder + "/inside"), "inside");
        EXPECT_FALSE(exists(records[0].item.trashPath));
        EXPECT_FALSE(exists(records[1].item.trashPath));
        EXPECT_EQ(readFile(takenFile), "theirs");
        EXPECT_TRUE(listDir(takenFolder).empty());
        EXPECT_EQ(readFile(records[2].item.trashPath), "mine");
        EXPECT_EQ(readFile(records[3].item.trashPath + "/inside"), "mine too");
        EXPECT_EQ(lstatOf(file).st_nlink, 1u) << "not left in two places";
    }
}

// The user's "no" at the folder chooser is an answer: the item is declined without a retry,
// and the next item refused in that folder is declined without asking again.
TEST_F(PutBackTest, DeclinedFolderIsAskedForOnce)
{
    const std::string a = item(lib("Preferences/a.plist"));
    const std::string b = item(lib("Preferences/b.plist"));
    const auto records = moved({a, b});
    sysfs::testing::reset();
    injectFault(Call::RenameNoReplace, EACCES, sysfs::testing::kAlways);
    std::vector<std::string> asked;
    PutBackOptions declining{.requestAccess = [&](const std::string& dir) {
        asked.push_back(dir);
        return errAccessDeclined;
    }};

    const PutBackOutcome out = putBack(records, &journal, declining);
    using S = PutBackStatus;
    EXPECT_EQ(statuses(out), (std::vector<S>{S::Declined, S::Declined}));
    EXPECT_EQ(asked, std::vector<std::string>{lib("Preferences")});
    EXPECT_EQ(sysfs::testing::callCount(Call::RenameNoReplace), 2) << "no retry";
    const OutcomeReport report = reportPutBack(out);
    EXPECT_EQ(report.declined, (std::vector<std::string>{a, b}));
    EXPECT_TRUE(report.refused.empty());
    EXPECT_FALSE(report.clean());
    for (const JournalRecord& r : newest()) {
        EXPECT_EQ(r.state, ItemState::InTrash);
        EXPECT_TRUE(exists(r.item.trashPath));
    }
}

// The journal only ever records; when it cannot, the items go back all the same.
TEST_F(PutBackTest, UnwritableJournalNeverStopsAPutBack)
{
    const std::string p = item(lib("Preferences/a.plist"));
    const auto records = moved({p});
    injectFault(Call::Open, EROFS, sysfs::testing::kAlways, journal.path());

    const PutBackOutcome out = putBack(records, &journal, options);
    ASSERT_EQ(out.results.size(), 1u);
    EXPECT_EQ(out.results[0].status, PutBackStatus::PutBack);
    EXPECT_TRUE(exists(p));
    EXPECT_EQ(out.journalError.code(), EROFS);
}

}  // namespace
}  // namespace velkin
