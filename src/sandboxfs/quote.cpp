/*
 * Writes a byte string in a quoted form for messages. The text is decoded one code point at a
 * time, and each step takes the first form that fits: a hex escape for an undecodable byte, a
 * short escape, a hex escape for an invisible character, or a plain copy of the bytes.
 */
#include "quote.h"

#include <cstdio>
#include <utility>

#include "core/utf8.h"

namespace velkin::sandboxfs {

namespace {

std::string hexEscape(const char* form, long v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, form, static_cast<unsigned long>(v));
    return buf;
}

const char* shortEscape(long cp)
{
    static constexpr std::pair<char, const char*> kEscapes[] = {
        {'"', "\\\""}, {'\\', "\\\\"}, {'\a', "\\a"}, {'\b', "\\b"}, {'\f', "\\f"},
        {'\n', "\\n"}, {'\r', "\\r"},  {'\t', "\\t"}, {'\v', "\\v"},
    };
    for (const auto& [c, e] : kEscapes) {
        if (cp == c) {
            return e;
        }
    }
    return nullptr;
}

// Characters that print as nothing or as a blank other than the plain space.
bool invisible(long cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0xA0) || cp == 0xAD || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202F) ||
           (cp >= 0x205F && cp <= 0x206F) || cp == 0x3000 || cp == 0xFEFF ||
           (cp >= 0xFFF9 && cp <= 0xFFFB);
}

}  // namespace

std::string quote(std::string_view s)
{
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        const size_t start = i;
        const long cp = decodeUtf8(s, i);
        if (cp < 0) {
            out += hexEscape("\\x%02lx", static_cast<unsigned char>(s[start]));
            continue;
        }
        // Tried before the hex forms because newline and tab also count as invisible and would
        // otherwise come out as \x0a and \x09.
        if (const char* e = shortEscape(cp)) {
            out += e;
            continue;
        }
        if (cp < 0x80 && invisible(cp)) {
            out += hexEscape("\\x%02lx", cp);
        } else if (invisible(cp)) {
            out += hexEscape("\\u%04lx", cp);
        } else {
            out.append(s.substr(start, i - start));
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace velkin::sandboxfs
