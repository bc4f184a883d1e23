#include "core/receipts/bom.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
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

// Where the reader takes its bytes from: the whole file in memory, or, for a large file, the
// file itself a window at a time, so that reading the top of a large payload costs a few
// windows rather than the file. A layout that makes the windows read far more than the file
// (a hostile one; real files keep each tree's records together) is read whole after all, so
// the time stays bounded by the file's size. A read that fails, or comes up short because the
// file shrank, leaves zeros and the failure, which the caller reports in place of its own.
class Source {
public:
    enum Slot : uint8_t { Header, Table, Node, PathRecord, Attributes, FileRecord, kSlots };

    explicit Source(std::span<const std::byte> whole) : whole_(whole), size_(whole.size()) {}
    Source(int fd, std::string path, uint64_t size)
        : paged_(true), fd_(fd), path_(std::move(path)), size_(size)
    {
    }

    uint64_t size() const { return size_; }
    const Error& failure() const { return failed_; }

    static std::array<size_t, kSlots> filled(size_t v)
    {
        std::array<size_t, kSlots> a{};
        a.fill(v);
        return a;
    }

    // `len` bytes at `off` (the caller has checked that they lie in the file), valid until the
    // next call for the same slot: a window stays while a slot's bytes lie in it.
    std::span<const std::byte> get(uint64_t off, size_t len, Slot slot)
    {
        if (!paged_) {
            return whole_.subspan(static_cast<size_t>(off), len);
        }
        // A slot's reads mostly follow one another: its last window is looked at first.
        const size_t hint = pinned_[slot];
        pinned_[slot] = kNoWindow;
        const uint64_t base = off - off % kWindowBytes;
        if (!failed_ && off + len <= base + kWindowBytes) {
            const size_t w = hint != kNoWindow && windows_[hint].at == base ? hint : window(base);
            if (!paged_) {  // read whole on the way
                return whole_.subspan(static_cast<size_t>(off), len);
            }
            if (w != kNoWindow) {
                const std::vector<std::byte>& bytes = windows_[w].bytes;
                const size_t from = static_cast<size_t>(off - base);
                if (from + len <= bytes.size()) {
                    pinned_[slot] = w;
                    return std::span<const std::byte>(bytes).subspan(from, len);
                }
                fail("the file changed while it was read");
            }
        }
        // Across windows, or after a failure: copied, zeros where nothing could be read.
        std::vector<std::byte>& out = slots_[slot];
        out.assign(len, std::byte{0});
        size_t done = 0;
        while (done < len && !failed_) {
            const uint64_t at = off + done;
            const size_t w = window(at - at % kWindowBytes);
            if (!paged_) {
                return whole_.subspan(static_cast<size_t>(off), len);
            }
            if (w == kNoWindow) {
                break;
            }
            const std::vector<std::byte>& bytes = windows_[w].bytes;
            const size_t from = static_cast<size_t>(at - windows_[w].at);
            if (from >= bytes.size()) {
                fail("the file changed while it was read");
                break;
            }
            const size_t n = std::min(len - done, bytes.size() - from);
            std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(from), n,
                        out.begin() + static_cast<ptrdiff_t>(done));
            done += n;
        }
        return out;
    }

