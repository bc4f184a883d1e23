#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/trash/journal_file.h"
#include "core/trash/journal_lines.h"
#include "core/trash/journal_runs.h"
#include "core/trash/run_journal.h"
#include "scan_test_util.h"

namespace velkin {
namespace {

using namespace std::string_literals;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

JournalRecord record(std::string run, uint64_t seq, std::string original,
                     std::string trash = "/Users/ann/.Trash/x")
{
    return JournalRecord{.run = std::move(run),
                         .seq = seq,
                         .time = 1765707302,
                         .item = MovedItem{.originalPath = std::move(original),
                                           .trashPath = std::move(trash),
                                           .kind = "Prefs",
                                           .scope = "User",
                                           .sizeBytes = 2300,
                                           .device = 16777220,
                                           .inode = 18446744073709551615ull},
                         .state = ItemState::InTrash};
}

// One item through the run's journal as the mover records it: its intent, then its record.
Error recordMove(RunJournal& run, const MovedItem& item)
{
    auto seq = run.intend({MoveIntent{.item = item, .trashDir = parentDir(item.trashPath)}});
    if (!seq) {
        return seq.error();
    }
    run.moved(*seq, MoveDone{.trashPath = item.trashPath});
    return run.end();
}

void expectSame(const JournalRecord& a, const JournalRecord& b)
{
    EXPECT_EQ(a.run, b.run);
    EXPECT_EQ(a.seq, b.seq);
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.item.originalPath, b.item.originalPath);
    EXPECT_EQ(a.item.trashPath, b.item.trashPath);
    EXPECT_EQ(a.item.kind, b.item.kind);
    EXPECT_EQ(a.item.scope, b.item.scope);
    EXPECT_EQ(a.item.sizeBytes, b.item.sizeBytes);
    EXPECT_EQ(a.item.device, b.item.device);
    EXPECT_EQ(a.item.inode, b.item.inode);
    EXPECT_EQ(a.bornNs, b.bornNs);
    EXPECT_EQ(a.state, b.state);
}

std::string header()
{
    return encodeHeader() + "\n";
}

// Paths go back exactly where they came from, so they must survive byte for byte, whatever
// they hold.
TEST(JournalLinesTest, RecordsKeepEveryByteOfTheirPaths)
{
    const std::string paths[] = {
        "/Users/ann/Library/Preferences/com.example.App.plist",
        "/Users/ann/Library/Caches/Caf\xc3\xa9 \"quoted\" back\\slash\nnew line\t\x1b[31m",
        "/Users/ann/Library/Logs/not utf-8 \xff\xfe\x80",
        "/Users/ann/Library/\xe2\x80\xae"
        "reversed",
    };
    for (const std::string& p : paths) {
        JournalRecord r = record("run-1", 7, p, "/Users/ann/.Trash/" + baseName(p) + " (2)");
        r.state = ItemState::PutBack;
        r.bornNs = p.size() % 2 ? std::optional<int64_t>(1765707302123456789) : std::nullopt;
        r.item.kind = "Cache \x01\x1f\x7f \"k\" \xc3";
        const std::string line = encodeRecord(r);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        // Written by hand, field by field: exactly the text the JSON library writes for it.
        EXPECT_EQ(line, nlohmann::ordered_json::parse(line).dump());
        r.item.kind = "Cache \x01\x1f\x7f \"k\" \xef\xbf\xbd";
        auto back = decodeLine(line);
        ASSERT_TRUE(back && std::holds_alternative<JournalRecord>(*back)) << line;
        expectSame(std::get<JournalRecord>(*back), r);
    }

    const JournalMark mark{.run = "run-1", .seq = 3, .time = 5, .state = ItemState::Gone};
    auto back = decodeLine(encodeMark(mark));
    ASSERT_TRUE(back && std::holds_alternative<JournalMark>(*back));
    EXPECT_EQ(std::get<JournalMark>(*back).seq, 3u);
    EXPECT_EQ(std::get<JournalMark>(*back).state, ItemState::Gone);
}

// A line we would never write is passed over, never trusted: above all, no path that could
// send an item anywhere but to a plain absolute place.
TEST(JournalLinesTest, LinesWeWouldNeverWriteAreRefused)
{
    const std::string good = encodeRecord(record("run-1", 0, "/Users/ann/Library/a"));
    const auto with = [&](const std::string& key, const std::string& value) {
        std::string line = good;
        const size_t at = line.find("\"" + key + "\":");
        const size_t start = at + key.size() + 3;
        size_t end = start;
        if (line[start] == '"') {
            end = line.find('"', start + 1) + 1;
        } else {
            end = line.find_first_of(",}", start);
        }
        return line.replace(start, end - start, value);
    };
    ASSERT_TRUE(decodeLine(good));
    const std::string bad[] = {
        "",
        "not json",
        "[1,2,3]",
        "null",
        good.substr(0, good.size() / 2),
        with("original", "\"relative/path\""),
        with("original", "\"/Users/ann/../root/x\""),
        with("original", "\"/\""),
        with("original", "\"/Users/ann/Library/a/\""),
        with("original", "{\"hex\":\"2f6\"}"),
        with("original", "{\"hex\":\"2f00\"}"),
        with("original", "{\"hex\":\"zz\"}"),
        with("original", "7"),
        with("trash", "\"Trash/x\""),
        with("size", "-1"),
        with("size", "1.5"),
        with("dev", "-3"),
        with("run", "\"\""),
        with("run", "\"has space\""),
        with("n", "\"7\""),
        good.substr(0, good.size() - 1) + ",\"born\":\"yesterday\"}",
        "{\"mark\":\"restored\",\"run\":\"r\",\"n\":0,\"time\":0}",
        "{\"mark\":\"gone\",\"run\":\"r\",\"time\":0}",
        std::string(100000, '['),
        "{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}",
        "{\"run\":\"" + std::string(200000, 'r') + "\"}",
    };
    for (const std::string& line : bad) {
        EXPECT_FALSE(decodeLine(line)) << line.substr(0, 120);
    }
}

TEST(JournalLinesTest, HeaderSaysWhoseFileItIs)
{
    EXPECT_EQ(checkHeader(encodeHeader()), HeaderCheck::Ours);
    EXPECT_EQ(checkHeader(R"({"journal":"velkin moves","version":2})"), HeaderCheck::Newer);
    EXPECT_EQ(checkHeader(R"({"journal":"someone else","version":1})"), HeaderCheck::NotOurs);
    EXPECT_EQ(checkHeader(R"({"journal":"velkin moves"})"), HeaderCheck::NotOurs);
    EXPECT_EQ(checkHeader("\x7f"
                          "ELF\x02\x01"),
              HeaderCheck::NotOurs);
}

class JournalFileTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir / "config/velkin/moves.jsonl";
    JournalFile file{path};

