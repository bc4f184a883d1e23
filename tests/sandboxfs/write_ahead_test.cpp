// The move journal written ahead: what a crash, a busy or full journal, a file system without
// times of birth, a second put back or a hand-edited journal can do to the record of a move.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <thread>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/trash/breadcrumb.h"
#include "core/trash/journal_runs.h"
#include "core/trash/put_back.h"
#include "core/trash/run_journal.h"
#include "core/trash/trash.h"
#include "support.h"

namespace velkin {
namespace {

using namespace testsupport;

class WriteAheadTest : public ::testing::Test {
protected:
    Sandbox box;
    JournalFile journal{box.configDir() + "/velkin/moves.jsonl"};

    // `n` files below home/Library, named by `tag` and numbered, each holding its own path.
    std::vector<std::string> files(const std::string& tag, int n)
    {
        std::vector<std::string> out;
        const std::string dir = box.home() + "/Library/Caches/" + tag;
        makeDirs(dir);
        for (int i = 0; i < n; ++i) {
            out.push_back(dir + "/" + std::to_string(i) + ".cache");
            writeFile(out.back(), out.back());
        }
        return out;
    }

    static std::vector<MoveItem> itemsOf(const std::vector<std::string>& paths)
    {
        std::vector<MoveItem> items;
        for (const std::string& p : paths) {
            items.push_back({.path = p, .kind = "Cache", .scope = "User", .sizeBytes = 1});
        }
        return items;
    }

    // Every item of every run that is in the Trash, put back.
    PutBackOutcome putBackEverything()
    {
        auto runs = readRuns(journal);
        EXPECT_TRUE(runs) << runs.error().message();
        std::vector<JournalRecord> all;
        for (const JournalRun& run : runs->runs) {
            for (const JournalRecord& r : run.items) {
                if (r.state == ItemState::InTrash) {
                    all.push_back(r);
                }
            }
        }
        return putBack(all, &journal, {});
    }

