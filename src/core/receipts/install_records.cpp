#include "core/receipts/install_records.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "core/fs/fsutil.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/receipts/bundle_receipts.h"
#include "core/receipts/install_links.h"
#include "core/receipts/package_finds.h"
#include "core/unicode.h"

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

InstallRecords::InstallRecords(std::string systemRoot, std::string home,
                               ReceiptsCache* receiptsCache)
{
    if (systemRoot.empty()) {
        return;
    }
    Places places{cleanPath(systemRoot), home.empty() ? std::string() : cleanPath(home)};
    places.rootIgnoresCase = volumeIgnoresCase(places.root);
    places.homeIgnoresCase = !places.home.empty() && volumeIgnoresCase(places.home);
    receipts_.emplace(places, receiptsCache);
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

namespace {

// A package identifier's first three elements ("com.adobe.acrobat"): the vendor's product.
std::string_view productKey(std::string_view id)
{
    size_t at = std::string_view::npos;
    for (int dots = 0; dots < 3; ++dots) {
        at = id.find('.', at == std::string_view::npos ? 0 : at + 1);
        if (at == std::string_view::npos) {
            return id;
        }
    }
    return id.substr(0, at);
}

}  // namespace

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
    if (auto mine = receipts_->holding(paths); !mine.empty()) {
        const auto linked =
            linkedPackages(*receipts_, mine, bundleNamedReceipts(*receipts_, paths.back()));
        const auto& packages = receipts_->packages();
        // The other app a package's payload holds, still on disk; empty when none.
        const auto otherAppOf = [&](uint32_t i) -> std::string {
            for (const std::string& top : packages[i].tops) {
                const bool ours = std::any_of(paths.begin(), paths.end(), [&](const auto& b) {
                    return top == b || isUnder(b, top) || isUnder(top, b);
                });
                if (!ours && toLowerSimple(top).ends_with(".app") &&
                    sysfs::lstat(joinPath(top, "Contents"))) {
                    return top;
                }
            }
            return {};
        };
        // Another app of the same install still there (Excel beside the Word dropped): what
        // the install shares (licensing, the updater) is that app's too.
        std::string otherApp;
        for (const auto& [i, why] : linked) {
            if (otherApp.empty()) {
                otherApp = otherAppOf(i);
            }
        }
        // Another app of the vendor installed apart, whose own install links a package of
        // ours (the updater both installs named), or any such app for the vendor's parts that
        // are of no product of ours: that package is shared with it.
        std::unordered_map<uint32_t, std::string> sharedWith;
        if (otherApp.empty() && !linked.empty()) {
            std::vector<bool> ofThisInstall(packages.size());
            std::vector<std::string_view> vendors;
            for (const uint32_t m : mine) {
                ofThisInstall[m] = true;
            }
            for (const auto& [i, why] : linked) {
                ofThisInstall[i] = true;
                vendors.push_back(packageLineage(packages[i].receipt.packageId));
            }
            for (uint32_t p = 0; p < packages.size(); ++p) {
                const std::string_view vendor = packageLineage(packages[p].receipt.packageId);
                if (ofThisInstall[p] || vendor.empty() ||
                    std::find(vendors.begin(), vendors.end(), vendor) == vendors.end()) {
                    continue;
                }
                const std::string app = otherAppOf(p);
                if (app.empty()) {
                    continue;
                }
                for (const auto& [i, why] :
                     linkedPackages(*receipts_, {p}, bundleNamedReceipts(*receipts_, app))) {
                    if (ofThisInstall[i] && !sharedWith.contains(i)) {
                        sharedWith.emplace(i, app + ", whose install names it too");
                    }
                }
                // A receipt keeps the last install that wrote it: the updater Word brought
                // names Teams' install once Teams came later. So the vendor's parts that are
                // of no product of the app's own (not its identifier's first three elements)
                // are shared with every app of the vendor.
                for (const auto& [i, why] : linked) {
                    const std::string_view id = packages[i].receipt.packageId;
                    const bool ofOurProduct =
                        std::any_of(mine.begin(), mine.end(), [&](uint32_t m) {
                            return productKey(packages[m].receipt.packageId) == productKey(id);
                        });
                    if (!ofOurProduct && packageLineage(id) == vendor && !sharedWith.contains(i)) {
                        sharedWith.emplace(i, app + ", of the same vendor");
                    }
                }
            }
        }
        for (const auto& [i, why] : linked) {
            mine.push_back(i);
        }
        out = packageFinds(*receipts_, mine, paths);
        for (InstallerFind& f : out) {
            for (const auto& [i, why] : linked) {
                if (f.package != packages[i].receipt.packageId) {
                    continue;
                }
                f.reason += why;
                const auto shared = sharedWith.find(i);
                if (f.selected && !otherApp.empty()) {
                    f.selected = false;
                    f.reason += ", shared with " + otherApp + " of the same install";
                } else if (f.selected && shared != sharedWith.end()) {
                    f.selected = false;
                    f.reason += ", shared with " + shared->second;
                }
            }
        }
    }
    if (const Cask* c = casks_->caskOf(paths)) {
        for (InstallerFind& f : casks_->finds(*c, paths)) {
            out.push_back(std::move(f));
        }
    }
    return out;
}

}  // namespace velkin
