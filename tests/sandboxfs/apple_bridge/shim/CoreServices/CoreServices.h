// What the core's Apple files use of Launch Services (LSInfo, LSConstants), declared as Apple
// documents it; for their type check only.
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

#ifdef __cplusplus
}
#endif
