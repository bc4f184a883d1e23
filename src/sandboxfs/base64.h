#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkin::sandboxfs {

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string base64Encode(const std::vector<unsigned char>& data);
// Decodes padded standard Base64, skipping line breaks; nothing for any other malformed text.
std::optional<std::vector<unsigned char>> base64Decode(std::string_view text);

}  // namespace velkin::sandboxfs
