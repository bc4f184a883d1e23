#if !defined(__APPLE__)

#include "core/scan/signature_check.h"

namespace velkin {

std::optional<bool> verifyBundleSignature(const std::string&, const std::string&)
{
    return std::nullopt;
}

}  // namespace velkin

#endif