    // Runs `body` in a child process and waits for it; true when it was killed by SIGKILL.
    static bool killedChild(const std::function<void()>& body,
                            std::optional<std::chrono::microseconds> killAfter = std::nullopt)
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            body();
            ::_exit(0);
        }
        if (killAfter) {
            std::this_thread::sleep_for(*killAfter);
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
};

// A run killed anywhere leaves a journal from which every moved item can be put back: killed by
// itself right after a rename (before the batch's records are written) and killed from outside
// at any moment.
TEST_F(WriteAheadTest, EveryItemOfAKilledRunCanBePutBack)
{
    std::mt19937 random(20261216);
    std::vector<std::string> all;
    constexpr int kRuns = 12;
    constexpr int kItems = 400;
    for (int run = 0; run < kRuns; ++run) {
        const std::vector<std::string> paths = files("run" + std::to_string(run), kItems);
        all.insert(all.end(), paths.begin(), paths.end());
        const size_t killAt = std::uniform_int_distribution<size_t>(1, kItems)(random);
        const bool fromOutside = run % 2 == 1;
        const auto delay = std::chrono::microseconds(
            std::uniform_int_distribution<int>(0, 20000)(random));
        killedChild(
            [&] {
                RunJournal runJournal(journal);
                MoveOptions o;
                o.journal = &runJournal;
                if (!fromOutside) {
                    o.progress = [&](size_t done, size_t) {
                        if (done == killAt) {
                            ::raise(SIGKILL);
                        }
                    };
                }
                (void)moveToTrash(itemsOf(paths), o);
            },
            fromOutside ? std::optional(delay) : std::nullopt);
    }
    const PutBackOutcome out = putBackEverything();
    EXPECT_EQ(out.count(PutBackStatus::PutBack), out.results.size());
    EXPECT_FALSE(out.journalError);
    for (const std::string& p : all) {
        ASSERT_TRUE(exists(p)) << p;
        EXPECT_EQ(readFile(p), p);
    }
    EXPECT_TRUE(listDir(box.trash()).empty());
    // The breadcrumbs went with the put back: the tree is as it was.
    char buf[16];
    EXPECT_LT(::lgetxattr(all[0].c_str(), breadcrumbName().c_str(), buf, sizeof buf), 0);
}

// A put back killed half-way leaves marks that say what is back; the next one puts back the
// rest and calls nothing "gone".
TEST_F(WriteAheadTest, KilledPutBackLeavesMarksThatSayWhatIsBack)
{
    const std::vector<std::string> paths = files("pb", 300);
    const std::vector<JournalRecord> records = moveRecorded(paths, journal);
    EXPECT_TRUE(killedChild([&] {
        PutBackOptions o;
        o.progress = [](size_t done, size_t) {
            if (done == 150) {
                ::raise(SIGKILL);
            }
        };
        (void)putBack(records, &journal, o);
    }));
    auto runs = readRuns(journal);
    ASSERT_TRUE(runs);
    // Marks go to disk per batch: all but the last few before the kill are marked.
    EXPECT_GE(runs->runs[0].count(ItemState::PutBack), 128u);

    const PutBackOutcome out = putBack(records, &journal, {});
    EXPECT_EQ(out.count(PutBackStatus::PutBack) + out.count(PutBackStatus::AlreadyBack),
              paths.size());
    runs = readRuns(journal);
    ASSERT_TRUE(runs);
    EXPECT_EQ(runs->runs[0].count(ItemState::PutBack), paths.size());
    EXPECT_EQ(runs->runs[0].count(ItemState::Gone), 0u);
    for (const std::string& p : paths) {
        EXPECT_EQ(readFile(p), p);
    }
}

// Compaction comes before the first rename: the first item, killed right after its rename, is
// recorded all the same.
TEST_F(WriteAheadTest, JournalPastCompactionSizeRecordsTheFirstItem)
{
    JournalLimits limits;
    limits.compactAtBytes = 16 * 1024;
    limits.keepRuns = 2;
    const JournalFile small(journal.path(), limits);
    for (int i = 0; i < 10; ++i) {
        moveRecorded(files("old" + std::to_string(i), 20), journal);
    }
    // Put back, so that all but the newest runs may go.
    EXPECT_EQ(putBackEverything().count(PutBackStatus::PutBack), 200u);
    const size_t before = *small.size();
    ASSERT_GT(before, limits.compactAtBytes);
    const std::vector<std::string> paths = files("new", 3);
    EXPECT_TRUE(killedChild([&] {
        RunJournal run(small);
        MoveOptions o{.journal = &run};
        o.progress = [](size_t, size_t) { ::raise(SIGKILL); };
        (void)moveToTrash(itemsOf(paths), o);
    }));
    EXPECT_LT(*small.size(), before / 2) << "compacted before the run";
    auto runs = readRuns(small);
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->runs[0].items.size(), 1u);
    EXPECT_EQ(runs->runs[0].items[0].item.originalPath, paths[0]);
    EXPECT_EQ(runs->runs[0].items[0].state, ItemState::InTrash);
    const PutBackOutcome out = putBack(runs->runs[0].items, &small, {});
    EXPECT_EQ(out.count(PutBackStatus::PutBack), 1u);
    EXPECT_EQ(readFile(paths[0]), paths[0]);
}

// Records of items still in the Trash outlive every compaction, however many runs came after
// and whatever was put back meanwhile: a move, then two larger moves and a put back of the
// last, and the first run is still listed whole and goes back whole.
TEST_F(WriteAheadTest, RunStillInTheTrashOutlivesLaterRunsAndPutBacks)
{
    JournalLimits limits;
    limits.compactAtBytes = 8 * 1024;
    limits.keepRuns = 1;
    limits.keepBytes = 1;
    const JournalFile small(journal.path(), limits);
    const std::vector<std::string> first = files("first", 5);
    const std::vector<JournalRecord> firstRecords = moveRecorded(first, small);
    moveRecorded(files("second", 120), small);
    const std::vector<JournalRecord> third = moveRecorded(files("third", 120), small);
    ASSERT_GT(*small.size(), limits.compactAtBytes);
    const PutBackOutcome thirdBack = putBack(third, &small, {});
    ASSERT_EQ(thirdBack.count(PutBackStatus::PutBack), third.size());
    const std::string text = readFile(small.path());
    ASSERT_GT(headerCompactedBytes(text.substr(0, text.find('\n'))), 0u) << "never compacted";

    auto runs = readRuns(small);
    ASSERT_TRUE(runs) << runs.error().message();
    const JournalRun* run = runs->find(firstRecords[0].run);
    ASSERT_NE(run, nullptr) << "the first run is no longer listed";
    ASSERT_EQ(run->items.size(), first.size());
    EXPECT_EQ(run->count(ItemState::InTrash), first.size());
    const PutBackOutcome out = putBack(run->items, &small, {});
    EXPECT_EQ(out.count(PutBackStatus::PutBack), first.size());
    for (const std::string& p : first) {
        EXPECT_EQ(readFile(p), p);
    }
}

// A compaction replaces the file; when the new one cannot be opened, the run must not go on
// writing into the old one, unlinked by then, where no reader would ever find its records.
TEST_F(WriteAheadTest, CompactedJournalThatCannotBeOpenedAgainMovesNothing)
{
    using sysfs::testing::Call;
    for (int i = 0; i < 3; ++i) {
        moveRecorded(files("old" + std::to_string(i), 20), journal);
    }
    JournalLimits limits;
    limits.compactAtBytes = 4 * 1024;
    const JournalFile small(journal.path(), limits);
    ASSERT_GT(*small.size(), limits.compactAtBytes);
    const std::string before = readFile(small.path());

    // The run's opens of the journal: its lock, the file, the file read to be compacted, and
    // then the compacted file, which fails.
    sysfs::testing::reset();
    sysfs::testing::injectFault(Call::Open, 0, sysfs::testing::kAlways, small.path() + ".lock");
    sysfs::testing::injectFault(Call::Open, 0, 2, small.path());
    sysfs::testing::injectFault(Call::Open, EIO, 1, small.path());
    const std::vector<std::string> paths = files("new", 3);
    RunJournal run(small);
    const MoveOutcome out = moveToTrash(itemsOf(paths), {.journal = &run});
    sysfs::testing::reset();
    EXPECT_EQ(out.recordRefused.code(), EIO) << out.recordRefused.message();
    EXPECT_TRUE(out.moved.empty());
    for (const std::string& p : paths) {
        EXPECT_TRUE(exists(p)) << p;
    }
    // What the old file held is in the new one.
    auto runs = readRuns(small);
    ASSERT_TRUE(runs) << runs.error().message();
    EXPECT_EQ(runs->runs.size(), 3u);
    EXPECT_LT(*small.size(), before.size());

    // A writer that lost its file this way refuses every later line.
    auto w = small.writer();
    ASSERT_TRUE(w) << w.error().message();
    EXPECT_TRUE(w->rewrite([&](std::vector<std::string> lines) {
        // Read by now: the next open is the new file's.
        sysfs::testing::injectFault(Call::Open, EIO, 1, small.path());
        return std::optional(lines);
    }));
    sysfs::testing::reset();
    ASSERT_TRUE(w->broken());
    const std::string now = readFile(small.path());
    EXPECT_TRUE(w->append({"{}"}));
    EXPECT_TRUE(w->appendUnsynced({"{}"}));
    EXPECT_EQ(readFile(small.path()), now);
}

// A record cut short by a full disk, which cannot be taken back either: nothing more is written
// after the fragment by that writer, and the next one starts on a line of its own.
TEST_F(WriteAheadTest, TornRecordThatCannotBeTakenBackIsNeverJoined)
{
    using sysfs::testing::Call;
    const std::string config = box.configDir() + "/velkin";
    ScratchMount disk = ScratchMount::tmpfs(config, 64);
    VELKIN_REQUIRE_MOUNT(disk);
    moveRecorded(files("first", 2), journal);
    // Some room left in the file's last page, for the fragment (a mark of no item says nothing).
    while (readFile(journal.path()).size() % 4096 == 0 ||
           4096 - readFile(journal.path()).size() % 4096 < 64) {
        ASSERT_FALSE(journal.append({encodeMark(
            {.run = "20261216-000000-00000000", .seq = 0, .time = 1, .state = ItemState::Gone})}));
    }
    const std::string filler = config + "/filler";
    {
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, "x", 1) > 0) {
        }
        ::close(fd);
    }
    const size_t whole = readFile(journal.path()).size();
    {
        auto w = journal.writer();
        ASSERT_TRUE(w) << w.error().message();
        sysfs::testing::injectFault(Call::Truncate, EIO, sysfs::testing::kAlways, journal.path());
        // Longer than the slack in the file's last page.
        const std::string line = "{\"pad\":\"" + std::string(8192, 'p') + "\"}";
        EXPECT_EQ(w->append({line}).code(), ENOSPC);
        sysfs::testing::reset();
        ASSERT_GT(readFile(journal.path()).size(), whole) << "no fragment was left to test with";
        ASSERT_EQ(::unlink(filler.c_str()), 0);
        EXPECT_TRUE(w->append({"{}"})) << "a line was written after the fragment";
        EXPECT_TRUE(w->broken());
    }

    const std::vector<JournalRecord> next = moveRecorded(files("next", 2), journal);
    auto runs = readRuns(journal);
    ASSERT_TRUE(runs) << runs.error().message();
    EXPECT_EQ(runs->skippedLines, 1u);
    ASSERT_NE(runs->find(next[0].run), nullptr);
    EXPECT_EQ(runs->find(next[0].run)->items.size(), 2u);
}

