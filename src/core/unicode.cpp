#include "core/unicode.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/utf8.h"

namespace velkin {
namespace {

bool isSpace(long c)
{
    if (c >= 0 && c < 0x80) {  // the White_Space characters of ASCII, without asking ICU
        return c == ' ' || (c >= '\t' && c <= '\r');
    }
    return c >= 0 && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

}  // namespace

std::string toLowerSimple(std::string_view s)
{
    std::string out(s.size(), '\0');
    size_t n = 0;
    for (; n < s.size(); ++n) {  // fast path for an ASCII start, written in place
        const auto byte = static_cast<unsigned char>(s[n]);
        if (byte >= 0x80) {
            break;
        }
        out[n] = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte);
    }
    out.resize(n);
    for (size_t i = n; i < s.size();) {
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
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[j]);
        if (x < 0x80 && y < 0x80) {  // ASCII folds by lower-casing, without asking ICU
            const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
            if (lower(x) != lower(y)) {
                return false;
            }
            ++i;
            ++j;
            continue;
        }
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

namespace {

std::string foldSimple(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const size_t start = i;
        const long c = decodeUtf8(s, i);
        if (c < 0) {
            out.append(s.substr(start, i - start));
        } else {
            appendUtf8(out, static_cast<char32_t>(
                                u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)));
        }
    }
    return out;
}

// `s` composed, or nullopt when ICU cannot do it (it is not valid UTF-8).
std::optional<std::string> composed(std::string_view s)
{
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status) || s.size() > static_cast<size_t>(INT32_MAX / 4)) {
        return std::nullopt;
    }
    int32_t len16 = 0;
    std::vector<UChar> in(s.size() + 1);
    u_strFromUTF8(in.data(), static_cast<int32_t>(in.size()), &len16, s.data(),
                  static_cast<int32_t>(s.size()), &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    if (unorm2_quickCheck(nfc, in.data(), len16, &status) == UNORM_YES && U_SUCCESS(status)) {
        return std::string(s);
    }
    status = U_ZERO_ERROR;
    // Composition never lengthens a text by more than a few times; ask ICU when it does.
    std::vector<UChar> out(static_cast<size_t>(len16) * 3 + 16);
    int32_t outLen = unorm2_normalize(nfc, in.data(), len16, out.data(),
                                      static_cast<int32_t>(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(static_cast<size_t>(outLen) + 1);
        status = U_ZERO_ERROR;
        outLen = unorm2_normalize(nfc, in.data(), len16, out.data(),
                                  static_cast<int32_t>(out.size()), &status);
    }
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    std::string utf8(static_cast<size_t>(outLen) * 3 + 1, '\0');
    int32_t len8 = 0;
    u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &len8, out.data(), outLen, &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    utf8.resize(static_cast<size_t>(len8));
    return utf8;
}

}  // namespace

std::string nameKey(std::string_view s)
{
    bool ascii = true;
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        return toLowerSimple(s);  // simple folding of ASCII is lower-casing
    }
    const auto nfc = isValidUtf8(s) ? composed(s) : std::nullopt;
    return foldSimple(nfc ? *nfc : s);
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
