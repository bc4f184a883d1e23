#pragma once

// Pieces shared by the three property-list readers; not part of the core's interface.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/plist/plist.h"
#include "core/utf8.h"

namespace velkin::plist_detail {

// UTF-16 code units to UTF-8; nullopt for an odd byte count or an unpaired surrogate.
std::optional<std::string> utf16ToUtf8(std::span<const std::byte> bytes, bool bigEndian);

// A decoded document, flat: values are nodes that refer to their members by index, so a value
// the binary form shares between parents is built once, and the whole costs a few bytes per
// value beyond the text.
struct Tree {
    struct Node {
        PlistType type = PlistType::Other;
        // Of an Other: whether it holds an integer, a UID or a date (seconds since 1970, UTC),
        // whose 64 bits are first (high) and count (low).
        // A Data of the binary form keeps its bytes as a String does, [first, first + count).
        enum class Scalar : uint8_t { None, Integer, Uid, Data, Date } scalar = Scalar::None;
        // String: bytes [first, first + count) of `text`. Array: `count` node indices from
        // links[first]. Dict: `count` pairs of key node and value node from links[first], in
        // ascending byte order of the keys, each key once.
        uint32_t first = 0;
        uint32_t count = 0;
    };
    std::vector<Node> nodes;
    std::vector<uint32_t> links;
    std::string text;

    std::string_view textOf(uint32_t node) const
    {
        const Node& n = nodes[node];
        return std::string_view(text).substr(n.first, n.count);
    }
    static PlistValue value(std::shared_ptr<const Tree> tree, uint32_t node)
    {
        return PlistValue(std::move(tree), node);
    }
};

// Builds a Tree bottom-up: members first, then the container that holds them. Every call may
// fail once the document holds kMaxPlistValues values.
class TreeBuilder {
public:
    using Index = std::expected<uint32_t, Error>;

    Index string(std::string_view s);
    Index other();
    Index data(std::span<const std::byte> bytes);
    Index integer(int64_t v);
    Index uid(uint64_t v);
    Index date(int64_t unixSeconds);
    Index array(std::span<const uint32_t> items);
    // Pairs of key node (a string) and value node, in document order; for a repeated key the
    // last value counts.
    Index dict(std::vector<std::pair<uint32_t, uint32_t>> members);

    bool isString(uint32_t node) const { return tree_->nodes[node].type == PlistType::String; }
    bool isDict(uint32_t node) const { return tree_->nodes[node].type == PlistType::Dict; }
    std::string_view textOf(uint32_t node) const { return tree_->textOf(node); }

    // Fails when `links` more member references would take the document past kMaxPlistValues.
    Error room(size_t links) const;

    // Drops everything built so far.
    void reset() { tree_ = std::make_shared<Tree>(); }
    // The document with `root`, which must be a dictionary, at its top.
    PlistDict finish(uint32_t root, PlistForm form);

private:
    Index add(Tree::Node node);

    std::shared_ptr<Tree> tree_ = std::make_shared<Tree>();
};

// "<what> at line N", counting lines up to byte offset `at` of `text`.
Error syntaxError(std::string_view form, std::string_view text, size_t at, std::string_view what);

std::expected<PlistDict, Error> decodeBinary(std::span<const std::byte> data);

// Text readers take UTF-8 after the byte-order mark and UTF-16 have been dealt with.
// True when the XML reader takes the text as its own: its first significant character is "<".
bool looksLikeXml(std::string_view text);
std::expected<PlistDict, Error> decodeXml(std::string_view text);
std::expected<PlistDict, Error> decodeOpenStep(std::string_view text);

}  // namespace velkin::plist_detail
