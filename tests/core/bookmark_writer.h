#pragma once

// Writes bookmark data (NSURL's "book" format, little-endian) for tests: a path's components and
// a display name in one table of contents, with where that table lies so that a test can break
// it.

#include <cstdint>
#include <string>
#include <vector>

namespace velkin::test {

struct BookmarkBytes {
    std::string bytes;
    size_t tocAt = 0;  // where the table of contents starts, from the start of `bytes`
};

inline std::string le32(uint32_t v)
{
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) {
        out[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    return out;
}

inline BookmarkBytes bookmark(const std::vector<std::string>& components, const std::string& name)
{
    constexpr uint32_t kHeader = 48;
    std::string body = le32(0);  // the first table's offset, filled in below
    const auto record = [&](uint32_t type, const std::string& data) {
        const auto at = static_cast<uint32_t>(body.size());
        body += le32(static_cast<uint32_t>(data.size())) + le32(type) + data;
        body.append((4 - data.size() % 4) % 4, '\0');
        return at;
    };
    std::string offsets;
    for (const std::string& c : components) {
        offsets += le32(record(0x0101, c));
    }
    const uint32_t path = record(0x0601, offsets);
    const uint32_t display = record(0x0101, name);
    const auto toc = static_cast<uint32_t>(body.size());
    const std::vector<std::pair<uint32_t, uint32_t>> entries = {{0x1004, path}, {0xf017, display}};
    std::string table = le32(0xfffffffe) + le32(1) + le32(0) + le32(static_cast<uint32_t>(entries.size()));
    for (const auto& [key, at] : entries) {
        table += le32(key) + le32(at) + le32(0);
    }
    body += le32(static_cast<uint32_t>(table.size() - 4)) + table;
    body.replace(0, 4, le32(toc));
    std::string header = "book" + le32(static_cast<uint32_t>(kHeader + body.size())) +
                         le32(0x10040000) + le32(kHeader) + std::string(32, '\0');
    return {header + body, kHeader + toc};
}

}  // namespace velkin::test
