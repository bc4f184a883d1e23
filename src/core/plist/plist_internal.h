#pragma once

// Pieces shared by the three property-list readers; not part of the core's interface.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/plist/plist.h"
#include "core/utf8.h"

namespace velkin::plist_detail {

// UTF-16 code units to UTF-8; nullopt for an odd byte count or an unpaired surrogate.
std::optional<std::string> utf16ToUtf8(std::span<const std::byte> bytes, bool bigEndian);

// Last value for a key wins, as in Apple's readers; a key whose last value is no string is
// absent.
inline void setMember(std::map<std::string, std::string>& strings, std::string key,
                      std::optional<std::string> value)
{
    if (value) {
        strings.insert_or_assign(std::move(key), std::move(*value));
    } else {
        strings.erase(key);
    }
}

// "<what> at line N", counting lines up to byte offset `at` of `text`.
Error syntaxError(std::string_view form, std::string_view text, size_t at, std::string_view what);

std::expected<PlistDict, Error> decodeBinary(std::span<const std::byte> data);

// Text readers take UTF-8 after the byte-order mark and UTF-16 have been dealt with.
// True when the XML reader takes the text as its own: its first significant character is "<".
bool looksLikeXml(std::string_view text);
std::expected<PlistDict, Error> decodeXml(std::string_view text);
std::expected<PlistDict, Error> decodeOpenStep(std::string_view text);

}  // namespace velkin::plist_detail
