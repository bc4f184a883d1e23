#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/trash/journal_file.h"
#include "core/trash/journal_lines.h"

namespace velkin {

// The items of one run of the mover, with what the journal knows of each since.
struct JournalRun {
    std::string id;
    int64_t time = 0;                  // when its first item was moved
    std::vector<JournalRecord> items;  // in the order they were moved

    int64_t totalBytes() const;
    size_t count(ItemState state) const;
};

struct JournalRuns {
    std::vector<JournalRun> runs;  // newest first
    // Lines that were neither an item nor a mark (cut short by a crash, or damaged); they are
    // passed over and dropped at the next compaction.
    size_t skippedLines = 0;

    // The run with this id, or null.
    const JournalRun* find(const std::string& id) const;
};

// The journal's lines as runs, marks applied to their items.
JournalRuns foldRuns(const std::vector<std::string>& lines);

// Reads the journal; a missing file has no runs.
std::expected<JournalRuns, Error> readRuns(const JournalFile& file);

// Records what became of items: appended, synced, then the file is compacted if it has grown
// past its bound.
Error markItems(const JournalFile& file, const std::vector<JournalMark>& marks);

// When the file is larger than limits().compactAtBytes, replaces it (atomically, under the
// lock, so that no other writer's lines are lost) with the newest runs it may keep, their marks
// folded into their items' lines.
Error compactIfLarge(const JournalFile& file);

// The lines that compaction keeps of `runs`, oldest first: the newest runs, at most
// limits.keepRuns of them and limits.keepBytes of text, the newest run always whole.
std::vector<std::string> compactedLines(const JournalRuns& runs, const JournalLimits& limits);

}  // namespace velkin
