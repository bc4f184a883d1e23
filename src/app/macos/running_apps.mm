#include "app/macos/running_apps.h"

#import <AppKit/AppKit.h>

namespace velkin::app {

namespace {

// The running copies of the app `bundleId` names; none for an identifier that cannot be one (a
// NUL would cut it short and ask about another app). Called inside an autorelease pool.
NSArray<NSRunningApplication*>* runningCopies(const std::string& bundleId)
{
    if (bundleId.empty() || bundleId.find('\0') != std::string::npos) {
        return @[];
    }
    NSString* identifier = [NSString stringWithUTF8String:bundleId.c_str()];
    if (identifier == nil) {
        return @[];
    }
    return [NSRunningApplication runningApplicationsWithBundleIdentifier:identifier];
}

}  // namespace

bool runsByIdentifier(const std::string& bundleId)
{
    @autoreleasepool {
        return runningCopies(bundleId).count > 0;
    }
}

bool askToQuitByIdentifier(const std::string& bundleId)
{
    @autoreleasepool {
        bool asked = false;
        for (NSRunningApplication* app in runningCopies(bundleId)) {
            asked = [app terminate] || asked;
        }
        return asked;
    }
}

}  // namespace velkin::app
