#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/receipts/cask.h"
#include "core/receipts/installer_find.h"
#include "core/receipts/receipts_index.h"

namespace velkin {

// Where an app came from, by its installer's own records.
struct AppOrigin {
    std::vector<std::string> packages;  // identifiers of the packages whose payload holds it
    std::string cask;                   // the Homebrew cask that installed it, or empty

    bool empty() const { return packages.empty() && cask.empty(); }
    // "installed by the package <id>" (or "the packages <id>, <id>"), "installed by Homebrew
    // (cask <token>)", joined by "; "; empty when nothing is known.
    std::string text() const;
};

// The installers' records of the system at `systemRoot` (receipts and Homebrew's Caskroom),
// read once and kept for one drop. An empty `systemRoot` reads nothing. The receipts come from
// `receiptsCache` where they are still as it read them. Use from one thread at a time.
class InstallRecords {
public:
    InstallRecords(std::string systemRoot, std::string home,
                   ReceiptsCache* receiptsCache = nullptr);

    AppOrigin origin(std::string_view appPath);
    // What the app's packages installed (packageFinds), with the packages of the same install
    // (linkedPackages, bundleNamedReceipts), and what its cask lists (CaskIndex::finds).
    std::vector<InstallerFind> finds(std::string_view appPath);

private:
    // The bundle as given and as resolved, cleaned.
    static std::vector<std::string> bundlePaths(std::string_view appPath);

    std::optional<ReceiptsIndex> receipts_;
    std::optional<CaskIndex> casks_;
};

}  // namespace velkin