private:
    static constexpr size_t kWindowBytes = 64 * 1024;
    static constexpr size_t kWindows = 8;  // more than the slots, so one is always free
    static constexpr size_t kNoWindow = SIZE_MAX;
    static_assert(kWindows > kSlots);

    struct Window {
        uint64_t at = UINT64_MAX;
        uint64_t used = 0;  // when last asked for
        std::vector<std::byte> bytes;
    };

    void fail(std::string why) { fail(Error::make("read " + path_ + ": " + std::move(why))); }
    void fail(Error e)
    {
        if (!failed_) {
            failed_ = std::move(e);
        }
    }
    // What a read of `want` bytes that came to `n` says.
    void failed(const std::expected<size_t, Error>& n, size_t want)
    {
        if (!n) {
            fail(n.error());
        } else if (*n != want) {
            fail("the file changed while it was read");
        }
    }

    bool isPinned(size_t w) const
    {
        return std::find(pinned_.begin(), pinned_.end(), w) != pinned_.end();
    }

    // The window starting at `at`, read if it is not at hand in place of the one asked for
    // longest ago that no slot holds; none after a failure, or once the file is read whole.
    size_t window(uint64_t at)
    {
        if (windows_[last_].at == at) {
            windows_[last_].used = ++clock_;
            return last_;
        }
        for (size_t w = 0; w < kWindows; ++w) {
            if (windows_[w].at == at) {
                windows_[w].used = ++clock_;
                return last_ = w;
            }
        }
        size_t victim = kNoWindow;
        for (size_t w = 0; w < kWindows; ++w) {
            if (!isPinned(w) && (victim == kNoWindow || windows_[w].used < windows_[victim].used)) {
                victim = w;
            }
        }
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kWindowBytes, size_ - at));
        readBytes_ += want;
        if (readBytes_ > 4 * size_ + kWindows * kWindowBytes) {
            readWhole();
            return kNoWindow;
        }
        Window& v = windows_[victim];
        v.bytes.resize(want);
        v.at = UINT64_MAX;
        auto n = sysfs::pread(fd_, path_, v.bytes.data(), want, at);
        if (!n || *n != want) {
            failed(n, want);
            return kNoWindow;
        }
        v.at = at;
        v.used = ++clock_;
        return last_ = victim;
    }

    void readWhole()
    {
        owned_.resize(static_cast<size_t>(size_));
        auto n = sysfs::pread(fd_, path_, owned_.data(), owned_.size(), 0);
        if (!n || *n != owned_.size()) {
            failed(n, owned_.size());
            return;
        }
        whole_ = owned_;
        paged_ = false;
    }

    std::span<const std::byte> whole_;
    bool paged_ = false;
    int fd_ = -1;
    std::string path_;
    uint64_t size_ = 0;
    Error failed_;
    std::array<Window, kWindows> windows_{};
    std::array<size_t, kSlots> pinned_ = filled(kNoWindow);
    size_t last_ = 0;
    uint64_t clock_ = 0;
    uint64_t readBytes_ = 0;
    std::vector<std::byte> owned_;
    std::array<std::vector<std::byte>, kSlots> slots_{};
};

class Reader {
public:
    explicit Reader(Source& source) : d_(source) {}

