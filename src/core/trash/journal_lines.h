#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/trash/journal.h"

namespace velkin {

// The move journal is a file of JSON lines: a header line that says the file is ours, then one
// line per item moved into the Trash, and one line per later mark of an item (put back, gone
// from the Trash). Marks are appended rather than written into the item's line, so that the file
// only ever grows until it is compacted, which folds the marks into the items' lines.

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
};

// A later change of an item's state.
struct JournalMark {
    std::string run;
    uint64_t seq = 0;
    int64_t time = 0;
    ItemState state = ItemState::PutBack;
};

// The first line of every journal we write.
std::string encodeHeader();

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

// A record or a mark; nothing for a line that is neither (torn, damaged, or from elsewhere), and
// for one whose paths are not absolute, clean item paths.
using JournalLine = std::variant<JournalRecord, JournalMark>;
std::optional<JournalLine> decodeLine(std::string_view line);

// "put back", "gone", "in Trash": the words the journal and the terminal tool use.
std::string_view stateWord(ItemState state);

}  // namespace velkin
