#include "core/receipts/bom.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "core/fs/sysfs.h"

namespace velkin {
namespace {

constexpr size_t kHeaderBytes = 32;
constexpr size_t kNodeHeaderBytes = 12;
constexpr size_t kTreeBytes = 20;  // "tree", version, root node, node size, path count

Error bad(std::string why)
{
    return Error::make("malformed bill of materials: " + std::move(why));
}

class Reader {
public:
    explicit Reader(std::span<const std::byte> data) : d_(data) {}

    Error open()
    {
        if (d_.size() < kHeaderBytes || std::memcmp(d_.data(), "BOMStore", 8) != 0) {
            return Error::make("not a bill of materials");
        }
        if (u32(8) != 1) {
            return bad("version " + std::to_string(u32(8)));
        }
        const uint64_t tableOff = u32(16);
        const uint64_t tableLen = u32(20);
        varsOff_ = u32(24);
        varsLen_ = u32(28);
        if (tableLen < 4 || tableOff + tableLen > d_.size() || varsLen_ < 4 ||
            varsOff_ + varsLen_ > d_.size()) {
            return bad("block table or variables lie outside the file");
        }
        if (u32(varsOff_) > (varsLen_ - 4) / 5) {
            return bad("variables run past their table");
        }
        tableOff_ = tableOff;
        blockCount_ = u32(tableOff);
        if (blockCount_ > (tableLen - 4) / 8) {
            return bad("block table holds fewer blocks than it counts");
        }
        return {};
    }

    // The block a variable names; 0 when there is no such variable.
    std::expected<uint32_t, Error> variable(std::string_view name) const
    {
        const uint32_t count = u32(varsOff_);
        uint64_t at = varsOff_ + 4;
        const uint64_t end = varsOff_ + varsLen_;
        for (uint32_t i = 0; i < count; ++i) {
            if (at + 5 > end) {
                return std::unexpected(bad("variables run past their table"));
            }
            const uint32_t block = u32(at);
            const size_t len = static_cast<uint8_t>(d_[at + 4]);
            if (at + 5 + len > end) {
                return std::unexpected(bad("variable name runs past its table"));
            }
            if (std::string_view(reinterpret_cast<const char*>(d_.data() + at + 5), len) == name) {
                return block;
            }
            at += 5 + len;
        }
        return 0;
    }

    std::expected<std::span<const std::byte>, Error> block(uint32_t i, size_t minBytes) const
    {
        if (i == 0 || i >= blockCount_) {
            return std::unexpected(bad("block " + std::to_string(i) + " does not exist"));
        }
        const uint64_t at = tableOff_ + 4 + uint64_t{i} * 8;
        const uint64_t off = u32(at);
        const uint64_t len = u32(at + 4);
        if (off + len > d_.size()) {
            return std::unexpected(bad("block " + std::to_string(i) + " lies outside the file"));
        }
        if (len < minBytes) {
            return std::unexpected(bad("block " + std::to_string(i) + " is too short"));
        }
        return d_.subspan(off, len);
    }

    uint32_t blockCount() const { return blockCount_; }

    static uint32_t be32(std::span<const std::byte> s, size_t at)
    {
        return (uint32_t{static_cast<uint8_t>(s[at])} << 24) |
               (uint32_t{static_cast<uint8_t>(s[at + 1])} << 16) |
               (uint32_t{static_cast<uint8_t>(s[at + 2])} << 8) |
               uint32_t{static_cast<uint8_t>(s[at + 3])};
    }
    static uint16_t be16(std::span<const std::byte> s, size_t at)
    {
        return static_cast<uint16_t>((static_cast<uint8_t>(s[at]) << 8) |
                                     static_cast<uint8_t>(s[at + 1]));
    }

private:
    uint32_t u32(uint64_t at) const { return be32(d_, static_cast<size_t>(at)); }

