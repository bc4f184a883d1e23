// The helper's door on the Mac: an XPC listener in a launchd daemon. What it does with a request
// is serveRequest's, exactly as under pkexec; this file only checks who is asking.

#include "helper/xpc_service.h"

#import <Foundation/Foundation.h>
#include <Security/Authorization.h>

#include <cstdlib>
#include <string>

#include "core/privileged/mac_helper.h"
#include "core/privileged/protocol.h"
#import "helper/xpc_interface.h"

#if __has_feature(objc_arc)
#error "Built without ARC, as the rest of the Apple files"
#endif

namespace {

using namespace velkin;
using namespace velkin::privileged;

const HelperSetting* gSetting = nullptr;

// The app obtained the right with the system's prompt; here it is only checked, never asked.
bool authorized(NSData* external)
{
    if (external == nil || [external length] != sizeof(AuthorizationExternalForm)) {
        return false;
    }
    AuthorizationExternalForm form;
    memcpy(form.bytes, [external bytes], sizeof form.bytes);
    AuthorizationRef ref = nullptr;
    if (AuthorizationCreateFromExternalForm(&form, &ref) != errAuthorizationSuccess) {
        return false;
    }
    AuthorizationItem item = {kMacAdminRight, 0, nullptr, 0};
    AuthorizationRights rights = {1, &item};
    const OSStatus status = AuthorizationCopyRights(ref, &rights, kAuthorizationEmptyEnvironment,
                                                    kAuthorizationFlagExtendRights, nullptr);
    AuthorizationFree(ref, kAuthorizationFlagDefaults);
    return status == errAuthorizationSuccess;
}

NSData* dataOf(const std::string& text)
{
    return [NSData dataWithBytes:text.data() length:text.size()];
}

}  // namespace

@interface VelkinHelperServer : NSObject <VelkinHelperService> {
    uid_t caller_;  // whom the connection runs as
}
- (instancetype)initWithCaller:(uid_t)caller;
@end

@implementation VelkinHelperServer

- (instancetype)initWithCaller:(uid_t)caller
{
    if ((self = [super init])) {
        caller_ = caller;
    }
    return self;
}

- (void)serveRequest:(NSData*)request
       authorization:(NSData*)authorization
           withReply:(void (^)(NSData* answer))reply
{
    @autoreleasepool {
        if (!authorized(authorization)) {
            reply(dataOf(refusalAnswer(
                Error::make("the administrator's approval was not given", EPERM))));
            return;
        }
        if (request == nil || [request length] > kMaxRequestBytes) {
            reply(dataOf(refusalAnswer(Error::make("request too large", EFBIG))));
            return;
        }
        const std::string text(static_cast<const char*>([request bytes]), [request length]);
        reply(dataOf(serveRequest(text, caller_, *gSetting)));
    }
}

@end

@interface VelkinHelperListener : NSObject <NSXPCListenerDelegate>
@end

@implementation VelkinHelperListener

- (BOOL)listener:(NSXPCListener*)listener shouldAcceptNewConnection:(NSXPCConnection*)connection
{
    (void)listener;
    // The listener's code requirement turned away any other program already; the user is
    // the one the connecting process runs as, never one a request names.
    [connection setExportedInterface:[NSXPCInterface
                                         interfaceWithProtocol:@protocol(VelkinHelperService)]];
    VelkinHelperServer* server =
        [[VelkinHelperServer alloc] initWithCaller:[connection effectiveUserIdentifier]];
    [connection setExportedObject:server];
    [server release];
    [connection resume];
    return YES;
}

@end

namespace velkin::privileged {

void runXpcService(const HelperSetting& setting)
{
    gSetting = &setting;
    NSXPCListener* listener = [[NSXPCListener alloc]
        initWithMachServiceName:[NSString stringWithUTF8String:kMacHelperService]];
    [listener setConnectionCodeSigningRequirement:[NSString
                                                      stringWithUTF8String:kMacAppRequirement]];
    VelkinHelperListener* delegate = [[VelkinHelperListener alloc] init];
    [listener setDelegate:delegate];
    [listener resume];
    [[NSRunLoop currentRunLoop] run];
    std::exit(0);
}

}  // namespace velkin::privileged
