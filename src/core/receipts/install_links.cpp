#include "core/receipts/install_links.h"

#include <algorithm>
#include <ctime>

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

// Where two packages' top-level payload paths meet: the higher of two paths that are the same
// or one above the other; empty when none do.
std::string meetingPoint(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    for (const std::string& x : a) {
        for (const std::string& y : b) {
            const auto under = [](const std::string& p, const std::string& folder) {
                return p.size() > folder.size() && p.starts_with(folder) &&
                       p[folder.size()] == '/';
            };
            if (x == y || under(y, x)) {
                return x;
            }
            if (under(x, y)) {
                return y;
            }
        }
    }
    return {};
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

}  // namespace

std::vector<LinkedPackage> linkedPackages(ReceiptsIndex& index, const std::vector<uint32_t>& mine,
                                          const std::vector<std::pair<uint32_t, std::string>>& named)
{
    const auto& packages = index.packages();
    std::vector<bool> taken(packages.size());
    for (const uint32_t m : mine) {
        taken[m] = true;
    }
    const bool appleApp = std::any_of(mine.begin(), mine.end(), [&](uint32_t m) {
        return isApples(packages[m].receipt.packageId);
    });
    std::vector<LinkedPackage> out;
    // Linked packages link further by file and session, so an install of many packages is
    // found whole; by meeting payload only the app's own packages link.
    std::vector<uint32_t> linked = mine;
    for (size_t at = 0; at < linked.size(); ++at) {
        const Receipt& own = packages[linked[at]].receipt;
        const std::string_view vendor = packageLineage(own.packageId);
        const bool ofApp = at < mine.size();
        if (vendor.empty()) {
            continue;
        }
        for (uint32_t i = 0; i < packages.size(); ++i) {
            const Receipt& r = packages[i].receipt;
            if (taken[i] || packageLineage(r.packageId) != vendor ||
                (isApples(r.packageId) && !appleApp)) {
                continue;
            }
            std::string why;
            if (!r.packageFileName.empty() && r.packageFileName == own.packageFileName) {
                why = ", of the same install as " + own.packageId + " (" + r.packageFileName + ")";
            } else if (sameSession(own, r)) {
                why = ", installed with " + own.packageId + " in one installer session (" +
                      utcText(*r.installTime) + ")";
            } else if (ofApp) {
                const std::string meet = meetingPoint(packages[linked[at]].tops, packages[i].tops);
                const std::string vendorWord = wordKey(vendor.substr(vendor.find('.') + 1));
                if (!meet.empty() && wordKey(baseName(meet)) != vendorWord) {
                    why = ", of the same product as " + own.packageId + ": both install " + meet;
                }
            }
            if (!why.empty()) {
                taken[i] = true;
                linked.push_back(i);
                out.push_back({i, std::move(why)});
            }
        }
    }
    for (const auto& [i, file] : named) {
        if (i < packages.size() && !taken[i] &&
            (!isApples(packages[i].receipt.packageId) || appleApp)) {
            taken[i] = true;
            out.push_back({i, ", named by the app's bundle (" + file + ")"});
        }
    }
    return out;
}

}  // namespace velkin
