#include "core/receipts/install_links.h"

#include <algorithm>
#include <ctime>
#include <unordered_map>

#include "core/fs/paths.h"
#include "core/unicode.h"

namespace velkin {

std::string_view packageLineage(std::string_view id)
{
    const size_t first = id.find('.');
    const size_t second = first == std::string_view::npos ? first : id.find('.', first + 1);
    return second == std::string_view::npos || second + 1 >= id.size() ? std::string_view()
                                                                       : id.substr(0, second);
}

std::string utcText(int64_t unixSeconds)
{
    const auto t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    if (::gmtime_r(&t, &tm) == nullptr) {
        return std::to_string(unixSeconds);
    }
    char buf[64];
    const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return std::string(buf, n);
}

namespace {

bool isApples(std::string_view id)
{
    return toLowerSimple(packageLineage(id)) == "com.apple";
}

// Letters and digits of `s`, folded: "GPGTools" and "gpgtools" alike.
std::string wordKey(std::string_view s)
{
    std::string out;
    for (const char c : toLowerSimple(s)) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out.push_back(c);
        }
    }
    return out;
}

// Where two packages' top-level payload paths meet: for each two that are the same or one above
// the other, the higher one.
std::vector<std::string> meetingPoints(const std::vector<std::string>& a,
                                       const std::vector<std::string>& b)
{
    std::vector<std::string> out;
    for (const std::string& x : a) {
        for (const std::string& y : b) {
            const auto under = [](const std::string& p, const std::string& folder) {
                return p.size() > folder.size() && p.starts_with(folder) && p[folder.size()] == '/';
            };
            if (x == y || under(y, x)) {
                out.push_back(x);
            } else if (under(x, y)) {
                out.push_back(y);
            }
        }
    }
    return out;
}

// The folders directly in `folder` that `payload` (sorted) lists or lists something in.
std::vector<std::string> childrenIn(const PayloadPaths& payload, const std::string& folder)
{
    std::vector<std::string> out;
    const std::string prefix = folder + "/";
    for (size_t i = payload.lowerBound(prefix); i < payload.size() && payload[i].starts_with(prefix);
         ++i) {
        const std::string_view p = payload[i];
        const size_t end = p.find('/', prefix.size());
        if (end == std::string_view::npos) {
            continue;  // a file directly in the vendor's folder is no product's folder
        }
        const std::string_view child = p.substr(0, end);
        if (out.empty() || out.back() != child) {
            out.emplace_back(child);
        }
    }
    return out;
}

bool sameSession(const Receipt& a, const Receipt& b)
{
    if (!a.installTime || !b.installTime) {
        return false;
    }
    const int64_t apart = *a.installTime > *b.installTime ? *a.installTime - *b.installTime
                                                          : *b.installTime - *a.installTime;
    return apart <= kInstallSessionSeconds &&
           (a.installProcess.empty() || b.installProcess.empty() ||
            a.installProcess == b.installProcess);
}

// A folder in the vendor's folder `vendorFolder` that the payloads of packages `a` and `b`
// both hold something in ("Application Support/Adobe/Reader"), and whose name is not the
// vendor's; empty when there is none. Payloads are read once into `payloads`.
std::string sharedProductFolder(ReceiptsIndex& index, uint32_t a, uint32_t b,
                                const std::string& vendorFolder, const std::string& vendorWord,
                                std::unordered_map<uint32_t, PayloadPtr>& payloads)
{
    static const PayloadPaths none;
    const auto payloadOf = [&](uint32_t i) -> const PayloadPaths& {
        auto it = payloads.find(i);
        if (it == payloads.end()) {
            auto p = index.payload(i);
            it = payloads.emplace(i, p ? *p : PayloadPtr()).first;
        }
        return it->second ? *it->second : none;
    };
    std::vector<std::string> ours = childrenIn(payloadOf(a), vendorFolder);
    std::sort(ours.begin(), ours.end());
    for (const std::string& child : childrenIn(payloadOf(b), vendorFolder)) {
        if (std::binary_search(ours.begin(), ours.end(), child) &&
            wordKey(baseName(child)) != vendorWord && !index.places().isStandardFolder(child)) {
            return child;
        }
    }
    return {};
}

// Stands in the list of packages to link from for one linked by its payload alone.
constexpr uint32_t kNoChain = UINT32_MAX;

}  // namespace

std::vector<LinkedPackage> linkedPackages(
    ReceiptsIndex& index, const std::vector<uint32_t>& mine,
    const std::vector<std::pair<uint32_t, std::string>>& named)
{
    const auto& packages = index.packages();
    std::vector<bool> taken(packages.size());
    for (const uint32_t m : mine) {
        taken[m] = true;
    }
    std::vector<LinkedPackage> out;
    std::unordered_map<uint32_t, PayloadPtr> payloads;
    // Packages linked by file or session link further the same ways, so an install of many
    // packages is found whole; one linked by its payload alone came with another install
    // (the updater two apps share) and links nothing more. By payload only the app's own
    // packages link.
    std::vector<uint32_t> linked = mine;
    for (size_t at = 0; at < linked.size(); ++at) {
        if (linked[at] == kNoChain) {
            continue;
        }
        const Receipt& own = packages[linked[at]].receipt;
        const std::string_view vendor = packageLineage(own.packageId);
        const bool ofApp = at < mine.size();
        if (vendor.empty()) {
            continue;
        }
        for (uint32_t i = 0; i < packages.size(); ++i) {
            const Receipt& r = packages[i].receipt;
            if (taken[i] || packageLineage(r.packageId) != vendor) {
                continue;
            }
            // Software Update installs Apple's packages many at a time (XProtect, the system's
            // data beside an app): only an installer file of their own links them.
            const bool apples = isApples(r.packageId);
            std::string why;
            bool chains = true;
            if (!r.packageFileName.empty() && r.packageFileName == own.packageFileName) {
                why = ", of the same install as " + own.packageId + " (" + r.packageFileName + ")";
            } else if (!apples && sameSession(own, r)) {
                why = ", installed with " + own.packageId + " in one installer session (" +
                      utcText(*r.installTime) + ")";
            } else if (!apples && ofApp) {
                const std::string vendorWord = wordKey(vendor.substr(vendor.find('.') + 1));
                std::string meet;
                for (const std::string& m :
                     meetingPoints(packages[linked[at]].tops, packages[i].tops)) {
                    // At the vendor's folder only a product's folder in it that both install.
                    meet = wordKey(baseName(m)) != vendorWord
                               ? m
                               : sharedProductFolder(index, linked[at], i, m, vendorWord, payloads);
                    if (!meet.empty()) {
                        break;
                    }
                }
                if (!meet.empty()) {
                    why = ", of the same product as " + own.packageId + ": both install " + meet;
                    chains = false;
                }
            }
            if (!why.empty()) {
                taken[i] = true;
                linked.push_back(chains ? i : kNoChain);
                out.push_back({i, std::move(why)});
            }
        }
    }
    for (const auto& [i, file] : named) {
        if (i < packages.size() && !taken[i] && !isApples(packages[i].receipt.packageId)) {
            taken[i] = true;
            out.push_back({i, ", named by the app's bundle (" + file + ")"});
        }
    }
    return out;
}

}  // namespace velkin