// A lock held past its patience, and a disk too full for the record, stop the run before its
// first move, with the reason.
TEST_F(WriteAheadTest, JournalThatCannotBeWrittenMovesNothing)
{
    JournalLimits limits;
    limits.lockPatience = std::chrono::milliseconds(50);
    const JournalFile impatient(journal.path(), limits);
    ASSERT_FALSE(impatient.append({}));
    makeDirs(parentDir(journal.path()));
    const int held = ::open((journal.path() + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::vector<std::string> paths = files("busy", 3);
    RunJournal run(impatient);
    const MoveOutcome out = moveToTrash(itemsOf(paths), {.journal = &run});
    ::close(held);
    EXPECT_EQ(out.recordRefused.code(), EWOULDBLOCK);
    EXPECT_NE(out.recordRefused.message().find("held by another process"), std::string::npos)
        << out.recordRefused.message();
    EXPECT_TRUE(out.moved.empty());
    for (const std::string& p : paths) {
        EXPECT_TRUE(exists(p));
    }
}

TEST_F(WriteAheadTest, FullDiskMovesNothing)
{
    const std::string config = box.configDir() + "/velkin";
    ScratchMount disk = ScratchMount::tmpfs(config, 64);
    VELKIN_REQUIRE_MOUNT(disk);
    moveRecorded(files("first", 2), journal);
    // Fill what is left, to the last byte.
    {
        const int fd = ::open((config + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, "x", 1) > 0) {
        }
        ::close(fd);
    }
    // More intents than the slack in the journal's last page of memory.
    const std::vector<std::string> paths = files("full", 300);
    RunJournal run(journal);
    const MoveOutcome out = moveToTrash(itemsOf(paths), {.journal = &run});
    EXPECT_EQ(out.recordRefused.code(), ENOSPC) << out.recordRefused.message();
    EXPECT_TRUE(out.moved.empty());
    for (const std::string& p : paths) {
        EXPECT_TRUE(exists(p));
    }
    auto runs = readRuns(journal);
    ASSERT_TRUE(runs) << runs.error().message();
    EXPECT_EQ(runs->runs.size(), 1u) << "the first run is intact";
}

// Without times of birth, a file given the freed inode of an item emptied from the Trash is
// never taken for the item: its change time differs or its breadcrumb is missing.
TEST_F(WriteAheadTest, ReusedInodeWithoutBirthTimesIsNotTheItem)
{
    ScratchMount disk =
        ScratchMount::ext4WithoutBirthTimes(box.home(), box.root / "ext4.img");
    VELKIN_REQUIRE_MOUNT(disk);
    const std::vector<std::string> paths = files("ext4", 1);
    const std::vector<JournalRecord> records = moveRecorded(paths, journal);
    const JournalRecord& r = records.at(0);
    ASSERT_FALSE(r.bornNs) << "this file system keeps times of birth";
    ASSERT_TRUE(r.changedNs);
    ASSERT_TRUE(r.crumb) << "ext4 takes user attributes";

    // Emptied, and a new file made at once under the same name gets the same inode.
    ASSERT_EQ(::unlink(r.item.trashPath.c_str()), 0);
    writeFile(r.item.trashPath, "someone else's");
    ASSERT_EQ(lstatOf(r.item.trashPath).st_ino, r.item.inode) << "the inode was not reused";

    const PutBackOutcome out = putBack(records, &journal, {});
    ASSERT_EQ(out.results.size(), 1u);
    EXPECT_EQ(out.results[0].status, PutBackStatus::NotInTrash);
    EXPECT_EQ(trashState(r), ItemState::Gone);
    EXPECT_FALSE(exists(paths[0]));
    EXPECT_EQ(readFile(r.item.trashPath), "someone else's");

    // An intent whose record was never written has no change time: the entry without a
    // breadcrumb on its inode is not taken for the item, nor is the item called gone; it is
    // reported.
    JournalIntent in{.run = "20261216-000000-00000001",
                     .seq = 0,
                     .time = r.time,
                     .item = r.item,
                     .trashDir = box.trash()};
    in.item.trashPath.clear();
    ASSERT_FALSE(journal.append({encodeIntent(in)}));
    auto runs = readRuns(journal);
    ASSERT_TRUE(runs);
    const JournalRun* pending = runs->find(in.run);
    ASSERT_NE(pending, nullptr);
    EXPECT_TRUE(pending->items.empty());
    ASSERT_EQ(pending->pending.size(), 1u);
    EXPECT_EQ(pending->pending[0].unsettled, r.item.trashPath + ": " + kCannotTellItem);
}

// What is renamed is what was looked at: an item saved anew (a new file renamed over it) after
// its intent was written, or while the folder chooser was up, stays where it is, and its intent
// is settled as stayed.
TEST_F(WriteAheadTest, ItemSwappedBetweenLookAndRenameStays)
{
    const auto saveAnew = [](const std::string& p) {
        writeFile(p + ".new", "saved anew");
        ASSERT_EQ(::rename((p + ".new").c_str(), p.c_str()), 0);
    };
    struct Case {
        const char* name;
        bool duringChooser;
    };
    for (const Case& c : {Case{"after the look", false}, Case{"during the chooser", true}}) {
        SCOPED_TRACE(c.name);
        sysfs::testing::reset();
        const std::vector<std::string> paths = files(c.duringChooser ? "chooser" : "look", 2);
        RunJournal runJournal(journal);
        MoveOptions o;
        o.journal = &runJournal;
        if (c.duringChooser) {
            sysfs::testing::injectFault(sysfs::testing::Call::RenameNoReplace, EACCES, 1,
                                        paths[1]);
            o.requestAccess = [&](const std::string&) {
                saveAnew(paths[1]);
                return Error{};
            };
        } else {
            // Both were looked at, and their intents written, before the first rename.
            o.progress = [&](size_t done, size_t) {
                if (done == 1) {
                    saveAnew(paths[1]);
                }
            };
        }
        const MoveOutcome out = moveToTrash(itemsOf(paths), o);
        ASSERT_FALSE(out.ended) << out.ended.message();
        EXPECT_EQ(out.moved, std::vector<std::string>{paths[0]});
        ASSERT_EQ(out.notMoved.size(), 1u);
        EXPECT_EQ(out.notMoved[0].reason.message(),
                  "move " + paths[1] + " to Trash: changed since it was listed; scan again");
        EXPECT_EQ(readFile(paths[1]), "saved anew");

        auto runs = readRuns(journal);
        ASSERT_TRUE(runs) << runs.error().message();
        const JournalRun* run = runs->find(runJournal.run());
        ASSERT_NE(run, nullptr);
        ASSERT_EQ(run->items.size(), 1u);
        EXPECT_EQ(run->items[0].item.originalPath, paths[0]);
        EXPECT_TRUE(run->pending.empty()) << "the swapped item's intent is settled as stayed";
    }
}

// When the Trash cannot be looked into (macOS without Full Disk Access refuses opendir with
// EPERM while renames into it work), an intent without its record stays pending and says why;
// it is never settled as gone, not even by a compaction.
TEST_F(WriteAheadTest, TrashThatCannotBeLookedIntoLeavesIntentsPending)
{
    const std::vector<std::string> paths = files("fda", 1);
    const sysfs::Identity id = [&] {
        auto got = sysfs::identityAt(sysfs::At{AT_FDCWD, paths[0], paths[0]});
        EXPECT_TRUE(got);
        return got.value_or(sysfs::Identity{});
    }();
    JournalIntent in{.run = "20261216-000000-0000000f",
                     .seq = 0,
                     .time = 1,
                     .item = MovedItem{.originalPath = paths[0],
                                       .trashPath = {},
                                       .kind = "Cache",
                                       .scope = "User",
                                       .device = id.device,
                                       .inode = id.inode},
                     .trashDir = box.trash(),
                     .bornNs = id.bornNs};
    ASSERT_FALSE(journal.append({encodeIntent(in)}));
    makeDirs(box.trash());
    ASSERT_EQ(::rename(paths[0].c_str(), (box.trash() + "/0.cache").c_str()), 0);

    sysfs::testing::injectFault(sysfs::testing::Call::OpenNoFollowAny, EPERM,
                                sysfs::testing::kAlways, box.trash());
    sysfs::testing::injectFault(sysfs::testing::Call::OpenAt, EPERM, sysfs::testing::kAlways,
                                box.trash());
    auto runs = readRuns(journal);
    ASSERT_TRUE(runs) << runs.error().message();
    const JournalRun* run = runs->find(in.run);
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(run->items.empty());
    ASSERT_EQ(run->pending.size(), 1u);
    EXPECT_EQ(run->pending[0].unsettled, kTrashNeedsAccess);
    EXPECT_EQ(unsettledNotes(*runs),
              std::vector<std::string>{"Velkin needs Full Disk Access to look in the Trash."});
    // A compaction under the same refusal keeps the intent as it was.
    const JournalFile compacting(journal.path(), JournalLimits{.compactAtBytes = 0});
    ASSERT_FALSE(compactIfLarge(compacting));
    // Opened, but its names cannot be read: the same, with the error.
    sysfs::testing::reset();
    sysfs::testing::injectFault(sysfs::testing::Call::Open, EIO, sysfs::testing::kAlways,
                                box.trash());
    runs = readRuns(journal);
    ASSERT_TRUE(runs) << runs.error().message();
    ASSERT_EQ(runs->find(in.run)->pending.size(), 1u);
    EXPECT_EQ(unsettledNotes(*runs),
              std::vector<std::string>{"open " + box.trash() + ": input/output error"});

    sysfs::testing::reset();
    runs = readRuns(journal);
    ASSERT_TRUE(runs) << runs.error().message();
    run = runs->find(in.run);
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(run->items.size(), 1u);
    EXPECT_EQ(run->items[0].state, ItemState::InTrash);
    EXPECT_EQ(run->items[0].item.trashPath, box.trash() + "/0.cache");
}

// Without times of birth, an item changed in the Trash is still the item: a file written into a
// moved folder changes the folder's change time, and the breadcrumb naming this run and path
// still tells it, for a record and for an intent whose record a crash took. A new file at the
// original path on the freed inode of an item emptied from the Trash is not taken for the item
// put back.
TEST_F(WriteAheadTest, WithoutBirthTimesTheBreadcrumbTellsAChangedItem)
{
    ScratchMount disk =
        ScratchMount::ext4WithoutBirthTimes(box.home(), box.root / "ext4.img");
    VELKIN_REQUIRE_MOUNT(disk);
    // ext4 keeps the change times of 128-byte inodes to the second: write until it moves on.
    const auto writeInto = [](const std::string& dir, int64_t changedNs) {
        for (int i = 0;; ++i) {
            writeFile(dir + "/written later", "new");
            auto id = sysfs::identityAt(sysfs::At{AT_FDCWD, dir, dir});
            ASSERT_TRUE(id);
            if (id->changedNs != changedNs) {
                return;
            }
            ASSERT_LT(i, 400) << "the change time never moved on";
            ASSERT_EQ(::unlink((dir + "/written later").c_str()), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    const std::string app = box.home() + "/Library/Application Support/Tidewater";
    makeDirs(app);
    writeFile(app + "/state", "old");
    const std::vector<JournalRecord> records = moveRecorded({app}, journal);
    ASSERT_FALSE(records[0].bornNs) << "this file system keeps times of birth";
    ASSERT_TRUE(records[0].changedNs);
    writeInto(records[0].item.trashPath, *records[0].changedNs);
    PutBackOutcome out = putBack(records, &journal, {});
    ASSERT_EQ(out.results.size(), 1u);
    EXPECT_EQ(out.results[0].status, PutBackStatus::PutBack) << out.results[0].error.message();
    EXPECT_EQ(readFile(app + "/written later"), "new");

    // The intent alone, the item renamed and given its breadcrumb before the crash.
    const std::string trashed = box.trash() + "/Tidewater";
    auto id = sysfs::identityAt(sysfs::At{AT_FDCWD, app, app});
    ASSERT_TRUE(id);
    JournalIntent in{.run = "20261216-000000-000000aa",
                     .seq = 0,
                     .time = 1,
                     .item = MovedItem{.originalPath = app,
                                       .trashPath = {},
                                       .kind = "Support",
                                       .scope = "User",
                                       .device = id->device,
                                       .inode = id->inode},
                     .trashDir = box.trash()};
    ASSERT_FALSE(journal.append({encodeIntent(in)}));
    ASSERT_EQ(::rename(app.c_str(), trashed.c_str()), 0);
    ASSERT_TRUE(leaveBreadcrumb(sysfs::At{AT_FDCWD, trashed, trashed}, {app, in.run}));
    writeInto(trashed, id->changedNs);
    auto runs = readRuns(journal);
    ASSERT_TRUE(runs);
    const JournalRun* run = runs->find(in.run);
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(run->items.size(), 1u);
    EXPECT_EQ(run->items[0].state, ItemState::InTrash);
    EXPECT_EQ(run->items[0].item.trashPath, trashed);
    out = putBack(run->items, &journal, {});
    ASSERT_EQ(out.results.size(), 1u);
    EXPECT_EQ(out.results[0].status, PutBackStatus::PutBack) << out.results[0].error.message();

    // Emptied from the Trash, and a new file made at its old path on the freed inode.
    const std::vector<std::string> paths = files("back", 1);
    const std::vector<JournalRecord> moved = moveRecorded(paths, journal);
    ASSERT_EQ(::unlink(moved[0].item.trashPath.c_str()), 0);
    writeFile(paths[0], "someone else's");
    if (lstatOf(paths[0]).st_ino != moved[0].item.inode) {
        GTEST_SKIP() << "the inode was not reused";
    }
    out = putBack(moved, &journal, {});
    ASSERT_EQ(out.results.size(), 1u);
    EXPECT_EQ(out.results[0].status, PutBackStatus::NotInTrash);
    EXPECT_EQ(trashState(moved[0]), ItemState::Gone);
    EXPECT_EQ(readFile(paths[0]), "someone else's");
}

// Links take no breadcrumb on Linux, so on a file system without times of birth only their
// records tell them: a run killed mid-way leaves each moved link put back by velkin-restore, or
// named as not settled with the tool failing; never "nothing left" with items in the Trash.
TEST_F(WriteAheadTest, KilledMovesOfLinksWithoutBirthTimesArePutBackOrReported)
{
    ScratchMount disk =
        ScratchMount::ext4WithoutBirthTimes(box.home(), box.root / "ext4.img");
    VELKIN_REQUIRE_MOUNT(disk);
    constexpr size_t kLinks = 60;
    constexpr size_t kKillAt = 40;
    struct Case {
        const char* name;
        bool recordsLost;  // the journal refuses every write after the first item
    };
    for (const Case& c : {Case{"records written", false}, Case{"records lost", true}}) {
        SCOPED_TRACE(c.name);
        const std::string dir = box.home() + "/Library/Links/" + (c.recordsLost ? "lost" : "kept");
        makeDirs(dir);
        std::vector<std::string> links;
        for (size_t i = 0; i < kLinks; ++i) {
            links.push_back(dir + "/" + std::to_string(i) + ".link");
            ASSERT_EQ(::symlink(("target " + std::to_string(i)).c_str(), links.back().c_str()), 0);
        }
        ASSERT_TRUE(killedChild([&] {
            RunJournal runJournal(journal);
            MoveOptions o;
            o.journal = &runJournal;
            o.progress = [&](size_t done, size_t) {
                if (done == 1 && c.recordsLost) {
                    sysfs::testing::injectFault(sysfs::testing::Call::Write, EIO,
                                                sysfs::testing::kAlways, journal.path());
                }
                if (done == kKillAt) {
                    ::raise(SIGKILL);
                }
            };
            (void)moveToTrash(itemsOf(links), o);
        }));

        const ToolRun tool = runRestore({"put-back", "1"});
        EXPECT_EQ(tool.out.find("Nothing"), std::string::npos) << tool.out;
        size_t back = 0;
        size_t reported = 0;
        for (size_t i = 0; i < kLinks; ++i) {
            struct stat st {};
            if (::lstat(links[i].c_str(), &st) == 0) {
                EXPECT_TRUE(S_ISLNK(st.st_mode)) << links[i];
                back += i < kKillAt;
                continue;
            }
            EXPECT_NE(tool.out.find("not settled     " + links[i] + ": "), std::string::npos)
                << links[i] << " is neither back nor reported:\n"
                << tool.out;
            ++reported;
        }
        EXPECT_EQ(back + reported, kKillAt);
        EXPECT_EQ(reported, c.recordsLost ? kKillAt - 1 : 0u);
        EXPECT_EQ(tool.status, reported > 0 ? 1 : 0) << tool.out << tool.err;
    }
}

// Two put backs of the same run at once: each item goes back once, and the other one says it is
// back already, never "taken".
TEST_F(WriteAheadTest, TwoPutBacksAtOnce)
{
    const std::vector<std::string> paths = files("twice", 200);
    const std::vector<JournalRecord> records = moveRecorded(paths, journal);
    PutBackOutcome first;
    PutBackOutcome second;
    std::thread other([&] { second = putBack(records, &journal, {}); });
    first = putBack(records, &journal, {});
    other.join();
    for (const PutBackOutcome* out : {&first, &second}) {
        EXPECT_EQ(out->count(PutBackStatus::PutBack) + out->count(PutBackStatus::AlreadyBack),
                  paths.size());
        EXPECT_FALSE(out->journalError);
    }
    EXPECT_EQ(first.count(PutBackStatus::PutBack) + second.count(PutBackStatus::PutBack),
              paths.size());

    for (const std::string& p : paths) {
        EXPECT_EQ(readFile(p), p);
    }
    auto runs = readRuns(journal);
    ASSERT_TRUE(runs);
    for (const JournalRecord& r : runs->runs[0].items) {
        EXPECT_EQ(r.state, ItemState::PutBack) << r.seq;
    }
}

// A journal edited by hand: a record whose Trash path lies outside every Trash folder is refused
// whatever is there; an item named twice is put back once; sizes never overflow the total.
TEST_F(WriteAheadTest, HandEditedJournalIsNotFollowed)
{
    const std::string secret = box.root / "elsewhere/secret";
    makeDirs(parentDir(secret));
    writeFile(secret, "not yours");
    const struct stat st = lstatOf(secret);
    JournalRecord forged{.run = "20261216-000000-0000000f",
                         .seq = 0,
                         .time = 1,
                         .item = MovedItem{.originalPath = box.home() + "/Library/Prefs/x",
                                           .trashPath = secret,
                                           .kind = "Prefs",
                                           .scope = "User",
                                           .sizeBytes = INT64_MAX,
                                           .device = st.st_dev,
                                           .inode = st.st_ino}};
    JournalRecord twin = forged;
    twin.seq = 1;
    ASSERT_FALSE(journal.append({encodeRecord(forged), encodeRecord(twin)}));
    auto runs = readRuns(journal);
    ASSERT_TRUE(runs);
    EXPECT_EQ(runs->runs[0].totalBytes(), INT64_MAX);

    const PutBackOutcome out = putBack(runs->runs[0].items, &journal, {});
    ASSERT_EQ(out.results.size(), 2u);
    EXPECT_EQ(out.results[0].status, PutBackStatus::Failed);
    EXPECT_EQ(out.results[0].error.message(),
              secret + ": not in a Trash folder; the record is refused");
    EXPECT_EQ(readFile(secret), "not yours");
    EXPECT_FALSE(exists(forged.item.originalPath));

    // The same item twice in one put back goes back once.
    const std::vector<std::string> paths = files("dup", 1);
    const std::vector<JournalRecord> records = moveRecorded(paths, journal);
    const PutBackOutcome dup = putBack({records[0], records[0]}, &journal, {});
    ASSERT_EQ(dup.results.size(), 1u);
    EXPECT_EQ(dup.results[0].status, PutBackStatus::PutBack);
}

// With the journal gone, velkin-restore finds the moved items by their breadcrumbs.
TEST_F(WriteAheadTest, BreadcrumbsPutBackWithoutTheJournal)
{
    const std::vector<std::string> paths = files("crumbs", 2);
    const std::vector<JournalRecord> records = moveRecorded(paths, journal);
    const auto crumb = readBreadcrumb(sysfs::At{AT_FDCWD, records[0].item.trashPath,
                                                records[0].item.trashPath});
    ASSERT_TRUE(crumb);
    EXPECT_EQ(crumb->originalPath, paths[0]);
    EXPECT_EQ(crumb->run, records[0].run);
    ASSERT_EQ(::unlink(journal.path().c_str()), 0);

    const ToolRun list = runRestore({"--breadcrumbs", "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find(records[0].run), std::string::npos) << list.out;
    const ToolRun back = runRestore({"--breadcrumbs", "put-back", "1"});
    EXPECT_EQ(back.status, 0) << back.out << back.err;
    for (const std::string& p : paths) {
        EXPECT_EQ(readFile(p), p);
        char buf[16];
        EXPECT_LT(::lgetxattr(p.c_str(), breadcrumbName().c_str(), buf, sizeof buf), 0);
    }
}

}  // namespace
}  // namespace velkin
