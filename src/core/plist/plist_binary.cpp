// The binary form ("bplist00"): a header, the objects, a table of object offsets and a 32-byte
// trailer. Every number in the file is untrusted: offsets, counts and references are checked
// against the bytes actually present before anything is read or allocated, each object is
// checked once however often it is referenced, and reference cycles and deep nesting are
// rejected, so the work stays linear in the file size. The values are then built once per
// object, shared wherever an object is referenced again.

#include <algorithm>
#include <bit>
#include <limits>
#include <vector>

#include "core/plist/plist_internal.h"

namespace velkin::plist_detail {
namespace {

constexpr size_t kHeaderSize = 8;
constexpr size_t kTrailerSize = 32;

enum Marker : uint8_t {
    kSimple = 0x0,
    kInt = 0x1,
    kReal = 0x2,
    kDate = 0x3,
    kData = 0x4,
    kAscii = 0x5,
    kUtf16 = 0x6,
    kUid = 0x8,
    kArray = 0xA,
    kSet = 0xC,
    kDict = 0xD,
};

struct Object {
    uint8_t type = 0;
    uint64_t count = 0;  // bytes, UTF-16 units or members, for the types that have one
    size_t body = 0;     // offset of the first byte after the marker and count
};

Error invalid(std::string_view what)
{
    return Error::make("malformed binary property list: " + std::string(what));
}

class Reader {
public:
    explicit Reader(std::span<const std::byte> data) : data_(data) {}

    std::expected<PlistDict, Error> decode()
    {
        if (auto err = readTrailer()) {
            return std::unexpected(err);
        }
        // The offset table holds numObjects_ entries within the file, so this is bounded by
        // the file size rather than by a number the file declares.
        state_.assign(numObjects_, kUnseen);
        auto height = check(topObject_, 0);
        if (!height) {
            return std::unexpected(height.error());
        }
        if (object(topObject_)->type != kDict) {
            return std::unexpected(Error::make("property list is not a dictionary"));
        }
        built_.assign(numObjects_, kNotBuilt);
        auto root = build(topObject_);
        if (!root) {
            return std::unexpected(root.error());
        }
        return tree_.finish(*root, PlistForm::Binary);
    }

private:
    static constexpr uint16_t kUnseen = 0xFFFF;
    static constexpr uint16_t kInProgress = 0xFFFE;

    uint64_t readUInt(size_t at, size_t size) const
    {
        uint64_t v = 0;
        for (size_t i = 0; i < size; ++i) {
            v = (v << 8) | static_cast<uint8_t>(data_[at + i]);
        }
        return v;
    }

    Error readTrailer()
    {
        const size_t n = data_.size();
        if (n < kHeaderSize + 1 + kTrailerSize) {
            return invalid("file too short");
        }
        if (static_cast<char>(data_[6]) != '0') {
            return invalid("unsupported version");
        }
        const size_t t = n - kTrailerSize;
        offsetSize_ = static_cast<uint8_t>(data_[t + 6]);
        refSize_ = static_cast<uint8_t>(data_[t + 7]);
        numObjects_ = readUInt(t + 8, 8);
        topObject_ = readUInt(t + 16, 8);
        const uint64_t tableOffset = readUInt(t + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) {
            return invalid("bad integer sizes in trailer");
        }
        if (numObjects_ < 1 || topObject_ >= numObjects_) {
            return invalid("bad object count in trailer");
        }
        // The objects lie between the header and the offset table, the table before the
        // trailer.
        if (tableOffset <= kHeaderSize || tableOffset > t ||
            numObjects_ > (t - tableOffset) / offsetSize_) {
            return invalid("offset table out of range");
        }
        objectsEnd_ = static_cast<size_t>(tableOffset);
        return {};
    }

    // Marker and count of object `index`, checked to lie within the object area.
    std::expected<Object, Error> object(uint64_t index) const
    {
        const uint64_t at = readUInt(objectsEnd_ + index * offsetSize_, offsetSize_);
        if (at < kHeaderSize || at >= objectsEnd_) {
            return std::unexpected(invalid("object offset out of range"));
        }
        size_t pos = static_cast<size_t>(at);
        const auto marker = static_cast<uint8_t>(data_[pos++]);
        Object obj;
        obj.type = marker >> 4;
        const uint8_t low = marker & 0x0F;
        switch (obj.type) {
            case kData:
            case kAscii:
            case kUtf16:
            case kArray:
            case kSet:
            case kDict:
                obj.count = low;
                if (low == 0x0F) {
                    // The count follows as an integer object of 1, 2, 4 or 8 bytes.
                    if (pos >= objectsEnd_) {
                        return std::unexpected(invalid("truncated object"));
                    }
                    const auto m = static_cast<uint8_t>(data_[pos++]);
                    const size_t size = size_t{1} << (m & 0x0F);
                    if ((m >> 4) != kInt || (m & 0x0F) > 3 || objectsEnd_ - pos < size) {
                        return std::unexpected(invalid("bad object length"));
                    }
                    obj.count = readUInt(pos, size);
                    pos += size;
                }
                break;
            default:
                obj.count = low;
                break;
        }
        obj.body = pos;
        return obj;
    }

