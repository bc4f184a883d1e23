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

}  // namespace velkin
