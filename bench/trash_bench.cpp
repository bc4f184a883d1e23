// moveToTrash on N items that all share one name against N items of distinct names, in the same
// run. Same-named items each need a counter ("item (1).txt", "item (2).txt", ...); the mover
// remembers where the counter stands, so both should cost about the same.
//
// And 2,000 single-file moves written ahead in the move journal (intents, records) against the
// same moves unrecorded, both leaving their breadcrumbs: recording should cost at most half as
// much again.
//
// And the compaction of a journal of 100,000 items, all still in the Trash (so that it keeps
// them all), against writing that journal as a run does (intents in batches, then records).
// Its counters say what one item costs the journal, written and compacted. And that run written
// within the journal's own bounds (64 MiB), which it outgrows unless it folds its lines as it
// goes, against the same run with room to spare.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bench_data.h"
#include "core/trash/journal_file.h"
#include "core/trash/journal_runs.h"
#include "core/trash/run_journal.h"
#include "core/trash/trash.h"
#include "ratio_reporter.h"

namespace velkin::bench {
namespace {

namespace fs = std::filesystem;

// A home of its own and N items, each in a folder of its own.
class Scene {
public:
    Scene(const std::string& name, int items, bool sameName)
        : root_(std::string(VELKIN_BENCH_DATA_DIR) + "/" + name)
    {
        fs::remove_all(root_);
        for (int i = 0; i < items; ++i) {
            const std::string dir = root_ + "/src/" + std::to_string(i);
            fs::create_directories(dir);
            paths_.push_back(dir + "/" + (sameName ? "item" : "item-" + std::to_string(i)) +
                             ".txt");
        }
        fs::create_directories(root_ + "/home");
    }
    ~Scene() { fs::remove_all(root_); }

