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

// macOS 10.12's name for NSCompositeCopy, which the SDK marks deprecated (AppKit/NSGraphics.h).
#import <AppKit/NSGraphicsContext.h>
static const NSCompositingOperation NSCompositingOperationCopy = NSCompositeCopy;
