// What the Mac's elevation uses of the Service Management framework (SMAppService.h, macOS 13
// and later), declared as Apple documents it; for its type check only.
#pragma once

#import <Foundation/Foundation.h>

typedef NSInteger SMAppServiceStatus;
enum {
    SMAppServiceStatusNotRegistered = 0,
    SMAppServiceStatusEnabled = 1,
    SMAppServiceStatusRequiresApproval = 2,
    SMAppServiceStatusNotFound = 3,
};

@interface SMAppService : NSObject
// The daemon whose property list is Contents/Library/LaunchDaemons/<plistName> in the app.
+ (instancetype)daemonServiceWithPlistName:(NSString*)plistName;
- (BOOL)registerAndReturnError:(NSError**)error;
- (BOOL)unregisterAndReturnError:(NSError**)error;
- (SMAppServiceStatus)status;
+ (void)openSystemSettingsLoginItems;
@end
