/*
 * Chooses the reader for a property list by its content. Binary data goes to its reader as raw
 * bytes; anything else is first brought to UTF-8, then handed to the XML reader or, when it does
 * not look like XML, to the old-style one. The text readers thus deal with a single encoding and
 * see no leading byte-order mark.
 */
#include "core/plist/plist.h"

#include <cstring>

#include "core/plist/plist_internal.h"

namespace velkin {
namespace {

using namespace plist_detail;

bool startsWith(std::span<const std::byte> data, std::initializer_list<unsigned char> prefix)
{
    // Data shorter than the prefix is no match; the check keeps the indexing below in range.
    if (data.size() < prefix.size()) {
        return false;
    }
    size_t i = 0;
    for (const unsigned char b : prefix) {
        if (data[i++] != std::byte{b}) {
            return false;
        }
    }
    return true;
}

// The text forms as UTF-8. A byte-order mark decides the encoding; without one, XML written
// in UTF-16 still shows itself by the zero byte beside its first "<".
std::expected<std::string, Error> textAsUtf8(std::span<const std::byte> data)
{
    std::optional<std::string> text;
    if (startsWith(data, {0xEF, 0xBB, 0xBF})) {
        data = data.subspan(3);
        text.emplace(reinterpret_cast<const char*>(data.data()), data.size());
        if (!isValidUtf8(*text)) {
            text.reset();
        }
    } else if (startsWith(data, {0xFE, 0xFF})) {
        text = utf16ToUtf8(data.subspan(2), true);
    } else if (startsWith(data, {0xFF, 0xFE})) {
        text = utf16ToUtf8(data.subspan(2), false);
    } else if (startsWith(data, {0x00, '<'})) {
        // There is no mark to drop here, so the whole of the data is converted: 00 3C 00 3F
        // becomes "<?".
        text = utf16ToUtf8(data, true);
    } else if (startsWith(data, {'<', 0x00})) {
        text = utf16ToUtf8(data, false);
    } else {
        text.emplace(reinterpret_cast<const char*>(data.data()), data.size());
        if (!isValidUtf8(*text)) {
            text.reset();
        }
    }
    if (!text) {
        return std::unexpected(Error::make("property list text is not valid UTF-8 or UTF-16"));
    }
    return std::move(*text);
}

}  // namespace

std::expected<PlistDict, Error> decodePlist(std::span<const std::byte> data)
{
    if (data.empty()) {
        return std::unexpected(Error::make("property list is empty"));
    }
    if (data.size() > kMaxPlistBytes) {
        return std::unexpected(Error::make("property list too large"));
    }
    // Tested before textAsUtf8(), since binary content need not be valid text.
    if (startsWith(data, {'b', 'p', 'l', 'i', 's', 't'})) {
        return decodeBinary(data);
    }
    auto text = textAsUtf8(data);
    if (!text) {
        return std::unexpected(text.error());
    }
    if (looksLikeXml(*text)) {
        return decodeXml(*text);
    }
    return decodeOpenStep(*text);
}

}  // namespace velkin
