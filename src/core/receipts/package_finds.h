#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/receipts/installer_find.h"
#include "core/receipts/receipts_index.h"

namespace velkin {

// What the packages `mine` (those whose payload holds the dropped bundle, see
// ReceiptsIndex::holding) installed besides the bundle and that is still there:
// - each path collapsed to the highest folder of the payload that these packages alone
//   installed: no other package lists it or anything below it;
// - never a standard folder (Places::isStandardFolder), never a receipt (Places::
//   isReceiptStore), never a path another package lists,
//   never the bundle, a folder above it or anything in it;
// - kind by location, scope "User" in the home, else "System"; reason "installed by the
//   package <id>";
// - ticked, except an app bundle of its own and, outside the Library folders, a folder that
//   holds anything the packages did not install.
// `bundlePaths` are the bundle as dropped and as resolved, cleaned. Receipts whose bill of
// materials cannot be read give nothing.
std::vector<InstallerFind> packageFinds(ReceiptsIndex& index, const std::vector<uint32_t>& mine,
                                        const std::vector<std::string>& bundlePaths);

// Most entries looked at in a folder outside the Library folders before it counts as holding
// what the packages did not install.
inline constexpr size_t kMaxOwnedWalk = 10'000;

}  // namespace velkin