    std::span<const std::byte> d_;
    uint64_t tableOff_ = 0;
    uint32_t blockCount_ = 0;
    uint64_t varsOff_ = 0;
    uint64_t varsLen_ = 0;
};

// Calls `entry(first, second)` for every entry of every leaf of the tree in block `treeBlock`:
// down the first children to the leftmost leaf, then along the chain of next leaves. Each node
// is visited once; a node met twice is a cycle.
template <typename Entry>
Error walkTree(const Reader& r, uint32_t treeBlock, Entry&& entry)
{
    auto tree = r.block(treeBlock, kTreeBytes);
    if (!tree) {
        return tree.error();
    }
    if (std::memcmp(tree->data(), "tree", 4) != 0) {
        return bad("block " + std::to_string(treeBlock) + " is no tree");
    }
    std::vector<bool> visited(r.blockCount());
    uint32_t node = Reader::be32(*tree, 8);
    for (int depth = 1;; ++depth) {
        if (depth > kMaxBomTreeDepth) {
            return bad("tree deeper than " + std::to_string(kMaxBomTreeDepth));
        }
        auto b = r.block(node, kNodeHeaderBytes);
        if (!b) {
            return b.error();
        }
        if (visited[node]) {
            return bad("tree node " + std::to_string(node) + " is its own descendant");
        }
        visited[node] = true;
        if (Reader::be16(*b, 0) != 0) {
            break;
        }
        if (Reader::be16(*b, 2) == 0 || b->size() < kNodeHeaderBytes + 8) {
            return bad("tree node " + std::to_string(node) + " has no children");
        }
        node = Reader::be32(*b, kNodeHeaderBytes);
    }
    std::fill(visited.begin(), visited.end(), false);
    while (node != 0) {
        auto b = r.block(node, kNodeHeaderBytes);
        if (!b) {
            return b.error();
        }
        if (visited[node]) {
            return bad("leaf chain returns to block " + std::to_string(node));
        }
        visited[node] = true;
        if (Reader::be16(*b, 0) == 0) {
            return bad("leaf chain reaches inner node " + std::to_string(node));
        }
        const size_t count = Reader::be16(*b, 2);
        if (kNodeHeaderBytes + count * 8 > b->size()) {
            return bad("leaf " + std::to_string(node) + " holds fewer entries than it counts");
        }
        for (size_t i = 0; i < count; ++i) {
            const size_t at = kNodeHeaderBytes + i * 8;
            if (Error e = entry(Reader::be32(*b, at), Reader::be32(*b, at + 4))) {
                return e;
            }
        }
        node = Reader::be32(*b, 4);
    }
    return {};
}

// One leaf entry as the walk met it: 20 bytes, the name left in the file until it is wanted.
struct Record {
    uint32_t id = 0;
    uint32_t parent = 0;
    uint32_t nameAt = 0;  // offset of the name in the file
    uint32_t nameBytes = 0;
    BomType type = BomType::File;
};

Error checkName(std::string_view name, bool top)
{
    if (name.empty() || name == ".." || (name == "." && !top) ||
        name.find('/') != std::string_view::npos) {
        return bad("path element \"" + std::string(name) + "\"");
    }
    return {};
}

Error tooLong()
{
    return bad("path longer than " + std::to_string(kMaxBomPathBytes) + " bytes or " +
               std::to_string(kMaxBomPathDepth) + " elements");
}

constexpr uint32_t kNone = UINT32_MAX;

// Record index by path id: a table when the ids are about as many as the records (as every
// real file numbers them), else a sorted list, so that a hostile id costs no memory.
class IdIndex {
public:
    // Fails on an id of zero or used twice.
    Error build(const std::vector<Record>& records)
    {
        uint32_t maxId = 0;
        for (const Record& r : records) {
            maxId = std::max(maxId, r.id);
        }
        if (maxId <= 2 * records.size() + 1024) {
            dense_.assign(size_t{maxId} + 1, kNone);
            for (uint32_t i = 0; i < records.size(); ++i) {
                uint32_t& slot = dense_[records[i].id];
                if (records[i].id == 0 || slot != kNone) {
                    return twice(records[i].id);
                }
                slot = i;
            }
            return {};
        }
        sparse_.reserve(records.size());
        for (uint32_t i = 0; i < records.size(); ++i) {
            sparse_.emplace_back(records[i].id, i);
        }
        std::sort(sparse_.begin(), sparse_.end());
        for (size_t i = 0; i < sparse_.size(); ++i) {
            if (sparse_[i].first == 0 || (i > 0 && sparse_[i - 1].first == sparse_[i].first)) {
                return twice(sparse_[i].first);
            }
        }
        return {};
    }

