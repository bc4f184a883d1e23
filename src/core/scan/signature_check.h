#pragma once

#include <optional>
#include <string>

namespace velkin {

// Whether the system accepts the code signature of the bundle at `appPath` as one issued
// through Apple to `team` (any Apple-anchored signer when `team` is empty): a static check of
// the signature and what it seals of the executable's metadata, entitlements included, with no
// network and without hashing the whole bundle. None where the platform cannot check.
std::optional<bool> verifyBundleSignature(const std::string& appPath, const std::string& team);

}  // namespace velkin
