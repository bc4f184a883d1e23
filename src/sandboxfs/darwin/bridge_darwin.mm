// The folder bridge on macOS: NSOpenPanel for the chooser, security-scoped bookmarks through
// NSURL. Every result is a C allocation that the caller releases; no Objective-C object
// outlives a call, since each body runs inside its own autorelease pool and only uses
// autoreleased objects.

#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>
#include <dispatch/dispatch.h>
#include <stdlib.h>
#include <string.h>

#include "../bridge.h"

static_assert(NSURLBookmarkCreationWithSecurityScope == 2048);
static_assert(NSURLBookmarkResolutionWithSecurityScope == 1024);

// Must run on the main thread: AppKit panels are not usable elsewhere.
static char* ChooseFolderOnMain(const char* title, const char* startDir)
{
    char* result = NULL;
    @autoreleasepool {
        NSOpenPanel* panel = [NSOpenPanel openPanel];
        [panel setCanChooseFiles:NO];
        [panel setCanChooseDirectories:YES];
        [panel setAllowsMultipleSelection:NO];
        [panel setCanCreateDirectories:YES];
        if (title != NULL) {
            [panel setMessage:[NSString stringWithUTF8String:title]];
        }
        if (startDir != NULL) {
            // Invalid UTF-8 gives nil, whose length reads as zero.
            NSString* start = [NSString stringWithUTF8String:startDir];
            if ([start length] != 0) {
                [panel setDirectoryURL:[NSURL fileURLWithPath:start]];
            }
        }
        if ([panel runModal] == NSModalResponseOK) {
            NSURL* url = [panel URL];
            if (url != nil) {
                const char* path = [[url path] UTF8String];
                if (path != NULL) {
                    result = strdup(path);
                }
            }
        }
    }
    return result;
}

extern "C" {

char* ChooseFolderWithSecurityScope(const char* title, const char* startDir)
{
    if ([NSThread isMainThread]) {
        return ChooseFolderOnMain(title, startDir);
    }
    // The caller's thread waits while the main thread shows the panel.
    __block char* result = NULL;
    dispatch_sync(dispatch_get_main_queue(), ^{
        result = ChooseFolderOnMain(title, startDir);
    });
    return result;
}

const void* CreateBookmarkForPath(const char* path, long* outLen)
{
    if (path == NULL) {
        return NULL;
    }
    void* result = NULL;
    @autoreleasepool {
        NSString* str = [NSString stringWithUTF8String:path];
        // fileURLWithPath: wants a non-empty path.
        NSURL* url = [str length] != 0 ? [NSURL fileURLWithPath:str] : nil;
        NSError* error = nil;
        NSData* data = url != nil
                           ? [url bookmarkDataWithOptions:NSURLBookmarkCreationWithSecurityScope
                                 includingResourceValuesForKeys:nil
                                                  relativeToURL:nil
                                                          error:&error]
                           : nil;
        const NSUInteger length = data != nil ? [data length] : 0;
        if (length != 0) {
            result = malloc(length);
            if (result != NULL) {
                memcpy(result, [data bytes], length);
                if (outLen != NULL) {
                    *outLen = static_cast<long>(length);
                }
            }
        }
    }
    return result;
}

char* StartAccessingFromBookmark(const void* data, long length)
{
    if (data == NULL || length <= 0) {
        return NULL;
    }
    char* result = NULL;
    @autoreleasepool {
        NSData* bookmark = [NSData dataWithBytes:data length:static_cast<NSUInteger>(length)];
        BOOL stale = NO;
        NSError* error = nil;
        // A stale bookmark is used as it resolves; it is not renewed here.
        NSURL* url = [NSURL URLByResolvingBookmarkData:bookmark
                                               options:NSURLBookmarkResolutionWithSecurityScope
                                         relativeToURL:nil
                                   bookmarkDataIsStale:&stale
                                                 error:&error];
        if (url != nil) {
            // Left open for the rest of the process, as the grant is meant to last the run.
            [url startAccessingSecurityScopedResource];
            const char* path = [[url path] UTF8String];
            if (path != NULL) {
                result = strdup(path);
            }
        }
    }
    return result;
}

void FreeBookmarkData(const void* data)
{
    if (data != NULL) {
        free(const_cast<void*>(data));
    }
}

}  // extern "C"
