#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include "core/error.h"

namespace velkin {

struct CodeSignature {
    std::string identifier;
    std::string teamIdentifier;
    std::string entitlements;  // XML plist text, or empty
};

std::expected<CodeSignature, Error> readCodeSignature(const std::string& path);
std::expected<CodeSignature, Error> parseCodeSignature(std::span<const std::byte> file);

}  // namespace velkin
