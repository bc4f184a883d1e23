// What the core's Apple files use of Launch Services (LSInfo, LSConstants) and of Spotlight's
// metadata (MDQuery, MDItem), declared as Apple documents it; for their type check only.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { kLSApplicationNotFoundErr = -10814 };

// Deprecated in macOS 12 in favour of NSWorkspace's URLsForApplicationsWithBundleIdentifier:.
CFArrayRef LSCopyApplicationURLsForBundleIdentifier(CFStringRef inBundleIdentifier,
                                                    CFErrorRef* outError)
    __attribute__((deprecated));

typedef struct __MDQuery* MDQueryRef;
enum { kMDQuerySynchronous = 1 };
extern const CFStringRef kMDItemPath;
extern const CFStringRef kMDItemLastUsedDate;
MDQueryRef MDQueryCreate(CFAllocatorRef allocator, CFStringRef queryString,
                         CFArrayRef valueListAttrs, CFArrayRef sortingAttrs);
Boolean MDQueryExecute(MDQueryRef query, CFOptionFlags optionFlags);
CFIndex MDQueryGetResultCount(MDQueryRef query);
void* MDQueryGetAttributeValueOfResultAtIndex(MDQueryRef query, CFStringRef name, CFIndex idx);

#ifdef __cplusplus
}
#endif
