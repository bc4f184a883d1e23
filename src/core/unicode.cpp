#include "core/unicode.h"

#include <unicode/uchar.h>

#include "core/utf8.h"

namespace velkin {
namespace {

bool isSpace(long c)
{
    return c >= 0 && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

}  // namespace

std::string toLowerSimple(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto byte = static_cast<unsigned char>(s[i]);
        if (byte < 0x80) {  // fast path for ASCII
            out.push_back(static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte));
            ++i;
            continue;
        }
        const size_t start = i;
        const long c = decodeUtf8(s, i);
        if (c < 0) {
            out.append(s.substr(start, i - start));
        } else {
            appendUtf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
        }
    }
    return out;
}

bool equalFold(std::string_view a, std::string_view b)
{
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const size_t si = i;
        const size_t sj = j;
        const long ca = decodeUtf8(a, i);
        const long cb = decodeUtf8(b, j);
        if (ca < 0 || cb < 0) {
            if (a.substr(si, i - si) != b.substr(sj, j - sj)) {
                return false;
            }
            continue;
        }
        if (ca != cb && u_foldCase(static_cast<UChar32>(ca), U_FOLD_CASE_DEFAULT) !=
                            u_foldCase(static_cast<UChar32>(cb), U_FOLD_CASE_DEFAULT)) {
            return false;
        }
    }
    return i == a.size() && j == b.size();
}

std::string_view trimSpace(std::string_view s)
{
    size_t start = 0;
    while (start < s.size()) {
        size_t i = start;
        if (!isSpace(decodeUtf8(s, i))) {
            break;
        }
        start = i;
    }
    size_t end = start;
    for (size_t i = start; i < s.size();) {
        const bool space = isSpace(decodeUtf8(s, i));
        if (!space) {
            end = i;
        }
    }
    return s.substr(start, end - start);
}

std::vector<std::string_view> splitFields(std::string_view s)
{
    std::vector<std::string_view> fields;
    size_t fieldStart = std::string_view::npos;
    for (size_t i = 0; i < s.size();) {
        const size_t at = i;
        const bool space = isSpace(decodeUtf8(s, i));
        if (space && fieldStart != std::string_view::npos) {
            fields.push_back(s.substr(fieldStart, at - fieldStart));
            fieldStart = std::string_view::npos;
        } else if (!space && fieldStart == std::string_view::npos) {
            fieldStart = at;
        }
    }
    if (fieldStart != std::string_view::npos) {
        fields.push_back(s.substr(fieldStart));
    }
    return fields;
}

namespace {

// Controls, format characters (bidirectional overrides, zero-width ones), line and paragraph
// separators, surrogates, private use and unassigned code points.
bool isUnprintable(long c)
{
    if (c < 0) {
        return true;
    }
    if (c < 0x80) {
        return c < 0x20 || c == 0x7f;
    }
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return true;
        default:
            return false;
    }
}

void appendHex(std::string& out, const char* prefix, unsigned long v, int digits)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out.append(prefix);
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out.push_back(kHex[(v >> shift) & 0xf]);
    }
}

}  // namespace

std::string quoteUnprintable(std::string_view s)
{
    bool plain = true;
    for (size_t i = 0; i < s.size() && plain;) {
        plain = !isUnprintable(decodeUtf8(s, i));
    }
    if (plain) {
        return std::string(s);
    }
    std::string out = "$'";
    for (size_t i = 0; i < s.size();) {
        const size_t start = i;
        const long c = decodeUtf8(s, i);
        switch (c) {
            case '\n':
                out += "\\n";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\'':
                out += "\\'";
                continue;
            default:
                break;
        }
        if (c < 0x80) {
            if (isUnprintable(c)) {
                appendHex(out, "\\x", static_cast<unsigned char>(s[start]), 2);
            } else {
                out.push_back(static_cast<char>(c));
            }
        } else if (!isUnprintable(c)) {
            out.append(s.substr(start, i - start));
        } else if (c <= 0xffff) {
            appendHex(out, "\\u", static_cast<unsigned long>(c), 4);
        } else {
            appendHex(out, "\\U", static_cast<unsigned long>(c), 8);
        }
    }
    out += "'";
    return out;
}

}  // namespace velkin