    std::vector<JournalRecord> recordsIn(const JournalRuns& runs)
    {
        std::vector<JournalRecord> out;
        for (const JournalRun& run : runs.runs) {
            out.insert(out.end(), run.items.begin(), run.items.end());
        }
        return out;
    }
};

TEST_F(JournalFileTest, FirstAppendMakesAnOwnerOnlyJournal)
{
    auto none = file.read();
    ASSERT_TRUE(none) << none.error().message();
    EXPECT_TRUE(none->lines.empty());
    struct stat st {};
    EXPECT_NE(::lstat((dir / "config/velkin").c_str(), &st), 0) << "reading creates nothing";

    RunJournal run(file);
    const Error relative = recordMove(run, record("x", 0, "Library/a").item);
    EXPECT_EQ(relative.message(),
              "record the move of Library/a: the journal keeps absolute, clean paths only");
    ASSERT_FALSE(recordMove(run, record("x", 0, "/Users/ann/Library/a").item));
    ASSERT_FALSE(recordMove(run, record("x", 0, "/Users/ann/Library/b").item));

    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::lstat((dir / "config/velkin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(readFile(path).starts_with(header()));

    auto runs = readRuns(file);
    ASSERT_TRUE(runs) << runs.error().message();
    ASSERT_EQ(runs->runs.size(), 1u);
    const JournalRun& r = runs->runs[0];
    EXPECT_EQ(r.id, run.run());
    ASSERT_EQ(r.items.size(), 2u);
    EXPECT_EQ(r.items[0].item.originalPath, "/Users/ann/Library/a");
    EXPECT_EQ(r.items[1].seq, 1u);
    EXPECT_EQ(r.totalBytes(), 4600);
    EXPECT_EQ(r.count(ItemState::InTrash), 2u);
}

// The last outcomes of a run need no sync of their own while a birth time names each item; an
// item named only by its change time and breadcrumb is lost with that outcome, so then they are
// synced at the end; one with neither birth time nor breadcrumb (a link) is synced at once.
TEST_F(JournalFileTest, LastOutcomesAreSyncedOnlyWhenOnlyTheyTellTheItem)
{
    struct Case {
        std::optional<int64_t> born;
        std::optional<int64_t> changed;
        bool crumb;
        int syncsAtMove;
        int syncsAtEnd;
    };
    for (const Case c : {Case{1765707302000000000, std::nullopt, true, 0, 0},
                         Case{std::nullopt, 1765707302000000001, true, 0, 1},
                         Case{std::nullopt, 1765707302000000001, false, 1, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.syncsAtMove << c.syncsAtEnd);
        RunJournal run(file);
        ASSERT_FALSE(run.begin());
        const MovedItem item = record("x", 0, "/Users/ann/Library/a").item;
        auto seq = run.intend(
            {MoveIntent{.item = item, .trashDir = "/Users/ann/.Trash", .bornNs = c.born}});
        ASSERT_TRUE(seq) << seq.error().message();
        sysfs::testing::reset();
        run.moved(*seq, MoveDone{.trashPath = item.trashPath,
                                 .device = item.device,
                                 .inode = item.inode,
                                 .bornNs = c.born,
                                 .changedNs = c.changed,
                                 .crumb = c.crumb});
        EXPECT_EQ(sysfs::testing::callCount(sysfs::testing::Call::Fsync, path), c.syncsAtMove);
        sysfs::testing::reset();
        ASSERT_FALSE(run.end());
        EXPECT_EQ(sysfs::testing::callCount(sysfs::testing::Call::Fsync, path), c.syncsAtEnd);
    }
    sysfs::testing::reset();
}

// A crash in the middle of an append leaves half a line at the end: reading passes over it,
// and the next append starts on a line of its own instead of joining it.
TEST_F(JournalFileTest, TornLastLineIsPassedOverAndNeverSwallowsTheNext)
{
    const std::string first = encodeRecord(record("run-a", 0, "/Users/ann/Library/a"));
    const std::string torn = encodeRecord(record("run-a", 1, "/Users/ann/Library/b"));
    writeFile(path, header() + first + "\n" + torn.substr(0, torn.size() - 9));

    auto text = file.read();
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(text->lines, std::vector<std::string>{first});

    ASSERT_FALSE(file.append({encodeRecord(record("run-b", 0, "/Users/ann/Library/c"))}));
    auto runs = readRuns(file);
    ASSERT_TRUE(runs) << runs.error().message();
    EXPECT_EQ(runs->skippedLines, 1u);
    ASSERT_EQ(runs->runs.size(), 2u);
    EXPECT_EQ(runs->runs[0].id, "run-b");
    EXPECT_EQ(runs->runs[0].items[0].item.originalPath, "/Users/ann/Library/c");
    EXPECT_EQ(runs->runs[1].items.size(), 1u);
}

// Whatever sits under the journal's name that is not a journal of ours stays exactly as it
// is: every operation says why it cannot go on, nothing is appended, replaced or compacted.
TEST_F(JournalFileTest, WhatIsNotOurJournalIsNeverWrittenOrLost)
{
    const std::string ours = header() + encodeRecord(record("r", 0, "/Users/ann/Library/a")) + "\n";
    struct Case {
        std::string name;
        std::function<void()> make;
        std::string says;
    };
    const Case cases[] = {
        {"another program's JSON lines",
         [&] { writeFile(path, "{\"journal\":\"other\",\"version\":1}\n{\"a\":1}\n"); },
         "not a Velkin move journal; left as it is"},
        {"not JSON",
         [&] {
             writeFile(path,
                       "\x7f"
                       "ELF\x02\x01\x01\0\0\0garbage"s);
         },
         "not a Velkin move journal; left as it is"},
        {"a record with no header", [&] { writeFile(path, ours.substr(header().size())); },
         "not a Velkin move journal; left as it is"},
        {"a newer journal",
         [&] { writeFile(path, "{\"journal\":\"velkin moves\",\"version\":9}\n"); },
         "written by a newer version of Velkin; left as it is"},
        {"ours, but beyond the size bound",
         [&] {
             writeFile(path, ours);
             ASSERT_EQ(::truncate(path.c_str(), 65 * 1024 * 1024), 0);
         },
         "larger than 67108864 bytes; left as it is"},
        {"a FIFO",
         [&] {
             testing::makeDirs(dir / "config/velkin");
             ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         },
         "not a regular file"},
        {"a link to a journal elsewhere",
         [&] {
             writeFile(dir / "elsewhere", ours);
             testing::makeDirs(dir / "config/velkin");
             ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), path.c_str()), 0);
         },
         "a symbolic link; left as it is"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir / "config");
        c.make();
        struct stat before {};
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        // The oversized file is compared by its size and time of change alone.
        const bool compare = S_ISREG(before.st_mode) && before.st_size < 4096;
        const std::string bytes = compare ? readFile(path) : "";

        auto text = file.read();
        ASSERT_FALSE(text);
        EXPECT_TRUE(text.error().message().find(c.says) != std::string::npos)
            << text.error().message();

        RunJournal run(file);
        const Error appended = recordMove(run, record("x", 0, "/Users/ann/Library/z").item);
        ASSERT_TRUE(appended);
        EXPECT_TRUE(appended.message().find(c.says) != std::string::npos) << appended.message();
        EXPECT_TRUE(file.rewrite(
            [](std::vector<std::string>) { return std::optional(std::vector<std::string>{}); }));

        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        if (compare) {
            EXPECT_TRUE(readFile(path) == bytes);
        }
    }
    EXPECT_EQ(readFile(dir / "elsewhere"), ours);
}

