#include "app/macos/finder_recycle.h"

#import <AppKit/AppKit.h>
#include <dispatch/dispatch.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#if __has_feature(objc_arc)
#error "Built without ARC, as the rest of the Apple files: the blocks keep what they capture"
#endif

namespace velkin::app {

namespace {

constexpr std::chrono::seconds kRecycleWait{60};

// Shared with the completion, which may come after the wait gave up.
struct Answer {
    std::mutex lock;
    std::condition_variable came;
    bool done = false;
    std::string path;  // where the item is now; empty when the answer names no place
    std::string why;   // the system's words, when it says something went wrong
};

dispatch_queue_t recycleQueue()
{
    static dispatch_queue_t queue = dispatch_queue_create("org.velkin.recycle", DISPATCH_QUEUE_SERIAL);
    return queue;
}

std::expected<std::string, Error> recycle(const std::string& path)
{
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
        return std::unexpected(Error::make("no absolute path to move", EINVAL));
    }
    auto answer = std::make_shared<Answer>();
    @autoreleasepool {
        NSURL* url = [NSURL fileURLWithFileSystemRepresentation:path.c_str()
                                                    isDirectory:YES
                                                  relativeToURL:nil];
        if (url == nil) {
            return std::unexpected(Error::make("no URL for " + path, EINVAL));
        }
        dispatch_async(recycleQueue(), ^{
          [[NSWorkspace sharedWorkspace]
                recycleURLs:[NSArray arrayWithObject:url]
          completionHandler:^(NSDictionary<NSURL*, NSURL*>* newURLs, NSError* error) {
            NSURL* now = [newURLs objectForKey:url];
            const char* there = now != nil ? [now fileSystemRepresentation] : nullptr;
            const char* words =
                error != nil ? [[error localizedDescription] UTF8String] : nullptr;
            {
                std::lock_guard hold(answer->lock);
                answer->path = there != nullptr ? there : "";
                answer->why = words != nullptr ? words : "";
                answer->done = true;
            }
            answer->came.notify_all();
          }];
        });
    }
    std::unique_lock hold(answer->lock);
    if (!answer->came.wait_for(hold, kRecycleWait, [&] { return answer->done; })) {
        return std::unexpected(errRecycleUnknown);
    }
    if (!answer->path.empty()) {
        return answer->path;
    }
    if (!answer->why.empty()) {
        return std::unexpected(Error::make(answer->why, EIO));
    }
    // Neither a place nor a reason: nobody can say what became of it.
    return std::unexpected(errRecycleUnknown);
}

}  // namespace

FinderRecycle workspaceRecycle()
{
    return recycle;
}

}  // namespace velkin::app