    // Reference `i` of the table that starts at `at`; in range by check().
    uint64_t ref(size_t at, uint64_t i) const { return readUInt(at + i * refSize_, refSize_); }

    // Bytes that the body of `obj` occupies, or nullopt when it runs past the object area.
    std::optional<size_t> bodySize(const Object& obj, uint64_t unit) const
    {
        const size_t room = objectsEnd_ - obj.body;
        if (obj.count > room / unit) {
            return std::nullopt;
        }
        return static_cast<size_t>(obj.count * unit);
    }

    std::optional<std::string> string(const Object& obj) const
    {
        if (obj.type == kAscii) {
            // Some writers put UTF-8 into strings marked ASCII; take it as long as it is valid.
            std::string s(reinterpret_cast<const char*>(data_.data() + obj.body), obj.count);
            return isValidUtf8(s) ? std::optional(std::move(s)) : std::nullopt;
        }
        return utf16ToUtf8(data_.subspan(obj.body, obj.count * 2), true);
    }

    // Checks object `index` and everything it references; gives its nesting height (0 for a
    // scalar, 1 + the deepest member for a container). `above` counts the containers above it.
    std::expected<int, Error> check(uint64_t index, int above)
    {
        const uint16_t seen = state_[index];
        if (seen == kInProgress) {
            return std::unexpected(invalid("reference cycle"));
        }
        if (seen != kUnseen) {
            return seen;  // the caller adds it to its own depth
        }
        auto obj = object(index);
        if (!obj) {
            return std::unexpected(obj.error());
        }
        const uint8_t low = static_cast<uint8_t>(obj->count);
        std::optional<size_t> size;
        switch (obj->type) {
            case kSimple:  // null, false, true, fill
                size = (low == 0x0 || low == 0x8 || low == 0x9 || low == 0xF)
                           ? std::optional<size_t>(0)
                           : std::nullopt;
                break;
            case kInt:
                size = low <= 4 ? bodySize({kInt, size_t{1} << low, obj->body}, 1) : std::nullopt;
                break;
            case kReal:
                size = (low == 2 || low == 3) ? bodySize({kReal, size_t{1} << low, obj->body}, 1)
                                              : std::nullopt;
                break;
            case kDate:
                size = low == 3 ? bodySize({kDate, 8, obj->body}, 1) : std::nullopt;
                break;
            case kUid:
                size = bodySize({kUid, size_t{low} + 1, obj->body}, 1);
                break;
            case kData:
                size = bodySize(*obj, 1);
                break;
            case kAscii:
            case kUtf16:
                size = bodySize(*obj, obj->type == kAscii ? 1 : 2);
                if (size && !string(*obj)) {
                    return std::unexpected(invalid("bad string encoding"));
                }
                break;
            case kArray:
            case kSet:
            case kDict: {
                const uint64_t refs = obj->type == kDict ? 2 : 1;
                if (obj->count > std::numeric_limits<uint64_t>::max() / refs ||
                    !bodySize({obj->type, obj->count * refs, obj->body}, refSize_)) {
                    return std::unexpected(invalid("object runs past its area"));
                }
                return checkContainer(index, *obj, above);
            }
            default:
                break;
        }
        if (!size) {
            return std::unexpected(invalid("bad object"));
        }
        state_[index] = 0;
        return 0;
    }