// Writers take the lock beside the journal. One held too long makes a record fail instead of
// hanging the mover's thread; anything but a plain file under the lock's name is left alone.
TEST_F(JournalFileTest, LockThatCannotBeHadFailsTheWriteAndChangesNothing)
{
    JournalLimits limits;
    limits.lockPatience = std::chrono::milliseconds(20);
    JournalFile impatient(path, limits);
    const std::string lockPath = path + ".lock";
    const std::string line = encodeRecord(record("r", 0, "/Users/ann/Library/a"));
    ASSERT_FALSE(impatient.append({line}));
    const std::string before = readFile(path);

    {
        sysfs::Fd holder(sysfs::open(lockPath, O_RDWR).value());
        ASSERT_FALSE(sysfs::lockExclusive(holder.get(), lockPath));
        auto held = std::async(std::launch::async, [&] { return impatient.append({line}); });
        // Only so that a wait without bound fails instead of hanging the run.
        if (held.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            holder = sysfs::Fd();
            ADD_FAILURE() << "the writer waited on past its patience";
        }
        EXPECT_EQ(held.get().message(), "lock " + lockPath + ": held by another process");
        EXPECT_TRUE(impatient.rewrite(
            [](std::vector<std::string>) { return std::optional(std::vector<std::string>{}); }));
        EXPECT_EQ(readFile(path), before);
    }
    ASSERT_FALSE(impatient.append({line}));

    struct Case {
        std::string name;
        std::function<void()> make;
        std::string says;
    };
    const Case cases[] = {
        {"a link", [&] { ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), lockPath.c_str()), 0); },
         lockPath + ": a symbolic link; left as it is"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lockPath.c_str(), 0600), 0); },
         lockPath + ": not a regular file; left as it is"},
    };
    const std::string now = readFile(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::unlink(lockPath.c_str()), 0);
        c.make();
        EXPECT_EQ(impatient.append({line}).message(), c.says);
        EXPECT_EQ(readFile(path), now);
    }
    struct stat st {};
    EXPECT_NE(::lstat((dir / "elsewhere").c_str(), &st), 0) << "the link was followed";
}

