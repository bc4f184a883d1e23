// What the Apple files use from the macOS SDK and GNUstep's Foundation and AppKit lack, declared
// as the SDK declares them (Foundation/NSURL.h, AppKit/NSGraphics.h). Only the type check of the bridge includes this; no build
// of the program ever does.
#import <Foundation/Foundation.h>

typedef NSUInteger NSURLBookmarkCreationOptions;
enum {
    NSURLBookmarkCreationWithSecurityScope = 1 << 11,
};
// NSURLBookmarkResolutionWithSecurityScope (1 << 10) is GNUstep's own.

@interface NSURL (SecurityScopedBookmarks)
- (NSData*)bookmarkDataWithOptions:(NSURLBookmarkCreationOptions)options
    includingResourceValuesForKeys:(NSArray*)keys
                     relativeToURL:(NSURL*)relativeURL
                             error:(NSError**)error;
+ (instancetype)URLByResolvingBookmarkData:(NSData*)bookmarkData
                                   options:(NSURLBookmarkResolutionOptions)options
                             relativeToURL:(NSURL*)relativeURL
                       bookmarkDataIsStale:(BOOL*)isStale
                                     error:(NSError**)error;
- (BOOL)startAccessingSecurityScopedResource;
- (void)stopAccessingSecurityScopedResource;
@end

@interface NSURL (FileSystemRepresentation)
+ (NSURL*)fileURLWithFileSystemRepresentation:(const char*)path
                                  isDirectory:(BOOL)isDir
                                relativeToURL:(NSURL*)baseURL;
@property(readonly) const char* fileSystemRepresentation;
@end

// AppKit/NSWorkspace.h (macOS 10.6 and later): Finder's own move to the Trash. The handler runs
// on the queue the call was made from.
#import <AppKit/NSWorkspace.h>
@interface NSWorkspace (Recycle)
- (void)recycleURLs:(NSArray<NSURL*>*)URLs
    completionHandler:(void (^)(NSDictionary<NSURL*, NSURL*>* newURLs, NSError* error))handler;
@end

// Foundation/NSXPCConnection.h as the SDK declares it, where GNUstep differs: the exported
// interface's setter and the exported object, and the code requirements of macOS 13 and later.
#import <Foundation/NSXPCConnection.h>
@interface NSXPCConnection (AppleSDK)
- (void)setExportedInterface:(NSXPCInterface*)exportedInterface;
- (id)exportedObject;
- (void)setExportedObject:(id)exportedObject;
- (void)setCodeSigningRequirement:(NSString*)requirement;
@end
@interface NSXPCListener (AppleSDK)
- (void)setConnectionCodeSigningRequirement:(NSString*)requirement;
@end

// macOS 10.12's name for NSCompositeCopy, which the SDK marks deprecated (AppKit/NSGraphics.h).
#import <AppKit/NSGraphicsContext.h>
static const NSCompositingOperation NSCompositingOperationCopy = NSCompositeCopy;
