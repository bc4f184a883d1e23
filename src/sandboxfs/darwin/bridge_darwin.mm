// The folder bridge on macOS: NSOpenPanel for the chooser, security-scoped bookmarks through
// NSURL. Every result is a C allocation that the caller releases, or an access that
// StopAccessingFolder ends; every other Objective-C object is autoreleased within the call or
// the main-queue block that made it. Paths go in and out as file-system representations.

#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>
#include <dispatch/dispatch.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <optional>
#include <string>

#include "../access_run.h"
#include "../bridge.h"
#include "../main_queue_ask.h"

#if __has_feature(objc_arc)
#error "The folder bridge keeps and releases its accesses by hand: build it without ARC"
#endif

static_assert(NSURLBookmarkCreationWithSecurityScope == 2048);
static_assert(NSURLBookmarkResolutionWithSecurityScope == 1024);

namespace {

// A file URL for the file system's own bytes; nil for none or an empty path.
NSURL* folderURL(const char* path)
{
    if (path == NULL || path[0] == '\0') {
        return nil;
    }
    return [NSURL fileURLWithFileSystemRepresentation:path isDirectory:YES relativeToURL:nil];
}

std::optional<std::string> pathOf(NSURL* url)
{
    const char* path = url != nil ? [url fileSystemRepresentation] : NULL;
    if (path == NULL) {
        return std::nullopt;
    }
    return std::string(path);
}

// Must run on the main thread: AppKit panels are not usable elsewhere.
NSOpenPanel* makePanel(const std::string& title, const std::string& startDir)
{
    NSOpenPanel* panel = [NSOpenPanel openPanel];
    [panel setCanChooseFiles:NO];
    [panel setCanChooseDirectories:YES];
    [panel setAllowsMultipleSelection:NO];
    [panel setCanCreateDirectories:YES];
    if (!title.empty()) {
        // Display text; invalid UTF-8 gives nil, which leaves the message out.
        [panel setMessage:[NSString stringWithUTF8String:title.c_str()]];
    }
    if (NSURL* start = folderURL(startDir.c_str())) {
        [panel setDirectoryURL:start];
    }
    return panel;
}

char* copyPath(const std::optional<std::string>& path)
{
    return path ? strdup(path->c_str()) : NULL;
}

}  // namespace

extern "C" {

char* ChooseFolderWithSecurityScope(const char* title, const char* startDir)
{
    const std::string message = title != NULL ? title : "";
    const std::string start = startDir != NULL ? startDir : "";
    if ([NSThread isMainThread]) {
        // The main thread's own request: the panel's modal loop keeps the main queue served.
        std::optional<std::string> chosen;
        @autoreleasepool {
            NSOpenPanel* panel = makePanel(message, start);
            if ([panel runModal] == NSModalResponseOK) {
                chosen = pathOf([panel URL]);
            }
        }
        return copyPath(chosen);
    }
    // From a worker: the panel opens on the main queue with a completion handler, and the
    // worker waits on something its run's stop breaks, never on the main queue itself.
    velkin::sandboxfs::MainQueuePanel panel;
    panel.post = [](std::function<void()> fn) {
        dispatch_async(dispatch_get_main_queue(), ^{
          fn();
        });
    };
    panel.show = [message, start](velkin::sandboxfs::MainQueuePanel::Answer answer)
        -> std::function<void()> {
        NSOpenPanel* shown = nil;
        @autoreleasepool {
            shown = makePanel(message, start);
            // The handler, copied by AppKit, holds the panel until it has answered.
            [shown beginWithCompletionHandler:^(NSModalResponse response) {
              @autoreleasepool {
                  answer(response == NSModalResponseOK ? pathOf([shown URL]) : std::nullopt);
              }
            }];
        }
        // Called only while the panel has not answered, so while the handler still holds it.
        return [shown] { [shown cancel:nil]; };
    };
    return copyPath(velkin::sandboxfs::askOnMainQueue(panel, velkin::sandboxfs::currentRunStop()));
}

const void* CreateBookmarkForPath(const char* path, long* outLen)
{
    void* result = NULL;
    @autoreleasepool {
        NSURL* url = folderURL(path);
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

char* StartAccessingFromBookmark(const void* data, long length, void** outAccess)
{
    if (outAccess != NULL) {
        *outAccess = NULL;
    }
    if (data == NULL || length <= 0) {
        return NULL;
    }
    std::optional<std::string> path;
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
        path = pathOf(url);
        if (path && outAccess != NULL && [url startAccessingSecurityScopedResource]) {
            // Only a start that succeeded is balanced by a stop, on this very URL.
            *outAccess = [url retain];
        }
    }
    return copyPath(path);
}

void StopAccessingFolder(void* access)
{
    if (access != NULL) {
        NSURL* url = (NSURL*)access;
        [url stopAccessingSecurityScopedResource];
        [url release];
    }
}

void FreeBookmarkData(const void* data)
{
    if (data != NULL) {
        free(const_cast<void*>(data));
    }
}

}  // extern "C"
