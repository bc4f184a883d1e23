// The one message the helper takes over XPC on the Mac: the very JSON request that the helper
// reads on its standard input elsewhere, with the authorization the app obtained for it (its
// external form), answered with the JSON answer. Shared by the helper and the app.
#pragma once

#import <Foundation/Foundation.h>

@protocol VelkinHelperService
- (void)serveRequest:(NSData*)request
       authorization:(NSData*)authorization
           withReply:(void (^)(NSData* answer))reply;
@end
