#if defined(__APPLE__)

#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/CoreServices.h>
#include <limits.h>

#include <unordered_map>

#include "core/scan/cf_ref.h"
#include "core/scan/last_opened.h"

namespace velkin {
namespace {

std::string utf8(CFStringRef s)
{
    char buf[PATH_MAX * 4];
    if (s == nullptr || !CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8)) {
        return {};
    }
    return buf;
}

// Every application bundle Spotlight knows with the date it was last used, in one synchronous
// query: asking per app would cost a round trip to the index each.
std::unordered_map<std::string, time_t> spotlightLastUsed()
{
    std::unordered_map<std::string, time_t> out;
    CfRef<CFStringRef> query{CFStringCreateWithCString(
        kCFAllocatorDefault, "kMDItemContentType == 'com.apple.application-bundle'",
        kCFStringEncodingUTF8)};
    const void* wanted[] = {kMDItemPath, kMDItemLastUsedDate};
    CfRef<CFArrayRef> attributes{
        CFArrayCreate(kCFAllocatorDefault, wanted, 2, &kCFTypeArrayCallBacks)};
    if (!query.ref || !attributes.ref) {
        return out;
    }
    CfRef<MDQueryRef> md{MDQueryCreate(kCFAllocatorDefault, query.ref, attributes.ref, nullptr)};
    if (!md.ref || !MDQueryExecute(md.ref, kMDQuerySynchronous)) {
        return out;
    }
    const CFIndex count = MDQueryGetResultCount(md.ref);
    for (CFIndex i = 0; i < count; ++i) {
        // Owned by the query: not released here.
        const auto path = static_cast<CFTypeRef>(
            MDQueryGetAttributeValueOfResultAtIndex(md.ref, kMDItemPath, i));
        const auto used = static_cast<CFTypeRef>(
            MDQueryGetAttributeValueOfResultAtIndex(md.ref, kMDItemLastUsedDate, i));
        if (path == nullptr || used == nullptr || CFGetTypeID(path) != CFStringGetTypeID() ||
            CFGetTypeID(used) != CFDateGetTypeID()) {
            continue;
        }
        const std::string p = utf8(static_cast<CFStringRef>(path));
        const CFAbsoluteTime at = CFDateGetAbsoluteTime(static_cast<CFDateRef>(used));
        if (!p.empty()) {
            out[p] = static_cast<time_t>(at + kCFAbsoluteTimeIntervalSince1970);
        }
    }
    return out;
}

}  // namespace

LastOpenedLookup systemLastOpened(std::string home)
{
    return [home = std::move(home)](const std::vector<LastOpenedQuery>& apps) {
        const auto used = spotlightLastUsed();
        std::vector<LastOpened> out;
        out.reserve(apps.size());
        for (const LastOpenedQuery& app : apps) {
            const auto it = used.find(app.path);
            if (it != used.end() && it->second > 0) {
                out.push_back({it->second, LastOpened::Basis::Used});
            } else {
                out.push_back(preferencesChanged(home, app.identifier));
            }
        }
        return out;
    };
}

}  // namespace velkin

#endif
