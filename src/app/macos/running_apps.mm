#include "app/macos/running_apps.h"

#import <AppKit/AppKit.h>

namespace velkin::app {

bool runsByIdentifier(const std::string& bundleId)
{
    // A NUL would cut the identifier short and ask about another app.
    if (bundleId.empty() || bundleId.find('\0') != std::string::npos) {
        return false;
    }
    @autoreleasepool {
        NSString* identifier = [NSString stringWithUTF8String:bundleId.c_str()];
        if (identifier == nil) {
            return false;
        }
        NSArray<NSRunningApplication*>* apps =
            [NSRunningApplication runningApplicationsWithBundleIdentifier:identifier];
        return apps.count > 0;
    }
}

bool askToQuitByIdentifier(const std::string& bundleId)
{
    if (bundleId.empty() || bundleId.find('\0') != std::string::npos) {
        return false;
    }
    @autoreleasepool {
        NSString* identifier = [NSString stringWithUTF8String:bundleId.c_str()];
        if (identifier == nil) {
            return false;
        }
        bool asked = false;
        for (NSRunningApplication* app in
             [NSRunningApplication runningApplicationsWithBundleIdentifier:identifier]) {
            asked = [app terminate] || asked;
        }
        return asked;
    }
}

}  // namespace velkin::app
