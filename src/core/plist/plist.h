#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace velkin {

enum class PlistForm { Binary, Xml, OpenStep };

// Missing stands for a member or index that is not there; Other for numbers, booleans, dates,
// data and the binary form's UIDs (integers, UIDs and dates keep their values: see below).
enum class PlistType { Missing, String, Array, Dict, Other };

namespace plist_detail {
struct Tree;
}

// One value of a decoded property list. Cheap to copy; it keeps the document alive, so values
// may outlive the PlistDict they came from. Asking for a member of the wrong type gives a
// Missing value rather than an error, so look-ups chain: root.get("A").get("B").at(0).
//
// The binary form may refer to one object from many places; such an object is one value here,
// shared by all its parents, so walking every path of a hostile document can take exponential
// time. Walk by `node()` with a visited set when a whole document has to be visited.
class PlistValue {
public:
    PlistValue() = default;

    PlistType type() const;
    bool isString() const { return type() == PlistType::String; }
    bool isArray() const { return type() == PlistType::Array; }
    bool isDict() const { return type() == PlistType::Dict; }

    // The text of a string value; nullopt for any other type.
    std::optional<std::string_view> string() const;

    // Members of an array, or of a dictionary; 0 for any other type.
    size_t size() const;
    // Array member `i`; Missing when out of range or not an array.
    PlistValue at(size_t i) const;
    // Dictionary member under `key`; Missing when absent or not a dictionary. When a document
    // repeats a key, the last value counts, as in Apple's readers.
    PlistValue get(std::string_view key) const;
    // Dictionary member `i` in ascending byte order of the keys (each key once).
    std::string_view keyAt(size_t i) const;
    PlistValue valueAt(size_t i) const;

    // The number of an integer value, and the reference of a binary form's UID (the keyed
    // archiver's links between objects); nullopt for any other value. Both are Other by type.
    std::optional<int64_t> integer() const;
    std::optional<uint64_t> uid() const;
    // The bytes of a data value of the binary form (the XML and text forms' data read as
    // Other without them); nullopt for any other value.
    std::optional<std::string_view> data() const;
    // The moment of a date value, in whole seconds since 1970-01-01 UTC; nullopt for any other
    // value (and for a date too far from now to be a real one).
    std::optional<int64_t> date() const;

    // The string members of an array, in order; other members are left out.
    std::vector<std::string> stringItems() const;

    // Identity of the value within its document, for walks that visit each value once.
    uint32_t node() const { return index_; }

private:
    friend struct plist_detail::Tree;
    PlistValue(std::shared_ptr<const plist_detail::Tree> tree, uint32_t index)
        : tree_(std::move(tree)), index_(index)
    {
    }

    std::shared_ptr<const plist_detail::Tree> tree_;
    uint32_t index_ = 0;
};

// A property list whose root is a dictionary: the whole document under `root`, and its string
// members once more in `strings` (members of any other type are not in `strings`).
struct PlistDict {
    PlistForm form = PlistForm::Xml;
    std::map<std::string, std::string> strings;
    PlistValue root;
};

// Upper bound on the size of a property list we decode; far above any real Info.plist.
inline constexpr size_t kMaxPlistBytes = 8 * 1024 * 1024;
// Deepest nesting of arrays and dictionaries we accept (the root counts as 1). Real Info.plist
// files stay below 10; the limit keeps hostile nesting from exhausting the stack.
inline constexpr int kMaxPlistDepth = 256;
// Most values (strings, keys, containers and scalars) one document may hold. A large real
// Info.plist holds a few thousand; the limit keeps a hostile file of tiny values from costing
// many times its size in memory.
inline constexpr size_t kMaxPlistValues = size_t{1} << 20;

// Decodes a property list chosen by content: binary when it starts with "bplist", else XML,
// else (when the content is no XML property list) the old-style text form. Text may be UTF-8
// or UTF-16 (byte-order mark, or for XML the "<" pattern of UTF-16 without one). A root that
// is not a dictionary is an error, and so is anything malformed anywhere in the document, and
// a document of more than kMaxPlistValues values. Bounded in time and memory for any input;
// never throws.
std::expected<PlistDict, Error> decodePlist(std::span<const std::byte> data);

}  // namespace velkin
