#include <algorithm>

#include "core/plist/plist_internal.h"

namespace velkin::plist_detail {

std::optional<std::string> utf16ToUtf8(std::span<const std::byte> bytes, bool bigEndian)
{
    if (bytes.size() % 2 != 0) {
        return std::nullopt;
    }
    auto unit = [&](size_t i) {
        const auto a = static_cast<char16_t>(bytes[2 * i]);
        const auto b = static_cast<char16_t>(bytes[2 * i + 1]);
        return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    const size_t n = bytes.size() / 2;
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 == n) {
                return std::nullopt;
            }
            const char16_t low = unit(i + 1);
            if (low < 0xDC00 || low > 0xDFFF) {
                return std::nullopt;
            }
            appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

Error syntaxError(std::string_view form, std::string_view text, size_t at, std::string_view what)
{
    at = std::min(at, text.size());
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(at), '\n');
    std::string msg;
    msg.append("malformed ").append(form).append(" property list: ").append(what);
    msg.append(" at line ").append(std::to_string(line));
    return Error::make(std::move(msg));
}

}  // namespace velkin::plist_detail
