#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/trash/journal.h"

namespace velkin {

// The move journal is a file of JSON lines: a header line that says the file is ours, then per
// item an intent written before its rename, then either its record (it is in the Trash, and
// where) or a line saying it stayed, and later a line per mark of the item (put back, gone from
// the Trash). Lines are appended rather than changed, so that the file only ever grows until it
// is compacted, which folds intents and marks into the items' records.

// What the journal last knew of an item.
enum class ItemState {
    InTrash,  // moved there; nothing since
    PutBack,  // renamed back to where it came from
    Gone,     // found no longer in the Trash (emptied, or moved away by the user)
};

// One item moved into the Trash, as the journal keeps it.
struct JournalRecord {
    std::string run;   // the run it belongs to
    uint64_t seq = 0;  // its place within the run, from 0
    int64_t time = 0;  // when it was moved, seconds since 1970 (UTC)
    MovedItem item;
    // When the item in the Trash came into being, where the file system says: with device and
    // inode it tells the item from a later one that was given its freed inode number.
    std::optional<int64_t> bornNs{};
    ItemState state = ItemState::InTrash;
    // Where the file system keeps no birth time: the item's change time read right after it was
    // renamed (and given its breadcrumb), which a later item on its freed inode does not share.
    std::optional<int64_t> changedNs{};
    // Whether the breadcrumb was left on the item in the Trash.
    bool crumb = false;
    // Not a line of the file: made by a reader from an intent without its record, found in the
    // Trash by its identity (or not found: Gone). Whoever writes a mark for it writes this
    // record first.
    bool fromIntent = false;
    // Not a line of the file: made from a breadcrumb alone, which anyone who may write into the
    // Trash can forge, so put back takes its word only for where the mover itself puts items.
    bool fromBreadcrumb = false;
};

// An item about to be renamed into the Trash folder `trashDir`; `item.trashPath` is empty.
struct JournalIntent {
    std::string run;
    uint64_t seq = 0;
    int64_t time = 0;
    MovedItem item;
    std::string trashDir;
    std::optional<int64_t> bornNs{};
    // Not a line of the file: why a reader left it unsettled (see resolvePending).
    std::string unsettled{};
};

// An intended item that was not renamed after all.
struct JournalStayed {
    std::string run;
    uint64_t seq = 0;
};

// A later change of an item's state.
struct JournalMark {
    std::string run;
    uint64_t seq = 0;
    int64_t time = 0;
    ItemState state = ItemState::PutBack;
};

// The first line of every journal we write; a compacted one also says how many bytes of lines
// followed it then (older versions pass the member over).
std::string encodeHeader(size_t compactedBytes = 0);
// What the header says of the last compaction; 0 when nothing.
size_t headerCompactedBytes(std::string_view line);

enum class HeaderCheck {
    Ours,
    Newer,    // ours, but from a later version that may write lines we would misread
    NotOurs,  // anything else, including text that is not JSON
};
HeaderCheck checkHeader(std::string_view line);

// One line each, without the line break. Paths are kept byte for byte: as JSON strings when
// they are UTF-8, otherwise as {"hex": ...}.
std::string encodeRecord(const JournalRecord& record);
std::string encodeMark(const JournalMark& mark);
std::string encodeIntent(const JournalIntent& intent);
std::string encodeStayed(const JournalStayed& stayed);

// A line of one of the kinds above; nothing for a line that is none (torn, damaged, or from
// elsewhere), and for one whose paths are not absolute, clean item paths.
using JournalLine = std::variant<JournalRecord, JournalMark, JournalIntent, JournalStayed>;
std::optional<JournalLine> decodeLine(std::string_view line);

// "put back", "gone", "in Trash": the words the journal and the terminal tool use.
std::string_view stateWord(ItemState state);

// Whether the journal can keep `path` as an item's path: absolute, clean, no NUL, a real last
// element.
bool isItemPath(const std::string& path);

}  // namespace velkin
