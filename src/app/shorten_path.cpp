#include "app/shorten_path.h"

#include <cstdint>
#include <vector>

namespace velkin::app {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `i`, advancing it; an invalid byte stands alone.
char32_t decodeOne(std::string_view s, std::size_t& i)
{
    const auto b0 = static_cast<uint8_t>(s[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    if (i + len > s.size()) {
        ++i;
        return kReplacement;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<uint8_t>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += len;
    return cp;
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string shortenPathMiddle(std::string_view s, std::size_t max)
{
    std::vector<char32_t> chars;
    chars.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        chars.push_back(decodeOne(s, i));
    }
    if (chars.size() <= max) {
        return std::string(s);
    }
    const std::size_t keep = max > 0 ? max - 1 : 0;  // one place goes to the ellipsis
    const std::size_t keepFront = keep / 2;
    const std::size_t keepBack = keep - keepFront;
    std::string out;
    out.reserve(max * 4);
    for (std::size_t k = 0; k < keepFront; ++k) {
        appendUtf8(out, chars[k]);
    }
    appendUtf8(out, U'\u2026');
    for (std::size_t k = chars.size() - keepBack; k < chars.size(); ++k) {
        appendUtf8(out, chars[k]);
    }
    return out;
}

}  // namespace velkin::app
