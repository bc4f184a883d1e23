#pragma once

// Builds binary property lists byte by byte for tests, including malformed ones.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velkin::test {

// Big-endian unsigned integer of `size` bytes.
inline std::string beUInt(uint64_t v, int size)
{
    std::string out(static_cast<size_t>(size), '\0');
    for (int i = size - 1; i >= 0; --i) {
        out[static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
        v >>= 8;
    }
    return out;
}

// Marker byte with a count, using the extended-length form from 15 up.
inline std::string marker(uint8_t type, uint64_t count)
{
    if (count < 15) {
        return std::string(1, static_cast<char>((type << 4) | count));
    }
    return std::string(1, static_cast<char>((type << 4) | 0xF)) + "\x13" + beUInt(count, 8);
}

inline std::string ascii(const std::string& s)
{
    return marker(0x5, s.size()) + s;
}

// An array (type 0xA) or dictionary (0xD, keys first, then values) of references.
inline std::string container(uint8_t type, const std::vector<uint64_t>& refs, int refSize)
{
    std::string out = marker(type, type == 0xD ? refs.size() / 2 : refs.size());
    for (const uint64_t r : refs) {
        out += beUInt(r, refSize);
    }
    return out;
}

struct BplistTrailer {
    int offsetSize = 4;
    int refSize = 1;
    uint64_t top = 0;
    // When set, replace what the objects imply.
    int64_t numObjects = -1;
    int64_t tableOffset = -1;
};

// "bplist00", the objects in order, the offset table and the trailer.
inline std::vector<std::byte> bplist(const std::vector<std::string>& objects, BplistTrailer t = {})
{
    std::string out = "bplist00";
    std::string table;
    for (const std::string& o : objects) {
        table += beUInt(out.size(), t.offsetSize);
        out += o;
    }
    const uint64_t tableOffset = t.tableOffset >= 0 ? uint64_t(t.tableOffset) : out.size();
    const uint64_t count = t.numObjects >= 0 ? uint64_t(t.numObjects) : objects.size();
    out += table;
    out += std::string(6, '\0');
    out += static_cast<char>(t.offsetSize);
    out += static_cast<char>(t.refSize);
    out += beUInt(count, 8) + beUInt(t.top, 8) + beUInt(tableOffset, 8);
    const auto* p = reinterpret_cast<const std::byte*>(out.data());
    return {p, p + out.size()};
}

}  // namespace velkin::test
