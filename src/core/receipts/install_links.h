#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/receipts/receipts_index.h"

namespace velkin {

// A package of the same install as the app's own packages, with why it is linked (a clause
// that follows "installed by the package <id>": ", of the same install as ...").
struct LinkedPackage {
    uint32_t index;
    std::string why;
};

// The vendor part of a package identifier: its first two elements ("org.gpgtools"); empty when
// it has fewer than three.
std::string_view packageLineage(std::string_view id);

// Receipts of one installer run lie this close together in time, package after package.
inline constexpr int64_t kInstallSessionSeconds = 5 * 60;

// The packages of the same install as `mine` (those whose payload holds the app), each once and
// none of `mine`. A package of the same vendor's lineage (packageLineage) is linked when:
// - its receipt names the same installer file (PackageFileName);
// - it was installed in the same installer session: its InstallDate within
//   kInstallSessionSeconds of a package already linked (so an install of many packages chains),
//   by the same installer process where both receipts name one;
// - or its payload meets one of `mine`'s at a product's folder (the same top-level path, or one
//   above the other), never at a folder named for the vendor alone ("Application
//   Support/Adobe" holds every Adobe product's): there only at a folder in it that both
//   payloads hold something in ("Application Support/Adobe/Reader"), read from both bills of
//   materials.
// `named` are packages the app's bundle names (bundleNamedReceipts), linked as such whatever
// their vendor. An install date alone never links; Apple's packages (com.apple.*) link only by
// the same installer file, as Software Update installs many of the system's at once.
std::vector<LinkedPackage> linkedPackages(
    ReceiptsIndex& index, const std::vector<uint32_t>& mine,
    const std::vector<std::pair<uint32_t, std::string>>& named);

// "2024-05-01 12:00:03 UTC".
std::string utcText(int64_t unixSeconds);

}  // namespace velkin
