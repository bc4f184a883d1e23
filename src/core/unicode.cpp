#include "unicode.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace velkin {
namespace {

// Decodes the code point at s[i] and advances i; an invalid sequence yields a negative value
// and advances by one byte.
UChar32 next(std::string_view s, size_t& i)
{
    UChar32 c = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t pos = static_cast<int32_t>(i);
    U8_NEXT(p, pos, static_cast<int32_t>(s.size()), c);
    i = static_cast<size_t>(pos);
    return c;
}

void append(std::string& out, UChar32 c)
{
    uint8_t buf[U8_MAX_LENGTH];
    int32_t len = 0;
    UBool error = false;
    U8_APPEND(buf, len, U8_MAX_LENGTH, c, error);
    (void)error;  // c is a valid code point and buf is large enough
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
}

bool isSpace(UChar32 c)
{
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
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
        const UChar32 c = next(s, i);
        if (c < 0) {
            out.append(s.substr(start, i - start));
        } else {
            append(out, u_tolower(c));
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
        const UChar32 ca = next(a, i);
        const UChar32 cb = next(b, j);
        if (ca < 0 || cb < 0) {
            if (a.substr(si, i - si) != b.substr(sj, j - sj)) {
                return false;
            }
            continue;
        }
        if (ca != cb && u_foldCase(ca, U_FOLD_CASE_DEFAULT) != u_foldCase(cb, U_FOLD_CASE_DEFAULT)) {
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
        if (!isSpace(next(s, i))) {
            break;
        }
        start = i;
    }
    size_t end = start;
    for (size_t i = start; i < s.size();) {
        const bool space = isSpace(next(s, i));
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
        const bool space = isSpace(next(s, i));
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

}  // namespace velkin
