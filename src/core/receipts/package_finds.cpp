#include "core/receipts/package_finds.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/receipts/bom.h"
#include "core/receipts/still_installed.h"
#include "core/unicode.h"

namespace velkin {
namespace {

using Views = std::vector<std::string_view>;

bool sortedHasAtOrUnder(const Views& sorted, std::string_view p)
{
    if (std::binary_search(sorted.begin(), sorted.end(), p)) {
        return true;
    }
    const std::string prefix = std::string(p) + "/";
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), std::string_view(prefix));
    return it != sorted.end() && it->starts_with(prefix);
}

// The folder `p` is in, as a part of it ("/" for a path at the top); empty for "/" itself.
std::string_view parentOf(std::string_view p)
{
    const size_t slash = p.rfind('/');
    if (slash == std::string_view::npos || p == "/") {
        return {};
    }
    return slash == 0 ? p.substr(0, 1) : p.substr(0, slash);
}

// An app bundle's name, letter case aside: ".app" holds no letter another case folds into.
bool isApp(std::string_view p)
{
    const std::string_view name = p.substr(p.rfind('/') + 1);
    if (name.size() < 4) {
        return false;
    }
    const std::string_view end = name.substr(name.size() - 4);
    return end[0] == '.' && (end[1] | 0x20) == 'a' && (end[2] | 0x20) == 'p' &&
           (end[3] | 0x20) == 'p';
}

// Everything found on disk in `folder` is in `payload` (looked at without following links).
bool onlyPayloadIn(std::string_view folder, const Views& payload)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    size_t seen = 0;
    for (auto it = fs::recursive_directory_iterator(fs::path(folder), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (++seen > kMaxOwnedWalk ||
            !std::binary_search(payload.begin(), payload.end(),
                                std::string_view(it->path().native()))) {
            return false;
        }
    }
    return !ec;
}

// A find in a system place outside the Libraries (Places::isSystemPlace) starts ticked only
// while it still is what its package installed there; each package's bill of materials is read
// once for its finds there.
void checkSystemPlaces(ReceiptsIndex& index, std::vector<InstallerFind>& finds,
                       const std::vector<uint32_t>& owners,
                       const std::vector<std::string>& bundlePaths,
                       const Views& payload)
{
    const Places& places = index.places();
    std::vector<uint32_t> packages;
    for (size_t i = 0; i < finds.size(); ++i) {
        if (finds[i].selected && places.isSystemPlace(finds[i].path)) {
            packages.push_back(owners[i]);
        }
    }
    std::sort(packages.begin(), packages.end());
    packages.erase(std::unique(packages.begin(), packages.end()), packages.end());
    for (const uint32_t pkg : packages) {
        const Receipt& r = index.packages()[pkg].receipt;
        const auto bom = readBom(r.bomPath);
        const std::string base = places.onRoot(r.prefix);
        std::unordered_map<std::string_view, const BomPath*> byPath;
        if (bom) {
            byPath.reserve(bom->size());
            for (const BomPath& p : *bom) {
                byPath.emplace(p.path, &p);
            }
        }
        for (size_t i = 0; i < finds.size(); ++i) {
            InstallerFind& f = finds[i];
            if (owners[i] != pkg || !f.selected || !places.isSystemPlace(f.path)) {
                continue;
            }
            std::string_view rel;
            const BomPath* listed = nullptr;
            if (pathBelow(f.path, base, rel)) {
                const auto it = byPath.find(rel);
                listed = it == byPath.end() ? nullptr : it->second;
            }
            // The package's own install folder, which its bill of materials lists as ".".
            const BomPath folder{.path = {}, .type = BomType::Folder};
            if (listed == nullptr && f.path == base) {
                listed = &folder;
            }
            std::string why =
                listed == nullptr
                    ? std::string("its bill of materials cannot be read")
                    : changedSinceInstall(places, f.path, *listed, bundlePaths, payload);
            // A folder that stands for its content: each of the package's entries still in it
            // must be as installed (all there is in it is the package's, see onlyPayloadIn).
            if (why.empty() && listed->type == BomType::Folder && bom) {
                const std::string inside = rel.empty() ? std::string() : std::string(rel) + "/";
                for (const BomPath& p : *bom) {
                    if (!p.path.starts_with(inside) || p.path.size() == inside.size()) {
                        continue;
                    }
                    const std::string entry = base == "/" ? "/" + p.path : base + "/" + p.path;
                    if (!sysfs::lstat(entry)) {
                        continue;
                    }
                    if (std::string changed =
                            changedSinceInstall(places, entry, p, bundlePaths, payload);
                        !changed.empty()) {
                        why = std::string(baseName(entry)) + " in it " + changed;
                        break;
                    }
                }
            }
            if (!why.empty()) {
                f.selected = false;
                f.reason += ", " + why;
            }
        }
    }
}

}  // namespace

