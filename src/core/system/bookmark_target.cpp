#include "core/system/bookmark_target.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace velkin {

namespace {

constexpr uint32_t kTocMagic = 0xfffffffe;
constexpr uint32_t kPathKey = 0x1004;
constexpr uint32_t kNameKey = 0xf017;
constexpr uint32_t kStringType = 0x0101;
constexpr uint32_t kArrayType = 0x0601;
constexpr size_t kMaxTocs = 64;
constexpr size_t kMaxEntries = 1024;
constexpr size_t kMaxComponents = 256;

class Bytes {
public:
    explicit Bytes(std::string_view data) : data_(data) {}

    std::optional<uint32_t> u32(uint64_t at) const
    {
        if (at > data_.size() || data_.size() - at < 4) {
            return std::nullopt;
        }
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) {
            v = (v << 8) | static_cast<uint8_t>(data_[static_cast<size_t>(at) + static_cast<size_t>(i)]);
        }
        return v;
    }
    std::optional<std::string_view> slice(uint64_t at, uint64_t length) const
    {
        if (at > data_.size() || data_.size() - at < length) {
            return std::nullopt;
        }
        return data_.substr(static_cast<size_t>(at), static_cast<size_t>(length));
    }

private:
    std::string_view data_;
};

struct Record {
    uint32_t type = 0;
    std::string_view bytes;
};

// The record at `offset` (from the header's end).
std::optional<Record> recordAt(const Bytes& b, uint64_t base, uint64_t offset)
{
    const auto length = b.u32(base + offset);
    const auto type = b.u32(base + offset + 4);
    if (!length || !type) {
        return std::nullopt;
    }
    const auto bytes = b.slice(base + offset + 8, *length);
    if (!bytes) {
        return std::nullopt;
    }
    return Record{*type, *bytes};
}

std::optional<std::string> stringAt(const Bytes& b, uint64_t base, uint64_t offset)
{
    const auto r = recordAt(b, base, offset);
    if (!r || r->type != kStringType) {
        return std::nullopt;
    }
    return std::string(r->bytes);
}

bool plainComponent(std::string_view c)
{
    return !c.empty() && c != "." && c != ".." && c.find('/') == std::string_view::npos &&
           c.find('\0') == std::string_view::npos;
}

std::optional<std::string> pathFrom(const Bytes& b, uint64_t base, const Record& array)
{
    if (array.type != kArrayType || array.bytes.size() % 4 != 0 ||
        array.bytes.size() / 4 > kMaxComponents) {
        return std::nullopt;
    }
    const Bytes offsets(array.bytes);
    std::string path;
    for (size_t i = 0; i < array.bytes.size() / 4; ++i) {
        auto c = stringAt(b, base, *offsets.u32(i * 4));
        if (!c || !plainComponent(*c)) {
            return std::nullopt;
        }
        path += "/" + *c;
    }
    return path.empty() ? std::string("/") : path;
}

}  // namespace

std::optional<BookmarkTarget> bookmarkTarget(std::string_view data)
{
    const Bytes b(data);
    if (data.substr(0, 4) != "book") {
        return std::nullopt;
    }
    const auto header = b.u32(12);
    if (!header || *header < 16 || *header > data.size()) {
        return std::nullopt;
    }
    const uint64_t base = *header;
    auto toc = b.u32(base);
    if (!toc) {
        return std::nullopt;
    }
    BookmarkTarget out;
    bool any = false;
    std::unordered_set<uint32_t> seen;
    for (size_t tables = 0; *toc != 0; ++tables) {
        if (tables >= kMaxTocs || !seen.insert(*toc).second ||
            b.u32(base + *toc + 4) != kTocMagic) {
            return std::nullopt;
        }
        const auto next = b.u32(base + *toc + 12);
        const auto count = b.u32(base + *toc + 16);
        if (!next || !count || *count > kMaxEntries) {
            return std::nullopt;
        }
        for (uint32_t i = 0; i < *count; ++i) {
            const uint64_t entry = base + *toc + 20 + uint64_t{i} * 12;
            const auto key = b.u32(entry);
            const auto offset = b.u32(entry + 4);
            if (!key || !offset) {
                return std::nullopt;
            }
            if (*key == kPathKey && out.path.empty()) {
                auto r = recordAt(b, base, *offset);
                auto path = r ? pathFrom(b, base, *r) : std::nullopt;
                if (!path) {
                    return std::nullopt;
                }
                out.path = std::move(*path);
                any = true;
            } else if (*key == kNameKey && out.name.empty()) {
                if (auto name = stringAt(b, base, *offset)) {
                    out.name = std::move(*name);
                    any = true;
                }
            }
        }
        toc = next;
    }
    if (!any) {
        return std::nullopt;
    }
    return out;
}

}  // namespace velkin
