#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/error.h"

namespace velkin {

// What a package receipt (/var/db/receipts/<package id>.plist) says of its package. The paths
// the package installed are in the bill of materials beside it (<package id>.bom), relative to
// the install prefix on the receipt's volume.
struct Receipt {
    std::string packageId;    // PackageIdentifier
    std::string version;      // PackageVersion, or empty
    std::string prefix;       // InstallPrefixPath as written ("/" when missing), e.g. "/"
    std::string installDate;  // InstallDate when the receipt stores it as text; a date is not kept
    // PackageFileName: the installer package file the receipt's package came from, the same
    // for every package an installer's archive holds ("GPG_Suite-2023.3.pkg"); or empty.
    std::string packageFileName;
    std::string bomPath;  // the .bom beside the receipt
    // InstallDate as a date: when the installer wrote the receipt, in seconds since 1970 UTC.
    // The packages one installer run installs carry moments a few seconds to minutes apart.
    std::optional<int64_t> installTime;
    // InstallProcessName: "installer" (the command), "Installer" (the app), "installd",
    // "storedownloadd"...; or empty.
    std::string installProcess;
};

// Receipts are small; anything larger is no receipt of ours to read.
inline constexpr size_t kMaxReceiptBytes = 64 * 1024;

// Reads the receipt at `plistPath` (any property-list form, bounded) and names the .bom beside
// it. Fails when the file cannot be read or decoded, or holds no PackageIdentifier string.
std::expected<Receipt, Error> readReceipt(const std::string& plistPath);

}  // namespace velkin
