#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace velkin {

// One item that the mover has renamed into the Trash, or is about to.
struct MovedItem {
    std::string originalPath;  // where it was, as listed
    std::string trashPath;     // where it is now, in the Trash (empty while only intended)
    std::string kind;          // as the scan recorded it
    std::string scope;
    int64_t sizeBytes = 0;  // measured by the scan
    uint64_t device = 0;    // of the item itself, not of what a link points to
    uint64_t inode = 0;
    // The app the item was listed for; empty when unknown (journals written before it).
    std::string app{};
    // The launchd job that was loaded and stopped before it moved, as launchctl names it
    // ("gui/501/<label>" or "system/<label>"): put back starts it again. Empty when none.
    std::string job{};
    // Set when the item went to the Trash of another volume than the home's: that volume's
    // mount point and device.
    std::string volume{};
    uint64_t volumeDevice = 0;
};

// What the journal is told before a rename: the item as listed and found, and the Trash folder
// it is bound for. `bornNs` is the item's time of birth where the file system keeps one.
struct MoveIntent {
    MovedItem item;  // trashPath empty
    std::string trashDir;
    std::optional<int64_t> bornNs{};
};

// What the journal is told after a rename: where the item is now, its change time read right
// after the rename (and the breadcrumb), and whether the breadcrumb could be left on it.
struct MoveDone {
    std::string trashPath;
    // The identity of what is there now, read in the Trash.
    uint64_t device = 0;
    uint64_t inode = 0;
    std::optional<int64_t> bornNs{};
    std::optional<int64_t> changedNs{};
    bool crumb = false;
};

// The record of one run of the mover, written ahead: the intents of a batch of items are on disk
// before any of them is renamed, and what became of each follows, once per batch. The mover
// calls it on its own thread, one call at a time.
class MoveJournal {
public:
    virtual ~MoveJournal() = default;
    // Before the first rename: whatever the journal needs to be able to write (its lock, a
    // compaction, the open file). An error here stops the run before anything moves.
    virtual Error begin() = 0;
    // Makes the intents durable (with what is pending from earlier batches) and numbers them:
    // the first gets the number returned, the next ones follow. No item of the batch may be
    // renamed unless this succeeded.
    virtual std::expected<uint64_t, Error> intend(const std::vector<MoveIntent>& batch) = 0;
    // The item with number `seq` is in the Trash now; written with the next batch or at end().
    virtual void moved(uint64_t seq, const MoveDone& done) = 0;
    // The item with number `seq` stayed where it was.
    virtual void stayed(uint64_t seq) = 0;
    // Writes what is pending, without waiting for the disk (an intent that a crash leaves
    // without its outcome is settled by identity), and lets go of the journal.
    virtual Error end() = 0;
    // The run's name, for the breadcrumb; empty when there is none.
    virtual std::string run() const = 0;
};

}  // namespace velkin