    Error open()
    {
        if (d_.size() < kHeaderBytes) {
            return Error::make("not a bill of materials");
        }
        const auto header = d_.get(0, kHeaderBytes, Source::Header);
        if (std::memcmp(header.data(), "BOMStore", 8) != 0) {
            return Error::make("not a bill of materials");
        }
        if (be32(header, 8) != 1) {
            return bad("version " + std::to_string(be32(header, 8)));
        }
        const uint64_t tableOff = be32(header, 16);
        const uint64_t tableLen = be32(header, 20);
        varsOff_ = be32(header, 24);
        varsLen_ = be32(header, 28);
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
            const auto head = d_.get(at, 5, Source::Header);
            const uint32_t block = be32(head, 0);
            const size_t len = static_cast<uint8_t>(head[4]);
            if (at + 5 + len > end) {
                return std::unexpected(bad("variable name runs past its table"));
            }
            const auto text = d_.get(at + 5, len, Source::Header);
            if (std::string_view(reinterpret_cast<const char*>(text.data()), len) == name) {
                return block;
            }
            at += 5 + len;
        }
        return 0;
    }

    // Block `i`, valid until the next block read for the same slot.
    std::expected<std::span<const std::byte>, Error> block(uint32_t i, size_t minBytes,
                                                           Source::Slot slot) const
    {
        if (i == 0 || i >= blockCount_) {
            return std::unexpected(bad("block " + std::to_string(i) + " does not exist"));
        }
        const auto entry = d_.get(tableOff_ + 4 + uint64_t{i} * 8, 8, Source::Table);
        const uint64_t off = be32(entry, 0);
        const uint64_t len = be32(entry, 4);
        if (off + len > d_.size()) {
            return std::unexpected(bad("block " + std::to_string(i) + " lies outside the file"));
        }
        if (len < minBytes) {
            return std::unexpected(bad("block " + std::to_string(i) + " is too short"));
        }
        return d_.get(off, static_cast<size_t>(len), slot);
    }

    // block(i, minBytes) succeeds, looked at in the block table alone.
    Error check(uint32_t i, size_t minBytes) const
    {
        if (i == 0 || i >= blockCount_) {
            return bad("block " + std::to_string(i) + " does not exist");
        }
        const auto entry = d_.get(tableOff_ + 4 + uint64_t{i} * 8, 8, Source::Table);
        if (uint64_t{be32(entry, 0)} + be32(entry, 4) > d_.size()) {
            return bad("block " + std::to_string(i) + " lies outside the file");
        }
        if (be32(entry, 4) < minBytes) {
            return bad("block " + std::to_string(i) + " is too short");
        }
        return {};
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
    uint32_t u32(uint64_t at) const { return be32(d_.get(at, 4, Source::Header), 0); }

    Source& d_;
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
    auto tree = r.block(treeBlock, kTreeBytes, Source::Node);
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
        auto b = r.block(node, kNodeHeaderBytes, Source::Node);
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
        auto b = r.block(node, kNodeHeaderBytes, Source::Node);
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

// One leaf entry as the walk met it: 16 bytes, its name left in the file until it is wanted.
struct Record {
    uint32_t id = 0;
    uint32_t parent = 0;
    uint32_t fileRecord = 0;  // the block of its parent's id and its name
    uint32_t attributes = 0;  // the block of its type and the rest
};

// Offsets in a path's attributes (BOMPathInfo2).
constexpr size_t kModeAt = 4;
constexpr size_t kSizeAt = 18;
constexpr size_t kLinkLengthAt = 27;
constexpr size_t kLinkAt = 31;

// Mode, size and link target from a path's attributes, where the block holds them.
struct Attributes {
    uint16_t mode = 0;
    uint32_t size = 0;
    std::string_view link;  // into the block: copied before the next read
};

Attributes readAttributes(std::span<const std::byte> attrs, BomType type)
{
    Attributes out;
    if (attrs.size() >= kSizeAt + 4) {
        out.mode = Reader::be16(attrs, kModeAt);
        out.size = Reader::be32(attrs, kSizeAt);
    }
    if (type == BomType::Link && attrs.size() >= kLinkAt) {
        const size_t len = std::min<size_t>(Reader::be32(attrs, kLinkLengthAt),
                                            std::min(attrs.size() - kLinkAt, kMaxBomPathBytes));
        std::string_view link(reinterpret_cast<const char*>(attrs.data() + kLinkAt), len);
        // The length counts the terminating NUL; a target never holds one.
        out.link = link.substr(0, link.find('\0'));
    }
    return out;
}

Error checkName(std::string_view name, bool top)
{
    if (name.empty() || name == ".." || (name == "." && !top) ||
        name.find('/') != std::string_view::npos) {
        return bad("path element \"" + std::string(name) + "\"");
    }
    return {};
}

// The parent's id and the name of a file record.
std::expected<std::pair<uint32_t, std::string_view>, Error> fileRecord(const Reader& r,
                                                                       uint32_t block)
{
    auto file = r.block(block, 5, Source::FileRecord);
    if (!file) {
        return std::unexpected(file.error());
    }
    const auto* name = reinterpret_cast<const char*>(file->data() + 4);
    const void* nul = std::memchr(name, 0, file->size() - 4);
    if (nul == nullptr) {
        return std::unexpected(bad("name in block " + std::to_string(block) + " has no end"));
    }
    return std::pair(Reader::be32(*file, 0),
                     std::string_view(name, static_cast<const char*>(nul) - name));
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
            const auto it =
                std::lower_bound(sparse_.begin(), sparse_.end(), std::pair(id, uint32_t{0}));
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

// Whether the paths below a path built (of `elements` elements) are wanted too.
using Descend = std::function<bool(std::string_view path, int elements)>;

// Where resolve puts the paths it builds: BomPaths in the leaves' order, each path relative.
class PathList {
public:
    size_t size() const { return paths_.size(); }
    std::string_view path(uint32_t i) const { return paths_[i].path; }
    size_t prefixBytes() const { return 0; }
    void add(std::string path, BomType type, const Attributes& more)
    {
        paths_.push_back(BomPath{std::move(path), type, more.mode, more.size, std::string(more.link)});
    }
    std::vector<BomPath>& paths() { return paths_; }

private:
    std::vector<BomPath> paths_;
};

// Or every path made absolute under `prefix` ("/" or "<base>/"), into one block of text.
class PayloadList {
public:
    PayloadList(PayloadPaths& out, std::string_view prefix) : out_(out), prefix_(prefix) {}
    size_t size() const { return out_.addedCount(); }
    std::string_view path(uint32_t i) const { return out_.added(i); }
    size_t prefixBytes() const { return prefix_.size(); }
    void add(const std::string& path, BomType, const Attributes&) { out_.add(path); }
    std::string_view prefix() const { return prefix_; }

private:
    PayloadPaths& out_;
    std::string_view prefix_;
};

// The full path of every record wanted: one at the top, or whose parent was built and
// descended into, each built once from its parent's, so the cost is the bytes of the output.
// Every record is checked all the same: a chain longer than the path depth cap (a cycle among
// parent ids included) is an error. Only the paths asked for are held: a reader of the top of
// a large payload keeps a few hundred.
template <typename Out>
Error resolve(const std::vector<Record>& records, const Reader& reader, size_t fileBytes,
              const Descend& descend, Out& out)
{
    const size_t budget = std::min(
        kMaxBomPathText,
        std::max(kMinBomPathText, fileBytes * kMaxBomPathTextPerByte));
    size_t built = 0;
    IdIndex byId;
    if (Error e = byId.build(records)) {
        return e;
    }
    // Per record: its index among the paths built, and whether its children are wanted.
    std::vector<uint32_t> pathOf(records.size(), kNone);
    std::vector<bool> open(records.size());
    std::vector<int16_t> depth(records.size(), -1);
    static_assert(kMaxBomPathDepth < INT16_MAX);
    std::vector<uint32_t> chain;
    std::string path;
    for (uint32_t i = 0; i < records.size(); ++i) {
        chain.clear();
        uint32_t at = i;
        while (depth[at] < 0) {
            chain.push_back(at);
            if (chain.size() > static_cast<size_t>(kMaxBomPathDepth)) {
                return bad("path deeper than " + std::to_string(kMaxBomPathDepth) +
                           " elements, or parents in a cycle");
            }
            const uint32_t parent = records[at].parent;
            if (parent == 0) {
                break;
            }
            at = byId.find(parent);
            if (at == kNone) {
                return bad("parent id " + std::to_string(parent) + " is unknown");
            }
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const Record& rec = records[*it];
            const bool top = rec.parent == 0;
            const uint32_t parentIndex = top ? kNone : byId.find(rec.parent);
            // The top "." has no element; its children are the payload's top.
            const bool wanted = top || open[parentIndex];
            std::string_view name;
            if (top || wanted) {
                auto file = fileRecord(reader, rec.fileRecord);
                if (!file) {
                    return file.error();
                }
                name = file->second;
            }
            const int elements = top ? (name == "." ? 0 : 1) : depth[parentIndex] + 1;
            if (elements > kMaxBomPathDepth) {
                return tooLong();
            }
            depth[*it] = static_cast<int16_t>(elements);
            if (elements == 0) {
                open[*it] = true;
                continue;
            }
            if (!wanted) {
                continue;
            }
            const uint32_t base = top ? kNone : pathOf[parentIndex];
            const std::string_view basePath = base == kNone ? std::string_view() : out.path(base);
            const size_t baseBytes = base == kNone ? 0 : basePath.size() - out.prefixBytes();
            const size_t bytes = baseBytes + (baseBytes ? 1 : 0) + name.size();
            if (bytes > kMaxBomPathBytes) {
                return tooLong();
            }
            auto attrs = reader.block(rec.attributes, 1, Source::Attributes);
            if (!attrs) {
                return attrs.error();
            }
            const auto type = static_cast<BomType>(static_cast<uint8_t>((*attrs)[0]));
            const Attributes more = readAttributes(*attrs, type);
            // A link's target is copied out with its path: many records may share one block.
            built += bytes + 1 + more.link.size();
            if (built > budget) {
                return bad("its paths would take more than " + std::to_string(budget) +
                           " bytes, from a file of " + std::to_string(fileBytes));
            }
            path.clear();
            path.reserve(out.prefixBytes() + bytes);
            if (base != kNone) {
                path.append(basePath).push_back('/');
            } else if constexpr (requires { out.prefix(); }) {
                path.append(out.prefix());
            }
            path.append(name);
            const std::string_view rel = std::string_view(path).substr(out.prefixBytes());
            open[*it] = descend(rel, elements);
            pathOf[*it] = static_cast<uint32_t>(out.size());
            out.add(std::move(path), type, more);
        }
    }
    if constexpr (requires { out.paths(); }) {
        // In the order of the leaves, as the file lists them: the order built already where
        // each parent comes before its children, as in every real file; else put in place,
        // swap by swap.
        std::vector<BomPath>& paths = out.paths();
        std::vector<uint32_t> rank;  // where each path built goes
        uint32_t next = 0;
        for (const uint32_t p : pathOf) {
            if (p != kNone) {
                if (p != next && rank.empty()) {
                    rank.resize(paths.size());
                    for (uint32_t k = 0; k < next; ++k) {
                        rank[k] = k;
                    }
                }
                if (!rank.empty()) {
                    rank[p] = next;
                }
                ++next;
            }
        }
        for (uint32_t k = 0; k < rank.size(); ++k) {
            while (rank[k] != k) {
                std::swap(paths[k], paths[rank[k]]);
                std::swap(rank[k], rank[rank[k]]);
            }
        }
    }
    return {};
}

template <typename Out>
Error parse(Source& source, const Descend& descend, Out& out)
{
    Reader r(source);
    const auto failed = [&](Error e) { return source.failure() ? source.failure() : std::move(e); };
    if (Error e = r.open()) {
        return failed(e);
    }
    auto pathsTree = r.variable("Paths");
    if (!pathsTree) {
        return failed(pathsTree.error());
    }
    if (*pathsTree == 0) {
        return failed(bad("no Paths tree"));
    }
    std::vector<Record> records;
    // As many as the tree says it holds, when the file can hold them: growing by doubling
    // would hold the old and the new at once.
    if (auto tree = r.block(*pathsTree, kTreeBytes, Source::Node)) {
        records.reserve(
            std::min<size_t>({Reader::be32(*tree, 16), r.blockCount() / 2, kMaxBomPaths}));
    }
    Error e = walkTree(r, *pathsTree, [&](uint32_t pathRecord, uint32_t fileBlock) -> Error {
        if (records.size() >= kMaxBomPaths) {
            return bad("more than " + std::to_string(kMaxBomPaths) + " paths");
        }
        auto rec = r.block(pathRecord, 8, Source::PathRecord);
        if (!rec) {
            return rec.error();
        }
        // Its type is read only for a path built.
        const uint32_t attributes = Reader::be32(*rec, 4);
        if (Error e = r.check(attributes, 1)) {
            return e;
        }
        auto file = fileRecord(r, fileBlock);
        if (!file) {
            return file.error();
        }
        Record out{.id = Reader::be32(*rec, 0),
                   .parent = file->first,
                   .fileRecord = fileBlock,
                   .attributes = attributes};
        if (Error e = checkName(file->second, out.parent == 0)) {
            return e;
        }
        records.push_back(out);
        return {};
    });
    if (e) {
        return failed(e);
    }
    // Sizes beyond 32 bits live in Size64; we measure on disk, so the tree is only checked.
    auto sizes = r.variable("Size64");
    if (!sizes) {
        return failed(sizes.error());
    }
    if (*sizes != 0) {
        size_t entries = 0;
        e = walkTree(r, *sizes, [&](uint32_t, uint32_t) -> Error {
            return ++entries > kMaxBomPaths ? bad("Size64 holds too many entries") : Error{};
        });
        if (e) {
            return failed(e.wrap("Size64"));
        }
    }
    Error resolved = resolve(records, r, source.size(), descend, out);
    return source.failure() ? source.failure() : resolved;
}

std::expected<std::vector<BomPath>, Error> parse(Source& source, const Descend& descend)
{
    PathList out;
    if (Error e = parse(source, descend, out)) {
        return std::unexpected(std::move(e));
    }
    return std::move(out.paths());
}

Descend upTo(size_t maxElements)
{
    return [maxElements](std::string_view, int elements) {
        return static_cast<size_t>(elements) < maxElements;
    };
}

Descend below(const BomDescend& descend)
{
    return [&descend](std::string_view path, int) { return descend(path); };
}

// Files up to this size are read whole; larger ones a window at a time.
constexpr uint64_t kWholeUpTo = 1024 * 1024;

template <typename Out>
Error readInto(const std::string& path, const Descend& descend, Out& out)
{
    struct stat st {};
    auto fd = sysfs::openRegular(path, st);
    if (!fd) {
        return fd.error();
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size > kMaxBomBytes) {
        sysfs::close(*fd);
        return Error::make("read " + path + ": file too large", EFBIG);
    }
    Error e;
    if (size <= kWholeUpTo) {
        std::vector<std::byte> data(static_cast<size_t>(size));
        auto n = sysfs::pread(*fd, path, data.data(), data.size(), 0);
        sysfs::close(*fd);
        if (!n) {
            return n.error();
        }
        data.resize(*n);  // it shrank since: what is left is read
        Source source(data);
        e = parse(source, descend, out);
    } else {
        Source source(*fd, path, size);
        e = parse(source, descend, out);
        sysfs::close(*fd);
        if (source.failure()) {  // names the file already
            return source.failure();
        }
    }
    return e ? e.wrap(path) : e;
}

std::expected<std::vector<BomPath>, Error> readWith(const std::string& path, const Descend& descend)
{
    PathList out;
    if (Error e = readInto(path, descend, out)) {
        return std::unexpected(std::move(e));
    }
    return std::move(out.paths());
}

}  // namespace

std::expected<std::vector<BomPath>, Error> parseBom(std::span<const std::byte> data,
                                                    size_t maxElements)
{
    Source source(data);
    return parse(source, upTo(maxElements));
}

std::expected<std::vector<BomPath>, Error> parseBomTop(std::span<const std::byte> data,
                                                       const BomDescend& descend)
{
    Source source(data);
    return parse(source, below(descend));
}

std::expected<std::vector<BomPath>, Error> readBom(const std::string& path, size_t maxElements)
{
    return readWith(path, upTo(maxElements));
}

std::expected<std::vector<BomPath>, Error> readBomTop(const std::string& path,
                                                      const BomDescend& descend)
{
    return readWith(path, below(descend));
}

std::expected<PayloadPtr, Error> readBomPayload(const std::string& path, std::string_view prefix,
                                                bool withPrefix)
{
    auto out = std::make_shared<PayloadPaths>();
    if (withPrefix) {
        std::string self(prefix);
        if (self.size() > 1) {
            self.pop_back();  // "<base>/" names <base>
        }
        out->add(self);
    }
    PayloadList list(*out, prefix);
    if (Error e = readInto(path, upTo(kMaxBomPathDepth), list)) {
        return std::unexpected(std::move(e));
    }
    out->seal();
    return out;
}

}  // namespace velkin