TEST_F(JournalFileTest, AppendNeverTakesTheFileBeyondItsBound)
{
    JournalLimits limits;
    limits.maxBytes = 500;
    JournalFile small(path, limits);
    const std::string line = encodeRecord(record("r", 0, "/Users/ann/Library/a"));
    ASSERT_LT(header().size() + 2 * (line.size() + 1), 500u);
    ASSERT_GT(header().size() + 3 * (line.size() + 1), 500u);
    ASSERT_FALSE(small.append({line}));
    ASSERT_FALSE(small.append({line}));
    const std::string before = readFile(path);
    const Error full = small.append({line});
    EXPECT_EQ(full.code(), EFBIG);
    EXPECT_EQ(full.message(), path + ": the move journal is full (500 bytes)");
    EXPECT_EQ(readFile(path), before);
}

// Compaction folds marks into their items and keeps what is in the Trash whatever its age;
// only history (what is back or gone) is bounded, by the newest runs.
TEST_F(JournalFileTest, MarksAndCompaction)
{
    JournalLimits limits;
    limits.compactAtBytes = 0;  // every mark compacts
    limits.keepRuns = 2;
    JournalFile file(path, limits);
    std::vector<std::string> lines;
    for (const char* run : {"run-0", "run-1", "run-2", "run-3"}) {
        for (uint64_t n = 0; n < 2; ++n) {
            lines.push_back(
                encodeRecord(record(run, n, "/L/" + std::string(run) + std::to_string(n))));
        }
    }
    ASSERT_FALSE(file.append(lines));
    ASSERT_FALSE(file.append({"{\"torn\":"}));
    ASSERT_FALSE(file.append(
        {encodeMark({.run = "run-3", .seq = 1, .time = 9, .state = ItemState::PutBack}),
         encodeMark({.run = "run-0", .seq = 0, .time = 9, .state = ItemState::PutBack}),
         encodeMark({.run = "run-0", .seq = 1, .time = 9, .state = ItemState::Gone}),
         encodeMark({.run = "run-1", .seq = 1, .time = 9, .state = ItemState::Gone}),
         encodeMark({.run = "gone-run", .seq = 0, .time = 9, .state = ItemState::Gone})}));
    auto before = readRuns(file);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->runs.size(), 4u);
    EXPECT_EQ(before->skippedLines, 1u);
    EXPECT_EQ(before->find("run-3")->items[1].state, ItemState::PutBack);

    ASSERT_FALSE(
        markItems(file, {{.run = "run-2", .seq = 0, .time = 9, .state = ItemState::Gone}}));

    auto after = readRuns(file);
    ASSERT_TRUE(after) << after.error().message();
    EXPECT_EQ(after->skippedLines, 0u);
    // run-0 is all back or gone and past the two runs of history: it goes. run-1 is older
    // still, but one of its items is in the Trash: that one stays.
    ASSERT_EQ(after->runs.size(), 3u);
    EXPECT_EQ(after->runs[0].id, "run-3");
    EXPECT_EQ(after->runs[1].id, "run-2");
    EXPECT_EQ(after->runs[2].id, "run-1");
    EXPECT_EQ(after->runs[0].items[1].state, ItemState::PutBack);
    EXPECT_EQ(after->runs[1].items[0].state, ItemState::Gone);
    EXPECT_EQ(after->runs[1].items[1].state, ItemState::InTrash);
    ASSERT_EQ(after->runs[2].items.size(), 1u);
    EXPECT_EQ(after->runs[2].items[0].seq, 0u);
    EXPECT_EQ(after->runs[2].items[0].state, ItemState::InTrash);
    const std::string text = readFile(path);
    EXPECT_EQ(text.find("\"mark\""), std::string::npos) << "marks are folded into their items";
    EXPECT_EQ(checkHeader(text.substr(0, text.find('\n'))), HeaderCheck::Ours);
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // Without room for history the newest run stays whole, and of the others what is in the
    // Trash.
    limits.keepBytes = 1;
    EXPECT_EQ(compactedLines(*after, limits).size(), 4u);
}

