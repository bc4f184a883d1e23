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
    // Intents with neither a record nor a line saying the item stayed: a run cut short between
    // an item's rename and its record. resolvePending() turns them into items or drops them,
    // and leaves here only those it cannot settle, each saying why.
    std::vector<JournalIntent> pending;
    // Not in the journal: found in the Trash by the breadcrumbs on its items (see
    // addBreadcrumbRuns), which say no more than where each came from.
    bool fromBreadcrumbs = false;

    // Never more than INT64_MAX, however large the sizes recorded.
    int64_t totalBytes() const;
    size_t count(ItemState state) const;
    // The apps its items were listed for, in the order first met: "Tidewater Notes",
    // "Tidewater Notes and Chartwell", "Tidewater Notes, Chartwell and Lumen", "Tidewater
    // Notes, Chartwell and 2 more apps"; empty when no item names one.
    std::string appsText() const;
};

struct JournalRuns {
    std::vector<JournalRun> runs;  // newest first
    // Lines that were none of the journal's kinds (cut short by a crash, or damaged); they are
    // passed over and dropped at the next compaction. A second record of an item is none of
    // them: the first stands.
    size_t skippedLines = 0;

    // The run with this id, or null.
    const JournalRun* find(const std::string& id) const;
};

// The journal's lines as runs, marks applied to their items; intents without an outcome are
// left in `pending`.
JournalRuns foldRuns(const std::vector<std::string>& lines);

// Settles every pending intent by looking for the item's identity (see item_identity.h): found
// in the Trash folder it was bound for, it becomes an item in the Trash; found at its original
// path, it was never moved and is dropped; found nowhere, an item gone from the Trash. Some stay
// pending, their `unsettled` saying why: those whose Trash folder cannot be looked into for lack
// of permission (kTrashNeedsAccess) or cannot be listed (the error), and those found in the Trash
// by device and inode with nothing else to tell them from a later file on that inode
// ("<path>: " kCannotTellItem).
void resolvePending(JournalRuns& runs);

inline constexpr const char* kTrashNeedsAccess =
    "Velkin needs Full Disk Access to look in the Trash";
inline constexpr const char* kCannotTellItem =
    "in the Trash, but with no time of birth and no breadcrumb nothing tells it from another "
    "item given its inode; left there, check it and put it back by hand";

// Why intents stay pending after resolvePending, once each, for whoever shows the runs: the
// sentence on the Trash that cannot be looked into, a listing's error, and how many items
// cannot be told.
std::vector<std::string> unsettledNotes(const JournalRuns& runs);

// Reads the journal, pending intents resolved; a missing file has no runs.
std::expected<JournalRuns, Error> readRuns(const JournalFile& file);

// Records what became of items: appended, synced, then the file is compacted if it has grown
// past its bound. `resolved` are items made from intents that the marks concern: their records
// are written first.
Error markItems(const JournalFile& file, const std::vector<JournalMark>& marks,
                const std::vector<JournalRecord>& resolved = {});

// When the file is larger than compactionThreshold(), replaces it (atomically, under the lock,
// so that no other writer's lines are lost) with what compactedLines() keeps, marks and intents
// folded into their items' lines.
Error compactIfLarge(const JournalFile& file);
// The same under a writer's lock.
Error compactIfLarge(JournalFile::Writer& writer, const JournalLimits& limits);

// Compacts the file under a writer's lock, whatever its size.
Error compact(JournalFile::Writer& writer, const JournalLimits& limits);

// The size past which a file is compacted: limits.compactAtBytes, or once it has grown by as
// much again as it held after its last compaction (`compactedBytes`), or by half the room left
// under limits.maxBytes, whichever comes first, so that a Trash full of our items is not
// rewritten at every run.
size_t compactionThreshold(size_t compactedBytes, const JournalLimits& limits);

// The lines that compaction keeps of `runs`, oldest first: every item still in the Trash (and
// every intent not settled), whatever its age; and, of the newest runs (at most limits.keepRuns
// of them and limits.keepBytes of their records), also what was put back or found gone, the
// newest run always whole. A run whose items are all back or gone beyond that goes.
std::vector<std::string> compactedLines(const JournalRuns& runs, const JournalLimits& limits);

}  // namespace velkin
