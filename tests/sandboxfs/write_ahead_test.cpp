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
    for (int i = 0; i < 10; ++i) {
        moveRecorded(files("old" + std::to_string(i), 20), journal);
    }
    // Bounds from what was written, since every line holds paths below this test's home.
    const size_t before = *journal.size();
    JournalLimits limits;
    limits.compactAtBytes = before / 2;
    limits.keepRuns = 2;
    const JournalFile small(journal.path(), limits);
    const std::vector<std::string> paths = files("new", 3);
    EXPECT_TRUE(killedChild([&] {
        RunJournal run(small);
        MoveOptions o{.journal = &run};
        o.progress = [](size_t, size_t) { ::raise(SIGKILL); };
        (void)moveToTrash(itemsOf(paths), o);
    }));
    EXPECT_LT(*small.size(), before) << "compacted before the run";
    auto runs = readRuns(small);
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->runs[0].items.size(), 1u);
    EXPECT_EQ(runs->runs[0].items[0].item.originalPath, paths[0]);
    EXPECT_EQ(runs->runs[0].items[0].state, ItemState::InTrash);
    const PutBackOutcome out = putBack(runs->runs[0].items, &small, {});
    EXPECT_EQ(out.count(PutBackStatus::PutBack), 1u);
    EXPECT_EQ(readFile(paths[0]), paths[0]);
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

    // The same for an intent whose record was never written.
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
    ASSERT_EQ(pending->items.size(), 1u);
    EXPECT_EQ(pending->items[0].state, ItemState::Gone);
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
