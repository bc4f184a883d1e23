#include "core/receipts/install_records.h"

#include <algorithm>
#include <cstdlib>

#include "core/fs/fsutil.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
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

namespace {

// The vendor part of a package identifier: its first two elements ("org.gpgtools").
std::string_view lineage(std::string_view id)
{
    const size_t first = id.find('.');
    const size_t second = first == std::string_view::npos ? first : id.find('.', first + 1);
    return second == std::string_view::npos ? std::string_view() : id.substr(0, second);
}

}  // namespace

std::vector<std::pair<uint32_t, std::string>> InstallRecords::sameInstall(
    const std::vector<uint32_t>& mine)
{
    // An installer's archive leaves one receipt per package it holds, each naming the archive's
    // file; the vendor's identifiers tell its packages from another vendor's archive that
    // happens to carry the same file name ("Install.pkg").
    const auto& packages = receipts_->packages();
    std::vector<std::pair<uint32_t, std::string>> out;
    for (uint32_t i = 0; i < packages.size(); ++i) {
        const Receipt& r = packages[i].receipt;
        if (r.packageFileName.empty() || lineage(r.packageId).empty() ||
            std::find(mine.begin(), mine.end(), i) != mine.end()) {
            continue;
        }
        for (const uint32_t m : mine) {
            const Receipt& own = packages[m].receipt;
            if (own.packageFileName == r.packageFileName &&
                lineage(own.packageId) == lineage(r.packageId)) {
                out.emplace_back(i, ", of the same install as " + own.packageId + " (" +
                                        r.packageFileName + ")");
                break;
            }
        }
    }
    return out;
}

std::vector<InstallerFind> InstallRecords::finds(std::string_view appPath)
{
    if (!receipts_) {
        return {};
    }
    const auto paths = bundlePaths(appPath);
    std::vector<InstallerFind> out;
    if (auto mine = receipts_->holding(paths); !mine.empty()) {
        const auto linked = sameInstall(mine);
        // Another app of the same install still there (Excel beside the Word dropped): what
        // the install shares (licensing, the updater) is that app's too.
        std::string otherApp;
        for (const auto& [i, why] : linked) {
            for (const std::string& top : receipts_->packages()[i].tops) {
                const bool ours = std::any_of(paths.begin(), paths.end(), [&](const auto& b) {
                    return top == b || isUnder(b, top) || isUnder(top, b);
                });
                if (otherApp.empty() && !ours && toLowerSimple(top).ends_with(".app") &&
                    sysfs::lstat(joinPath(top, "Contents"))) {
                    otherApp = top;
                }
            }
        }
        for (const auto& [i, why] : linked) {
            mine.push_back(i);
        }
        out = packageFinds(*receipts_, mine, paths);
        for (InstallerFind& f : out) {
            for (const auto& [i, why] : linked) {
                if (f.package == receipts_->packages()[i].receipt.packageId) {
                    f.reason += why;
                    if (!otherApp.empty() && f.selected) {
                        f.selected = false;
                        f.reason += ", shared with " + otherApp + " of the same install";
                    }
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
