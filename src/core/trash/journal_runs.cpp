#include "core/trash/journal_runs.h"

#include <algorithm>
#include <map>
#include <utility>

namespace velkin {

int64_t JournalRun::totalBytes() const
{
    int64_t total = 0;
    for (const JournalRecord& r : items) {
        total += r.item.sizeBytes;
    }
    return total;
}

size_t JournalRun::count(ItemState state) const
{
    return static_cast<size_t>(std::count_if(
        items.begin(), items.end(), [state](const JournalRecord& r) { return r.state == state; }));
}

const JournalRun* JournalRuns::find(const std::string& id) const
{
    for (const JournalRun& run : runs) {
        if (run.id == id) {
            return &run;
        }
    }
    return nullptr;
}

JournalRuns foldRuns(const std::vector<std::string>& lines)
{
    JournalRuns out;
    // Runs in the order their first item appears; items by their place in the run.
    std::vector<JournalRun> runs;
    std::map<std::string, size_t> runIndex;
    std::map<std::pair<std::string, uint64_t>, std::pair<size_t, size_t>> where;
    for (const std::string& line : lines) {
        auto decoded = decodeLine(line);
        if (!decoded) {
            ++out.skippedLines;
            continue;
        }
        if (auto* mark = std::get_if<JournalMark>(&*decoded)) {
            // A mark for an item we do not hold (dropped by a compaction) has nothing to say.
            if (auto it = where.find({mark->run, mark->seq}); it != where.end()) {
                ItemState& state = runs[it->second.first].items[it->second.second].state;
                // Once put back, an item is no longer in the Trash by our doing, not gone.
                if (state != ItemState::PutBack || mark->state != ItemState::Gone) {
                    state = mark->state;
                }
            }
            continue;
        }
        auto& record = std::get<JournalRecord>(*decoded);
        auto [slot, fresh] = runIndex.try_emplace(record.run, runs.size());
        if (fresh) {
            runs.push_back(JournalRun{.id = record.run, .time = record.time, .items = {}});
        }
        JournalRun& run = runs[slot->second];
        if (!where.try_emplace({record.run, record.seq}, slot->second, run.items.size()).second) {
            ++out.skippedLines;  // the same item twice: the first line stands
            continue;
        }
        run.items.push_back(std::move(record));
    }
    for (JournalRun& run : runs) {
        std::stable_sort(
            run.items.begin(), run.items.end(),
            [](const JournalRecord& a, const JournalRecord& b) { return a.seq < b.seq; });
    }
    out.runs.assign(std::make_move_iterator(runs.rbegin()), std::make_move_iterator(runs.rend()));
    return out;
}

std::expected<JournalRuns, Error> readRuns(const JournalFile& file)
{
    auto text = file.read();
    if (!text) {
        return std::unexpected(text.error());
    }
    return foldRuns(text->lines);
}

Error markItems(const JournalFile& file, const std::vector<JournalMark>& marks)
{
    std::vector<std::string> lines;
    lines.reserve(marks.size());
    for (const JournalMark& m : marks) {
        lines.push_back(encodeMark(m));
    }
    if (Error err = file.append(lines)) {
        return err;
    }
    // The marks are safe on disk; a compaction that fails only leaves the file longer.
    (void)compactIfLarge(file);
    return {};
}

std::vector<std::string> compactedLines(const JournalRuns& runs, const JournalLimits& limits)
{
    std::vector<std::vector<std::string>> kept;  // newest first
    size_t bytes = 0;
    for (const JournalRun& run : runs.runs) {
        if (kept.size() >= limits.keepRuns) {
            break;
        }
        std::vector<std::string> lines;
        size_t runBytes = 0;
        for (const JournalRecord& r : run.items) {
            lines.push_back(encodeRecord(r));
            runBytes += lines.back().size() + 1;
        }
        if (!kept.empty() && bytes + runBytes > limits.keepBytes) {
            break;
        }
        bytes += runBytes;
        kept.push_back(std::move(lines));
    }
    std::vector<std::string> out;
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        out.insert(out.end(), std::make_move_iterator(it->begin()),
                   std::make_move_iterator(it->end()));
    }
    return out;
}

Error compactIfLarge(const JournalFile& file)
{
    auto size = file.size();
    if (!size) {
        return size.error();
    }
    if (*size <= file.limits().compactAtBytes) {
        return {};
    }
    return file.rewrite([&file](std::vector<std::string> lines) {
        return std::optional(compactedLines(foldRuns(lines), file.limits()));
    });
}

}  // namespace velkin
