#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/receipts/receipts_index.h"

namespace velkin {

// The receipts an app's own bundle names: vendors ship their uninstall scripts and package
// lists in the bundle ("pkgutil --forget com.vendor.driver.pkg" in Contents/Resources/
// uninstall.sh), and some name the package in Info.plist. Looked for as whole words in the
// string values at the top of Contents/Info.plist and in the scripts and text files directly
// in Contents/Resources and Contents/SharedSupport (by extension .sh, .command, .tool, .txt,
// .plist, or a name holding "uninstall"), each a regular file of at most kMaxNamingFileBytes,
// at most kMaxNamingFiles of them. Only identifiers of three elements or more count, so that
// "com.x" in a script is no package. Each with the bundle's file that names it, relative to the
// bundle.
std::vector<std::pair<uint32_t, std::string>> bundleNamedReceipts(ReceiptsIndex& index,
                                                                  const std::string& bundle);

inline constexpr size_t kMaxNamingFileBytes = 256 * 1024;
inline constexpr size_t kMaxNamingFiles = 32;

}  // namespace velkin
