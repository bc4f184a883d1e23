#include "app/shorten_path.h"

#include <vector>

#include "core/utf8.h"

namespace velkin::app {

std::string shortenPathMiddle(std::string_view s, std::size_t max)
{
    std::vector<char32_t> chars;
    chars.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const long cp = decodeUtf8(s, i);
        chars.push_back(cp < 0 ? kReplacementChar : static_cast<char32_t>(cp));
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