// A compaction killed before its rename leaves its new file beside the journal; the next
// writer to take the lock removes it, and nothing else.
TEST_F(JournalFileTest, LeftoversOfAKilledCompactionGoAtTheNextOpen)
{
    ASSERT_FALSE(file.append({encodeRecord(record("r", 0, "/Users/ann/Library/a"))}));
    const std::filesystem::path folder = dir / "config/velkin";
    writeFile(folder / ".moves.jsonl.Ab3xYz", header());
    writeFile(folder / ".moves.jsonl.notours", "kept");
    writeFile(folder / "moves.jsonl.Ab3xYz", "kept");
    RunJournal run(file);
    ASSERT_FALSE(run.begin());
    ASSERT_FALSE(run.end());
    struct stat st {};
    EXPECT_NE(::lstat((folder / ".moves.jsonl.Ab3xYz").c_str(), &st), 0);
    EXPECT_EQ(readFile(folder / ".moves.jsonl.notours"), "kept");
    EXPECT_EQ(readFile(folder / "moves.jsonl.Ab3xYz"), "kept");
}

// A put back made while a run is under way records the item from its intent before the mover
// writes its own record: the second record is no damage, and the put back stands.
TEST_F(JournalFileTest, SecondRecordOfAnItemIsNoDamage)
{
    const JournalRecord moved = record("20261216-101502-3f9a2c1b", 0, "/Users/ann/Library/a");
    JournalIntent in{.run = moved.run, .seq = 0, .time = moved.time, .item = moved.item,
                     .trashDir = "/Users/ann/.Trash"};
    in.item.trashPath.clear();
    ASSERT_FALSE(file.append({encodeIntent(in)}));
    JournalRecord resolved = moved;
    resolved.fromIntent = true;
    ASSERT_FALSE(markItems(file,
                           {{.run = moved.run, .seq = 0, .time = 9, .state = ItemState::PutBack}},
                           {resolved}));
    ASSERT_FALSE(file.append({encodeRecord(moved)}));
    auto runs = readRuns(file);
    ASSERT_TRUE(runs) << runs.error().message();
    EXPECT_EQ(runs->skippedLines, 0u);
    ASSERT_EQ(runs->runs.size(), 1u);
    ASSERT_EQ(runs->runs[0].items.size(), 1u);
    EXPECT_EQ(runs->runs[0].items[0].state, ItemState::PutBack);
}

