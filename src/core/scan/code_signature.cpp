// Placeholder until the signature reader lands: every executable reads as unsigned.

#include "core/scan/code_signature.h"

namespace velkin {

std::expected<CodeSignature, Error> readCodeSignature(const std::string& path)
{
    return std::unexpected(Error::make("code signature reader not built: " + path));
}

std::expected<CodeSignature, Error> parseCodeSignature(std::span<const std::byte>)
{
    return std::unexpected(Error::make("code signature reader not built"));
}

}  // namespace velkin