    uint32_t find(uint32_t id) const
    {
        if (!sparse_.empty()) {
            const auto it = std::lower_bound(sparse_.begin(), sparse_.end(),
                                             std::pair(id, uint32_t{0}));
            return it != sparse_.end() && it->first == id ? it->second : kNone;
        }
        return id < dense_.size() ? dense_[id] : kNone;
    }

private:
    static Error twice(uint32_t id)
    {
        return bad("path id " + std::to_string(id) + " is zero or used twice");
    }

    std::vector<uint32_t> dense_;
    std::vector<std::pair<uint32_t, uint32_t>> sparse_;
};

// The full path of every record of at most `maxElements` elements, built from its parent's:
// each once, so the cost is the bytes of the output. Deeper records are checked all the same:
// a chain longer than the path depth cap (a cycle among parent ids included) is an error. Only
// the paths asked for are held: a reader of the top of a large payload keeps a few hundred.
std::expected<std::vector<BomPath>, Error> resolve(const std::vector<Record>& records,
                                                   std::span<const std::byte> data,
                                                   size_t maxElements)
{
    const size_t fileBytes = data.size();
    const size_t budget = std::min(
        kMaxBomPathText,
        std::max(kMinBomPathText, fileBytes * kMaxBomPathTextPerByte));
    size_t built = 0;
    IdIndex byId;
    if (Error e = byId.build(records)) {
        return std::unexpected(e);
    }
    const auto nameOf = [&](const Record& r) {
        return std::string_view(reinterpret_cast<const char*>(data.data()) + r.nameAt,
                                r.nameBytes);
    };
    std::vector<BomPath> paths;             // in the order built
    std::vector<uint32_t> pathOf(records.size(), kNone);  // record index -> index in `paths`
    std::vector<int16_t> depth(records.size(), -1);
    static_assert(kMaxBomPathDepth < INT16_MAX);
    std::vector<uint32_t> chain;
    for (uint32_t i = 0; i < records.size(); ++i) {
        chain.clear();
        uint32_t at = i;
        while (depth[at] < 0) {
            chain.push_back(at);
            if (chain.size() > static_cast<size_t>(kMaxBomPathDepth)) {
                return std::unexpected(bad("path deeper than " +
                                           std::to_string(kMaxBomPathDepth) +
                                           " elements, or parents in a cycle"));
            }
            const uint32_t parent = records[at].parent;
            if (parent == 0) {
                break;
            }
            at = byId.find(parent);
            if (at == kNone) {
                return std::unexpected(bad("parent id " + std::to_string(parent) + " is unknown"));
            }
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const Record& rec = records[*it];
            const bool top = rec.parent == 0;
            const uint32_t parentIndex = top ? kNone : byId.find(rec.parent);
            const std::string_view name = nameOf(rec);
            // Elements of the path: the top "." has none.
            const int elements = top ? (name == "." ? 0 : 1) : depth[parentIndex] + 1;
            if (elements > kMaxBomPathDepth) {
                return std::unexpected(tooLong());
            }
            depth[*it] = static_cast<int16_t>(elements);
            if (elements == 0 || static_cast<size_t>(elements) > maxElements) {
                continue;
            }
            const uint32_t base = top ? kNone : pathOf[parentIndex];
            const size_t baseBytes = base == kNone ? 0 : paths[base].path.size();
            const size_t bytes = baseBytes + (baseBytes ? 1 : 0) + name.size();
            if (bytes > kMaxBomPathBytes) {
                return std::unexpected(tooLong());
            }
            built += bytes + 1;
            if (built > budget) {
                return std::unexpected(bad("its paths would take more than " +
                                           std::to_string(budget) + " bytes, from a file of " +
                                           std::to_string(fileBytes)));
            }
            std::string path;
            path.reserve(bytes);
            if (base != kNone) {
                path.append(paths[base].path);
                if (baseBytes) {
                    path.push_back('/');
                }
            }
            path.append(name);
            pathOf[*it] = static_cast<uint32_t>(paths.size());
            paths.push_back(BomPath{std::move(path), rec.type});
        }
    }
    // In the order of the leaves, as the file lists them.
    std::vector<BomPath> out;
    out.reserve(paths.size());
    for (const uint32_t p : pathOf) {
        if (p != kNone) {
            out.push_back(std::move(paths[p]));
        }
    }
    return out;
}

}  // namespace

std::expected<std::vector<BomPath>, Error> parseBom(std::span<const std::byte> data,
                                                    size_t maxElements)
{
    Reader r(data);
    if (Error e = r.open()) {
        return std::unexpected(e);
    }
    auto pathsTree = r.variable("Paths");
    if (!pathsTree) {
        return std::unexpected(pathsTree.error());
    }
    if (*pathsTree == 0) {
        return std::unexpected(bad("no Paths tree"));
    }
    std::vector<Record> records;
    Error e = walkTree(r, *pathsTree, [&](uint32_t pathRecord, uint32_t fileRecord) -> Error {
        if (records.size() >= kMaxBomPaths) {
            return bad("more than " + std::to_string(kMaxBomPaths) + " paths");
        }
        auto rec = r.block(pathRecord, 8);
        if (!rec) {
            return rec.error();
        }
        auto attrs = r.block(Reader::be32(*rec, 4), 1);
        if (!attrs) {
            return attrs.error();
        }
        auto file = r.block(fileRecord, 5);
        if (!file) {
            return file.error();
        }
        const auto* name = reinterpret_cast<const char*>(file->data() + 4);
        const void* nul = std::memchr(name, 0, file->size() - 4);
        if (nul == nullptr) {
            return bad("name in block " + std::to_string(fileRecord) + " has no end");
        }
        const std::string_view text(name, static_cast<const char*>(nul) - name);
        Record out{.id = Reader::be32(*rec, 0),
                   .parent = Reader::be32(*file, 0),
                   .nameAt = static_cast<uint32_t>(
                       reinterpret_cast<const std::byte*>(name) - data.data()),
                   .nameBytes = static_cast<uint32_t>(text.size()),
                   .type = static_cast<BomType>(static_cast<uint8_t>((*attrs)[0]))};
        if (Error e = checkName(text, out.parent == 0)) {
            return e;
        }
        records.push_back(out);
        return {};
    });
    if (e) {
        return std::unexpected(e);
    }
    // Sizes beyond 32 bits live in Size64; we measure on disk, so the tree is only checked.
    auto sizes = r.variable("Size64");
    if (!sizes) {
        return std::unexpected(sizes.error());
    }
    if (*sizes != 0) {
        size_t entries = 0;
        e = walkTree(r, *sizes, [&](uint32_t, uint32_t) -> Error {
            return ++entries > kMaxBomPaths ? bad("Size64 holds too many entries") : Error{};
        });
        if (e) {
            return std::unexpected(e.wrap("Size64"));
        }
    }
    return resolve(records, data, maxElements);
}

std::expected<std::vector<BomPath>, Error> readBom(const std::string& path, size_t maxElements)
{
    auto data = sysfs::readFile(path, kMaxBomBytes);
    if (!data) {
        return std::unexpected(data.error());
    }
    auto paths = parseBom(std::as_bytes(std::span(data->data(), data->size())), maxElements);
    if (!paths) {
        return std::unexpected(paths.error().wrap(path));
    }
    return paths;
}

}  // namespace velkin
