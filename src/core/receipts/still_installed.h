#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/receipts/bom.h"
#include "core/receipts/places.h"

namespace velkin {

// Whether the entry at `path` (looked at as itself, never followed) is still what the package
// installed there, as its bill of materials lists it (`listed`): a link that leads where the
// package made it lead, or into the app (`bundlePaths`, as dropped and as resolved); a regular
// file of the listed size and permission bits; a folder. Empty when it is; otherwise why not,
// in words that follow a find's reason ("replaced by a file of another size since the package
// installed it"). A link may also lead to a path of the packages' payload (`payload`, absolute
// and sorted): the tool's own folder that the package installed beside it.
// A link's absolute target is taken on the scanned system (Places::onRoot) and as it stands.
std::string changedSinceInstall(const Places& places, const std::string& path,
                                const BomPath& listed, const std::vector<std::string>& bundlePaths,
                                const std::vector<std::string_view>& payload);

}  // namespace velkin