// One run's intents and records together may come to more than the file may hold, while its
// items alone fit: folded between batches, the run is recorded whole.
TEST_F(JournalFileTest, RunWhoseIntentsAndRecordsOutgrowTheFileIsRecordedWhole)
{
    constexpr int kBatches = 10;
    constexpr int kPerBatch = 100;
    const MovedItem sample = record("x", 0, "/Users/ann/Library/Caches/c/0000").item;
    JournalIntent in{.run = "20261216-101502-3f9a2c1b", .seq = 999, .time = 1765707302,
                     .item = sample, .trashDir = "/Users/ann/.Trash"};
    const size_t intentBytes = encodeIntent(in).size() + 1;
    const size_t recordBytes = encodeRecord(record(in.run, 999, sample.originalPath)).size() + 1;
    JournalLimits limits;
    limits.maxBytes = kBatches * kPerBatch * (intentBytes + recordBytes) * 3 / 4;
    ASSERT_GT(limits.maxBytes, kBatches * kPerBatch * recordBytes * 5 / 4);
    limits.compactAtBytes = 3 * kPerBatch * (intentBytes + recordBytes);
    const JournalFile bounded(path, limits);
    RunJournal run(bounded);
    for (int b = 0; b < kBatches; ++b) {
        std::vector<MoveIntent> batch;
        for (int i = 0; i < kPerBatch; ++i) {
            MovedItem item = sample;
            char name[8];
            std::snprintf(name, sizeof name, "%04d", b * kPerBatch + i);
            item.originalPath = "/Users/ann/Library/Caches/c/" + std::string(name);
            item.trashPath = "/Users/ann/.Trash/" + std::string(name);
            batch.push_back(MoveIntent{.item = item, .trashDir = "/Users/ann/.Trash"});
        }
        auto first = run.intend(batch);
        ASSERT_TRUE(first) << first.error().message();
        for (int i = 0; i < kPerBatch; ++i) {
            run.moved(*first + i, MoveDone{.trashPath = batch[i].item.trashPath});
        }
    }
    ASSERT_FALSE(run.end());
    auto runs = readRuns(bounded);
    ASSERT_TRUE(runs) << runs.error().message();
    ASSERT_EQ(runs->runs.size(), 1u);
    EXPECT_EQ(runs->runs[0].count(ItemState::InTrash), size_t(kBatches * kPerBatch));
    EXPECT_EQ(runs->skippedLines, 0u);
}

