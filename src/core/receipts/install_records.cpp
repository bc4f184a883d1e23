#include "core/receipts/install_records.h"

#include <cstdlib>

#include "core/fs/fsutil.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/receipts/package_finds.h"

namespace velkin {

std::string AppOrigin::text() const
{
    std::string out;
    if (!packages.empty()) {
        out = packages.size() == 1 ? "installed by the package " : "installed by the packages ";
        for (size_t i = 0; i < packages.size(); ++i) {
            out += (i ? ", " : "") + packages[i];
        }
    }
    if (!cask.empty()) {
        out += (out.empty() ? "" : "; ") + std::string("installed by Homebrew (cask ") + cask + ")";
    }
    return out;
}

InstallRecords::InstallRecords(std::string systemRoot, std::string home)
{
    if (systemRoot.empty()) {
        return;
    }
    Places places{cleanPath(systemRoot), home.empty() ? std::string() : cleanPath(home)};
    places.rootIgnoresCase = volumeIgnoresCase(places.root);
    places.homeIgnoresCase = !places.home.empty() && volumeIgnoresCase(places.home);
    receipts_.emplace(places);
    casks_.emplace(places);
}

std::vector<std::string> InstallRecords::bundlePaths(std::string_view appPath)
{
    std::vector<std::string> out = {cleanPath(appPath)};
    if (sysfs::hasNul(out.front())) {
        return {};
    }
    if (char* real = ::realpath(out.front().c_str(), nullptr)) {
        if (out.front() != real) {
            out.emplace_back(real);
        }
        ::free(real);
    }
    return out;
}

AppOrigin InstallRecords::origin(std::string_view appPath)
{
    AppOrigin o;
    if (!receipts_) {
        return o;
    }
    const auto paths = bundlePaths(appPath);
    for (const uint32_t i : receipts_->holding(paths)) {
        o.packages.push_back(receipts_->packages()[i].receipt.packageId);
    }
    if (const Cask* c = casks_->caskOf(paths)) {
        o.cask = c->token;
    }
    return o;
}

std::vector<InstallerFind> InstallRecords::finds(std::string_view appPath)
{
    if (!receipts_) {
        return {};
    }
    const auto paths = bundlePaths(appPath);
    std::vector<InstallerFind> out;
    if (const auto mine = receipts_->holding(paths); !mine.empty()) {
        out = packageFinds(*receipts_, mine, paths);
    }
    if (const Cask* c = casks_->caskOf(paths)) {
        for (InstallerFind& f : casks_->finds(*c, paths)) {
            out.push_back(std::move(f));
        }
    }
    return out;
}

}  // namespace velkin