std::vector<InstallerFind> packageFinds(ReceiptsIndex& index, const std::vector<uint32_t>& mine,
                                        const std::vector<std::string>& bundlePaths)
{
    const Places& places = index.places();
    // The payloads are the index's, shared: what follows looks at them in place, never copies.
    std::vector<PayloadPtr> held;
    // The payload of the app's packages together, each path with the first package listing it.
    Views mineSorted;
    std::vector<uint32_t> listedBy;
    std::vector<std::string> tops;
    // Each payload comes sorted, so together they are unless one starts below where the last
    // ended: looking at the joins spares comparing 100,000 long paths that share their start.
    bool sorted = true;
    for (const uint32_t m : mine) {
        auto payload = index.payload(m);
        if (!payload || !*payload) {
            continue;
        }
        const PayloadPaths& p = **payload;
        if (!p.empty() && !mineSorted.empty() && p[0] < mineSorted.back()) {
            sorted = false;
        }
        mineSorted.reserve(mineSorted.size() + p.size());
        listedBy.reserve(listedBy.size() + p.size());
        for (size_t k = 0; k < p.size(); ++k) {
            mineSorted.push_back(p[k]);
            listedBy.push_back(m);
        }
        held.push_back(std::move(*payload));
        const auto& t = index.packages()[m].tops;
        tops.insert(tops.end(), t.begin(), t.end());
    }
    // One package's payload comes sorted: merging several is rare and small.
    if (!sorted) {
        std::vector<std::pair<std::string_view, uint32_t>> listed;
        listed.reserve(mineSorted.size());
        for (size_t k = 0; k < mineSorted.size(); ++k) {
            listed.emplace_back(mineSorted[k], listedBy[k]);
        }
        std::stable_sort(listed.begin(), listed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        listed.erase(std::unique(listed.begin(), listed.end(),
                                 [](const auto& a, const auto& b) { return a.first == b.first; }),
                     listed.end());
        mineSorted.clear();
        listedBy.clear();
        for (const auto& [p, m] : listed) {
            mineSorted.push_back(p);
            listedBy.push_back(m);
        }
    } else if (mine.size() > 1) {
        // Sorted as they came (one payload after another), a path two of them list repeats.
        size_t w = 0;
        for (size_t k = 0; k < mineSorted.size(); ++k) {
            if (w == 0 || mineSorted[k] != mineSorted[w - 1]) {
                mineSorted[w] = mineSorted[k];
                listedBy[w] = listedBy[k];
                ++w;
            }
        }
        mineSorted.resize(w);
        listedBy.resize(w);
    }

    // What other packages list within reach of ours, each path with the first package listing it.
    std::vector<std::string> topSet = tops;
    std::sort(topSet.begin(), topSet.end());
    const auto isTop = [&](std::string_view a) {
        return std::binary_search(topSet.begin(), topSet.end(), a, std::less<>());
    };
    std::vector<std::pair<std::string_view, uint32_t>> otherListed;
    for (const uint32_t o : index.meeting(tops)) {
        if (std::find(mine.begin(), mine.end(), o) != mine.end()) {
            continue;
        }
        auto payload = index.payload(o);
        if (!payload || !*payload) {
            continue;
        }
        const PayloadPaths& paths = **payload;
        for (size_t k = 0; k < paths.size(); ++k) {
            const std::string_view p = paths[k];
            for (std::string_view a = p; a.size() > places.root.size() && a != "/";
                 a = parentOf(a)) {
                if (isTop(a)) {
                    otherListed.emplace_back(p, o);
                    break;
                }
            }
        }
        held.push_back(std::move(*payload));
    }
    std::stable_sort(otherListed.begin(), otherListed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Views others;
    others.reserve(otherListed.size());
    for (const auto& [p, o] : otherListed) {
        others.push_back(p);
    }

    const auto nearBundle = [&](std::string_view p) {
        return std::any_of(bundlePaths.begin(), bundlePaths.end(), [&](const std::string& b) {
            return p == b || isUnder(p, b) || isUnder(b, p);
        });
    };
    const auto qualifies = [&](std::string_view a) {
        return !places.isStandardFolder(a) && !places.isReceiptStore(a) && !nearBundle(a) &&
               !sortedHasAtOrUnder(others, a);
    };

    std::set<std::string, std::less<>> chosen;
    std::set<std::string, std::less<>> notWhole;
    std::string_view last;
    std::vector<std::string_view> chain;  // each a part of the path looked at
    for (auto at = mineSorted.begin(); at != mineSorted.end(); ++at) {
        const std::string_view x = *at;
        if (!last.empty() && isUnder(x, last)) {
            // What lies under the folder chosen last is one run in byte order ("/" + 1 is
            // "0"): skipped in one step rather than path by path.
            const std::string end = std::string(last) + '0';
            at = std::lower_bound(at, mineSorted.end(), std::string_view(end)) - 1;
            continue;
        }
        if ((!last.empty() && x == last) || places.isStandardFolder(x) || nearBundle(x)) {
            continue;
        }
        chain.clear();
        for (std::string_view a = x; !a.empty() && !places.isStandardFolder(a) &&
                                     std::binary_search(mineSorted.begin(), mineSorted.end(), a);
             a = parentOf(a)) {
            chain.push_back(a);
        }
        // A folder stands for what is in it only when everything on disk below it is the
        // package's; otherwise the package's entries inside it are listed one by one.
        // A folder found not to stand for its content is not looked at again for the next
        // path in it: a large payload's folder holds thousands.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (notWhole.contains(*it)) {
                continue;
            }
            const std::string path(*it);
            const auto st = sysfs::lstat(path);
            if (qualifies(*it) && (!st || !S_ISDIR(st->st_mode) || onlyPayloadIn(*it, mineSorted))) {
                chosen.insert(path);
                last = *it;
                break;
            }
            notWhole.insert(path);
        }
    }

    std::vector<InstallerFind> out;
    std::vector<uint32_t> owners;  // per find of `out`, the package whose entry it is
    for (const std::string& c : chosen) {
        bool nested = false;
        for (std::string a = parentDir(c); a.size() > places.root.size() && a != "/";
             a = parentDir(a)) {
            nested = nested || chosen.contains(a);
        }
        if (nested || !sysfs::lstat(c)) {
            continue;
        }
        const uint32_t owner = listedBy[static_cast<size_t>(
            std::lower_bound(mineSorted.begin(), mineSorted.end(), std::string_view(c)) -
            mineSorted.begin())];
        InstallerFind f{.path = c,
                        .kind = places.kindOf(c),
                        .scope = places.scopeOf(c),
                        .selected = true,
                        .reason = "installed by the package " +
                                  index.packages()[owner].receipt.packageId};
        bool appInside = isApp(c);
        const std::string inside = c + "/";
        for (auto it = std::lower_bound(mineSorted.begin(), mineSorted.end(), std::string_view(inside));
             it != mineSorted.end() && it->starts_with(inside) && !appInside; ++it) {
            appInside = isApp(*it);
        }
        // An app in the Libraries is the package's part (an input method, an agent in
        // Application Support); elsewhere (/Applications) it is an app of its own, a row that
        // starts unticked.
        if (appInside && !places.inLibraryFolders(c)) {
            f.selected = false;
            f.reason += ", an app of its own";
        }
        f.package = index.packages()[owner].receipt.packageId;
        out.push_back(std::move(f));
        owners.push_back(owner);
    }
    // A system place another package lists as well (a tool two installs put into
    // /usr/local/bin) is listed, never ticked: whose it is now cannot be told.
    for (size_t i = 0; i < mineSorted.size() && !otherListed.empty(); ++i) {
        const std::string_view x = mineSorted[i];
        const auto other = std::lower_bound(
            otherListed.begin(), otherListed.end(), x,
            [](const auto& entry, std::string_view key) { return entry.first < key; });
        if (other == otherListed.end() || other->first != x || !places.isSystemPlace(x) ||
            places.isStandardFolder(x) || nearBundle(x) || chosen.contains(x)) {
            continue;
        }
        const auto st = sysfs::lstat(std::string(x));
        if (!st || S_ISDIR(st->st_mode)) {
            continue;
        }
        const uint32_t owner = listedBy[i];
        const std::string& id = index.packages()[owner].receipt.packageId;
        out.push_back(InstallerFind{.path = std::string(x),
                                    .kind = places.kindOf(x),
                                    .scope = places.scopeOf(x),
                                    .selected = false,
                                    .reason = "installed by the package " + id +
                                              ", also installed by the package " +
                                              index.packages()[other->second].receipt.packageId,
                                    .package = id});
        owners.push_back(owner);
    }
    checkSystemPlaces(index, out, owners, bundlePaths, mineSorted);
    // The receipts themselves, so that macOS forgets the package as `pkgutil --forget` does;
    // the scanner ticks them only when everything else of the package is.
    for (const uint32_t m : mine) {
        const Receipt& r = index.packages()[m].receipt;
        std::string plist = r.bomPath;
        if (!plist.ends_with(".bom")) {
            continue;
        }
        plist.replace(plist.size() - 4, 4, ".plist");
        for (const std::string& file : {plist, r.bomPath}) {
            const auto st = sysfs::lstat(file);
            if (st && S_ISREG(st->st_mode)) {
                out.push_back(InstallerFind{.path = file,
                                            .kind = FindKind::Receipt,
                                            .scope = FindScope::System,
                                            .selected = true,
                                            .reason = "the receipt of the package " + r.packageId,
                                            .package = r.packageId});
            }
        }
    }
    return out;
}

}  // namespace velkin