// The window and velkin-restore may write at once: appends never mix, and a compaction in one
// process never drops what another appended meanwhile.
TEST_F(JournalFileTest, TwoProcessesAppendAndCompactWithoutLosingALine)
{
    JournalLimits limits;
    limits.compactAtBytes = 2048;  // compacts at the start of nearly every run
    limits.keepRuns = 1000;
    limits.keepBytes = 64 * 1024 * 1024;
    JournalFile file(path, limits);
    constexpr int kWriters = 3;
    constexpr int kRuns = 10;
    constexpr int kItems = 6;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int r = 0; r < kRuns; ++r) {
                RunJournal run(file);
                for (int i = 0; i < kItems; ++i) {
                    const std::string p = "/Users/ann/Library/w" + std::to_string(w) + "-" +
                                          std::to_string(r) + "-" + std::to_string(i);
                    failures += static_cast<bool>(recordMove(run, record("x", 0, p).item));
                }
                failures += static_cast<bool>(markItems(
                    file, {{.run = run.run(), .seq = 0, .time = 1, .state = ItemState::Gone}}));
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto runs = readRuns(file);
    ASSERT_TRUE(runs) << runs.error().message();
    EXPECT_EQ(runs->skippedLines, 0u);
    ASSERT_EQ(runs->runs.size(), size_t(kWriters * kRuns));
    for (const JournalRun& run : runs->runs) {
        ASSERT_EQ(run.items.size(), size_t(kItems)) << run.id;
        EXPECT_EQ(run.items[0].state, ItemState::Gone) << run.id;
        for (int i = 0; i < kItems; ++i) {
            EXPECT_EQ(run.items[i].seq, uint64_t(i));
        }
    }
}

// Intents, the lines saying an item stayed, and the fields later versions add: written and read
// back whole, and folded into runs (an intent with its record is the record; one that stayed is
// nothing; one with neither waits to be settled on disk).
TEST(JournalLinesTest, IntentsAndWhatBecameOfThem)
{
    JournalRecord moved = record("20261216-101502-3f9a2c1b", 0, "/Users/ann/Library/a");
    moved.item.app = "Tidewater Notes";
    moved.item.volume = "/Volumes/Backup";
    moved.item.volumeDevice = 42;
    moved.changedNs = 1765707302123456789;
    moved.crumb = true;
    const JournalIntent in{.run = moved.run,
                           .seq = 1,
                           .time = 1765707302,
                           .item = record("x", 0, "/Users/ann/Library/b", "").item,
                           .trashDir = "/Users/ann/.Trash",
                           .bornNs = 5};
    auto line = decodeLine(encodeRecord(moved));
    ASSERT_TRUE(line);
    const auto& back = std::get<JournalRecord>(*line);
    expectSame(back, moved);
    EXPECT_EQ(back.item.app, "Tidewater Notes");
    EXPECT_EQ(back.item.volume, "/Volumes/Backup");
    EXPECT_EQ(back.item.volumeDevice, 42u);
    EXPECT_EQ(back.changedNs, moved.changedNs);
    EXPECT_TRUE(back.crumb);
    auto intent = decodeLine(encodeIntent(in));
    ASSERT_TRUE(intent);
    EXPECT_EQ(std::get<JournalIntent>(*intent).trashDir, "/Users/ann/.Trash");
    EXPECT_EQ(std::get<JournalIntent>(*intent).bornNs, 5);

    JournalIntent stays = in;
    stays.seq = 2;
    JournalIntent confirmed = in;
    confirmed.seq = 0;
    const JournalRuns runs =
        foldRuns({encodeIntent(confirmed), encodeIntent(in), encodeIntent(stays),
                  encodeRecord(moved), encodeStayed({.run = in.run, .seq = 2})});
    ASSERT_EQ(runs.runs.size(), 1u);
    EXPECT_EQ(runs.skippedLines, 0u);
    ASSERT_EQ(runs.runs[0].items.size(), 1u);
    EXPECT_EQ(runs.runs[0].items[0].item.originalPath, "/Users/ann/Library/a");
    ASSERT_EQ(runs.runs[0].pending.size(), 1u);
    EXPECT_EQ(runs.runs[0].pending[0].seq, 1u);
}

TEST(JournalRunsTest, RunsAreNamedByTheirApps)
{
    const struct {
        std::vector<std::string> apps;
        std::string want;
    } cases[] = {
        {{}, ""},
        {{"Tidewater Notes"}, "Tidewater Notes"},
        {{"Tidewater Notes", "", "Tidewater Notes", "Chartwell"}, "Tidewater Notes and Chartwell"},
        {{"Tidewater Notes", "Chartwell", "Lumen"}, "Tidewater Notes, Chartwell and Lumen"},
        {{"Tidewater Notes", "Chartwell", "Lumen", "Moorhen"},
         "Tidewater Notes, Chartwell and 2 more apps"},
    };
    for (const auto& c : cases) {
        JournalRun run;
        for (const std::string& app : c.apps) {
            run.items.push_back(record("x", run.items.size(), "/Users/ann/Library/a"));
            run.items.back().item.app = app;
        }
        EXPECT_EQ(run.appsText(), c.want);
    }
}

}  // namespace
}  // namespace velkin