    std::expected<int, Error> checkContainer(uint64_t index, const Object& obj, int above)
    {
        if (above + 1 > kMaxPlistDepth) {
            return std::unexpected(invalid("nesting too deep"));
        }
        state_[index] = kInProgress;
        const uint64_t refs = obj.type == kDict ? 2 * obj.count : obj.count;
        int deepest = 0;
        for (uint64_t i = 0; i < refs; ++i) {
            const uint64_t member = ref(obj.body, i);
            if (member >= numObjects_) {
                return std::unexpected(invalid("reference out of range"));
            }
            auto height = check(member, above + 1);
            if (!height) {
                return std::unexpected(height.error());
            }
            // Apple's readers take only strings as dictionary keys.
            if (obj.type == kDict && i < obj.count) {
                const uint8_t type = object(member)->type;
                if (type != kAscii && type != kUtf16) {
                    return std::unexpected(invalid("dictionary key is not a string"));
                }
            }
            deepest = std::max(deepest, *height);
        }
        const int height = deepest + 1;
        if (above + height > kMaxPlistDepth) {
            return std::unexpected(invalid("nesting too deep"));
        }
        state_[index] = static_cast<uint16_t>(height);
        return height;
    }

    // The value of object `index`, which check() has accepted. An object referenced from many
    // places is built once and shared, so the work stays linear in the number of objects;
    // check() has bounded the depth of the recursion.
    TreeBuilder::Index build(uint64_t index)
    {
        if (built_[index] != kNotBuilt) {
            return built_[index];
        }
        const Object obj = *object(index);
        TreeBuilder::Index node;
        switch (obj.type) {
            case kAscii:
            case kUtf16:
                node = tree_.string(*string(obj));
                break;
            case kArray:
            case kSet: {
                if (auto err = tree_.room(obj.count)) {
                    return std::unexpected(err);
                }
                std::vector<uint32_t> items;
                items.reserve(obj.count);
                for (uint64_t i = 0; i < obj.count; ++i) {
                    auto item = build(ref(obj.body, i));
                    if (!item) {
                        return item;
                    }
                    items.push_back(*item);
                }
                node = tree_.array(items);
                break;
            }
            case kDict: {
                if (auto err = tree_.room(2 * obj.count)) {
                    return std::unexpected(err);
                }
                std::vector<std::pair<uint32_t, uint32_t>> members;
                members.reserve(obj.count);
                for (uint64_t i = 0; i < obj.count; ++i) {
                    auto key = build(ref(obj.body, i));
                    if (!key) {
                        return key;
                    }
                    auto value = build(ref(obj.body, obj.count + i));
                    if (!value) {
                        return value;
                    }
                    members.emplace_back(*key, *value);
                }
                node = tree_.dict(std::move(members));
                break;
            }
            case kInt:
            case kUid: {
                // Integers of 16 bytes keep their low 8; a UID is at most 8 bytes in practice.
                const size_t bytes = obj.type == kInt ? size_t{1} << (obj.count & 0xF)
                                                      : (obj.count & 0xF) + 1;
                uint64_t v = 0;
                for (size_t i = bytes > 8 ? bytes - 8 : 0; i < bytes; ++i) {
                    v = (v << 8) | static_cast<uint8_t>(data_[obj.body + i]);
                }
                // Binary integers of fewer than 8 bytes are unsigned; of 8, two's complement.
                node = obj.type == kInt ? tree_.integer(static_cast<int64_t>(v)) : tree_.uid(v);
                break;
            }
            case kData:
                node = tree_.data(data_.subspan(obj.body, obj.count));
                break;
            case kDate: {
                // A big-endian double: seconds since 2001-01-01 UTC. Only moments within a few
                // thousand years keep their value.
                uint64_t bits = 0;
                for (size_t i = 0; i < 8; ++i) {
                    bits = (bits << 8) | static_cast<uint8_t>(data_[obj.body + i]);
                }
                const double since2001 = std::bit_cast<double>(bits);
                constexpr double kFar = 1e11;
                node = since2001 > -kFar && since2001 < kFar
                           ? tree_.date(static_cast<int64_t>(since2001) + 978'307'200)
                           : tree_.other();
                break;
            }
            default:
                node = tree_.other();
                break;
        }
        if (node) {
            built_[index] = *node;
        }
        return node;
    }

    static constexpr uint32_t kNotBuilt = 0xFFFFFFFF;

    std::span<const std::byte> data_;
    uint8_t offsetSize_ = 0;
    uint8_t refSize_ = 0;
    uint64_t numObjects_ = 0;
    uint64_t topObject_ = 0;
    size_t objectsEnd_ = 0;  // the offset table starts here
    std::vector<uint16_t> state_;
    std::vector<uint32_t> built_;  // node of each object, once built
    TreeBuilder tree_;
};

}  // namespace

std::expected<PlistDict, Error> decodeBinary(std::span<const std::byte> data)
{
    return Reader(data).decode();
}

}  // namespace velkin::plist_detail
