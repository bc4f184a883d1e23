#include "core/fs/glob.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"

namespace velkin {
namespace {

// One character of a name: a code point, or an invalid byte that stands only for itself.
// Invalid bytes get values above the Unicode range so that no class range can take them in.
using Char = int32_t;

Char nextChar(std::string_view s, size_t& i)
{
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const size_t start = i;
    int32_t pos = static_cast<int32_t>(i);
    UChar32 c = 0;
    U8_NEXT(p, pos, static_cast<int32_t>(s.size()), c);
    i = static_cast<size_t>(pos);
    if (c < 0) {
        i = start + 1;
        return 0x110000 + p[start];
    }
    return c;
}

struct Range {
    Char lo;
    Char hi;
};

struct Item {
    enum Type { Literal, Any, Star, Class } type;
    Char ch = 0;           // Literal
    bool negated = false;  // Class
    std::vector<Range> ranges{};
};

// A class body after "[": optional "!" or "^", then characters, "\"-quoted characters and
// ranges "a-z"; a "]" right at the start is taken literally. Unclosed gives nothing.
std::optional<Item> parseClass(std::string_view pat, size_t& i)
{
    Item item{Item::Class};
    if (i < pat.size() && (pat[i] == '!' || pat[i] == '^')) {
        item.negated = true;
        ++i;
    }
    bool first = true;
    for (;;) {
        if (i >= pat.size()) {
            return std::nullopt;
        }
        if (pat[i] == ']' && !first) {
            ++i;
            return item;
        }
        first = false;
        auto member = [&]() -> std::optional<Char> {
            if (pat[i] == '\\') {
                ++i;
                if (i >= pat.size()) {
                    return std::nullopt;
                }
            }
            return nextChar(pat, i);
        };
        const auto lo = member();
        if (!lo) {
            return std::nullopt;
        }
        Char hi = *lo;
        if (i + 1 < pat.size() && pat[i] == '-' && pat[i + 1] != ']') {
            ++i;
            const auto end = member();
            if (!end) {
                return std::nullopt;
            }
            hi = *end;
        }
        item.ranges.push_back({*lo, hi});
    }
}

std::optional<std::vector<Item>> compile(std::string_view pat)
{
    std::vector<Item> items;
    for (size_t i = 0; i < pat.size();) {
        const char c = pat[i];
        if (c == '*') {
            ++i;
            if (items.empty() || items.back().type != Item::Star) {
                items.push_back(Item{Item::Star});
            }
        } else if (c == '?') {
            ++i;
            items.push_back(Item{Item::Any});
        } else if (c == '[') {
            ++i;
            auto cls = parseClass(pat, i);
            if (!cls) {
                return std::nullopt;
            }
            items.push_back(std::move(*cls));
        } else {
            if (c == '\\') {
                ++i;
                if (i >= pat.size()) {
                    return std::nullopt;
                }
            }
            items.push_back(Item{Item::Literal, nextChar(pat, i)});
        }
    }
    return items;
}

bool matchOne(const Item& item, Char c)
{
    switch (item.type) {
        case Item::Literal:
            return c == item.ch;
        case Item::Any:
            return true;
        case Item::Class: {
            const bool in = std::any_of(item.ranges.begin(), item.ranges.end(),
                                        [c](const Range& r) { return r.lo <= c && c <= r.hi; });
            return in != item.negated;
        }
        case Item::Star:
            break;
    }
    return false;
}

// Whole-name match; on a mismatch only the last star is widened, which is enough because every
// other item takes exactly one character.
bool matchItems(const std::vector<Item>& items, std::string_view name)
{
    size_t p = 0;
    size_t n = 0;
    size_t starP = std::string_view::npos;
    size_t starN = 0;
    while (n < name.size()) {
        if (p < items.size() && items[p].type == Item::Star) {
            starP = ++p;
            starN = n;
            continue;
        }
        size_t next = n;
        if (p < items.size() && matchOne(items[p], nextChar(name, next))) {
            ++p;
            n = next;
            continue;
        }
        if (starP == std::string_view::npos) {
            return false;
        }
        nextChar(name, starN);
        p = starP;
        n = starN;
    }
    while (p < items.size() && items[p].type == Item::Star) {
        ++p;
    }
    return p == items.size();
}

// For "*<text>*" where <text> is plain, valid UTF-8, the text itself: then a byte search finds
// exactly what the character-wise match would, because a valid sequence starts only at a
// character boundary. The scan's patterns are all of this shape.
std::optional<std::string_view> plainInfix(std::string_view pat)
{
    if (pat.size() < 2 || pat.front() != '*' || pat.back() != '*') {
        return std::nullopt;
    }
    const std::string_view text = pat.substr(1, pat.size() - 2);
    if (text.find_first_of("*?[\\") != std::string_view::npos) {
        return std::nullopt;
    }
    for (size_t i = 0; i < text.size();) {
        if (nextChar(text, i) > 0x10FFFF) {
            return std::nullopt;
        }
    }
    return text;
}

}  // namespace

std::vector<std::string> listNames(const std::string& dir)
{
    std::vector<std::string> names;
    if (sysfs::hasNul(dir)) {
        return names;
    }
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        return names;
    }
    while (const struct dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    ::closedir(d);
    return names;
}

namespace {

// Reads `d` to its end or the bound, closes it, and sorts what it read.
std::vector<DirEntry> readEntries(DIR* d, size_t maxEntries)
{
    std::vector<DirEntry> entries;
    while (entries.size() < maxEntries) {
        const struct dirent* e = ::readdir(d);
        if (e == nullptr) {
            break;
        }
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        DirEntry entry{std::string(name)};
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
            }
        }
        entry.isDir = type == DT_DIR;
        entry.isFile = type == DT_REG;
        entries.push_back(std::move(entry));
    }
    ::closedir(d);
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return entries;
}

}  // namespace

std::vector<DirEntry> listEntries(const std::string& dir, size_t maxEntries)
{
    if (sysfs::hasNul(dir)) {
        return {};
    }
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        return {};
    }
    return readEntries(d, maxEntries);
}

std::vector<DirEntry> listEntriesNoFollow(const std::string& dir, size_t maxEntries)
{
    const auto fd = sysfs::open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK);
    if (!fd) {
        return {};
    }
    DIR* d = ::fdopendir(*fd);
    if (d == nullptr) {
        sysfs::close(*fd);
        return {};
    }
    return readEntries(d, maxEntries);
}

std::vector<std::string_view> filterNames(const std::vector<std::string>& names,
                                          std::string_view pattern)
{
    std::vector<std::string_view> out;
    if (const auto infix = plainInfix(pattern)) {
        for (const std::string& name : names) {
            if (name.find(*infix) != std::string::npos) {
                out.emplace_back(name);
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    const auto items = compile(pattern);
    if (!items) {
        return out;
    }
    for (const std::string& name : names) {
        if (matchItems(*items, name)) {
            out.emplace_back(name);
        }
    }
    std::sort(out.begin(), out.end());  // sorting only the matches keeps big folders cheap
    return out;
}

std::vector<std::string> listMatching(const std::string& dir, std::string_view pattern)
{
    if (!compile(pattern)) {
        return {};  // malformed: not worth listing
    }
    const std::vector<std::string> names = listNames(dir);
    std::vector<std::string> out;
    for (std::string_view name : filterNames(names, pattern)) {
        out.push_back(joinPath(dir, name));
    }
    return out;
}

}  // namespace velkin
