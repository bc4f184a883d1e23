#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/scan/hit.h"
#include "core/scan/scanner.h"

namespace velkin::detail {

// ScanApp with its two roots given: `home` as HOME would give it (empty: unset) and
// `systemLibrary` in place of "/Library". Tests point both at temporary folders.
std::expected<std::vector<Hit>, Error> scanAppIn(std::string_view appPath, const ScanOptions& opts,
                                                 std::string_view home,
                                                 std::string_view systemLibrary);

}  // namespace velkin::detail