    // The items back in place and the Trash empty, as before a run.
    void reset() const
    {
        fs::remove_all(root_ + "/home/.Trash");
        fs::remove_all(root_ + "/config");
        for (const std::string& p : paths_) {
            writeText(p, "x");
        }
    }
    std::string home() const { return root_ + "/home"; }
    std::string journal() const { return root_ + "/config/velkin/moves.jsonl"; }
    const std::vector<std::string>& paths() const { return paths_; }

private:
    std::string root_;
    std::vector<std::string> paths_;
};

void moveAll(benchmark::State& state, bool sameName)
{
    const Scene scene(sameName ? "trash-same" : "trash-distinct", static_cast<int>(state.range(0)),
                      sameName);
    ::setenv("HOME", scene.home().c_str(), 1);
    for (auto _ : state) {
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
        std::vector<MoveItem> items;
        for (const std::string& p : scene.paths()) {
            items.push_back({.path = p});
        }
        const MoveOutcome out = moveToTrash(items, MoveOptions{});
        if (out.ended || out.moved.size() != items.size()) {
            state.SkipWithError(out.ended ? out.ended.message().c_str() : "an item was not moved");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void moveRecordedOrNot(benchmark::State& state, bool recorded)
{
    // Names of one length: the breadcrumbs then differ in the same places on both sides, and
    // a file system that shares attribute blocks by a hash of their bytes sees the same
    // collisions (ext4 does, with a weak hash).
    const Scene scene(recorded ? "trash-journaled" : "trash-unjournal",
                      static_cast<int>(state.range(0)), false);
    ::setenv("HOME", scene.home().c_str(), 1);
    std::vector<MoveItem> items;
    for (const std::string& p : scene.paths()) {
        items.push_back({.path = p, .kind = "Cache", .scope = "User", .sizeBytes = 1, .app = "A"});
    }
    for (auto _ : state) {
        state.PauseTiming();
        scene.reset();
        const JournalFile file(scene.journal());
        std::optional<RunJournal> run;
        MoveOptions options;
        if (recorded) {
            // A journal already there, as after the first run ever: making the file is paid once.
            if (!file.writer()) {
                state.SkipWithError("the journal could not be made");
                break;
            }
            options.journal = &run.emplace(file);
        }
        state.ResumeTiming();
        const MoveOutcome out = moveToTrash(items, options);
        if (out.moved.size() != items.size() || out.journalError || out.recordRefused) {
            state.SkipWithError("an item was not moved or not recorded");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The path of the n-th item of a large drop, as a cache folder full of files holds them.
std::string cacheItem(int n)
{
    char name[64];
    std::snprintf(name, sizeof name, "%08X-8B86-D011-B42D-00C04FC964FF", n);
    return std::string("/Users/annabel/Library/Caches/com.tidewater.notes/fsCachedData/") + name;
}

// Room for a run's intents and records of 100,000 items, appended and never compacted
// meanwhile: the baseline is the appends alone.
JournalLimits roomy()
{
    JournalLimits limits;
    limits.maxBytes = 256 * 1024 * 1024;
    limits.compactAtBytes = limits.maxBytes;
    return limits;
}

// What a run of `items` moves writes to the journal at `path`, from an empty one.
bool writeJournal(const std::string& path, int items, const JournalLimits& limits = roomy())
{
    fs::remove_all(fs::path(path).parent_path());
    const JournalFile file(path, limits);
    RunJournal run(file);
    if (run.begin()) {
        return false;
    }
    constexpr int kBatch = 4096;
    for (int start = 0; start < items; start += kBatch) {
        std::vector<MoveIntent> batch;
        for (int i = start; i < std::min(items, start + kBatch); ++i) {
            batch.push_back(MoveIntent{.item = MovedItem{.originalPath = cacheItem(i),
                                                         .trashPath = {},
                                                         .kind = "Cache",
                                                         .scope = "User",
                                                         .sizeBytes = 4096 + i,
                                                         .device = 16777232,
                                                         .inode = 41000000ull + uint64_t(i),
                                                         .app = "Tidewater Notes"},
                                       .trashDir = "/Users/annabel/.Trash",
                                       .bornNs = 1765707302000000000 + i});
        }
        auto first = run.intend(batch);
        if (!first) {
            return false;
        }
        for (size_t k = 0; k < batch.size(); ++k) {
            const MoveIntent& in = batch[k];
            run.moved(*first + k,
                      MoveDone{.trashPath = in.trashDir + "/" +
                                            fs::path(in.item.originalPath).filename().string(),
                               .device = in.item.device,
                               .inode = in.item.inode,
                               .bornNs = in.bornNs,
                               .crumb = true});
        }
    }
    return !run.end();
}

void BM_JournalWrite(benchmark::State& state)
{
    const std::string path = std::string(VELKIN_BENCH_DATA_DIR) + "/journal-write/moves.jsonl";
    const int items = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (!writeJournal(path, items)) {
            state.SkipWithError("the journal could not be written");
            break;
        }
    }
    state.counters["bytes_per_item"] = double(fs::file_size(path)) / items;
    state.SetItemsProcessed(state.iterations() * items);
    fs::remove_all(fs::path(path).parent_path());
}

// The same run within the journal's own bounds, which it outgrows unless it folds its lines as
// it goes.
void BM_JournalWriteBounded(benchmark::State& state)
{
    const std::string path = std::string(VELKIN_BENCH_DATA_DIR) + "/journal-bounded/moves.jsonl";
    const int items = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (!writeJournal(path, items, JournalLimits{})) {
            state.SkipWithError("the journal could not be written");
            break;
        }
    }
    state.counters["bytes_per_item"] = double(fs::file_size(path)) / items;
    state.SetItemsProcessed(state.iterations() * items);
    fs::remove_all(fs::path(path).parent_path());
}

void BM_JournalCompact(benchmark::State& state)
{
    const std::string path = std::string(VELKIN_BENCH_DATA_DIR) + "/journal-compact/moves.jsonl";
    const int items = static_cast<int>(state.range(0));
    if (!writeJournal(path, items)) {
        state.SkipWithError("the journal could not be written");
        return;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    JournalLimits limits = roomy();
    limits.compactAtBytes = 0;
    const JournalFile file(path, limits);
    for (auto _ : state) {
        state.PauseTiming();
        writeText(path, written);
        state.ResumeTiming();
        auto writer = file.writer();
        if (!writer || compactIfLarge(*writer, limits)) {
            state.SkipWithError("the journal could not be compacted");
            break;
        }
    }
    auto runs = readRuns(file);
    if (!runs || runs->runs.size() != 1 || runs->runs[0].items.size() != size_t(items)) {
        state.SkipWithError("compaction lost items");
    }
    state.counters["bytes_per_item"] = double(fs::file_size(path)) / items;
    state.SetItemsProcessed(state.iterations() * items);
    fs::remove_all(fs::path(path).parent_path());
}

void BM_MoveJournaled(benchmark::State& state)
{
    moveRecordedOrNot(state, true);
}

void BM_MoveUnjournaled(benchmark::State& state)
{
    moveRecordedOrNot(state, false);
}

void BM_MoveSameName(benchmark::State& state)
{
    moveAll(state, true);
}

void BM_MoveDistinctNames(benchmark::State& state)
{
    moveAll(state, false);
}

BENCHMARK(BM_MoveSameName)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MoveDistinctNames)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MoveJournaled)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MoveUnjournaled)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JournalWrite)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JournalWriteBounded)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JournalCompact)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velkin::bench

int main(int argc, char** argv)
{
    velkin::bench::RatioReporter reporter;
    reporter.addRatio("BM_MoveSameName/300", "BM_MoveDistinctNames/300", true);
    reporter.addRatio("BM_MoveSameName/3000", "BM_MoveDistinctNames/3000", true);
    reporter.addRatio("BM_MoveSameName/3000", "BM_MoveSameName/300", true);
    reporter.addRatio("BM_MoveJournaled/2000", "BM_MoveUnjournaled/2000");
    reporter.addRatio("BM_JournalCompact/100000", "BM_JournalWrite/100000");
    reporter.addRatio("BM_JournalWriteBounded/100000", "BM_JournalWrite/100000");
    return velkin::bench::runWithRatios(argc, argv, reporter);
}
