#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "sandboxfs/bridge_calls.h"
#include "sandboxfs/main_queue_ask.h"

namespace velkin::testsupport {

// A main queue of its own where there is none: one thread running what is posted, in order.
class MainQueueThread {
public:
    MainQueueThread();
    ~MainQueueThread();  // runs what is queued, then ends
    MainQueueThread(const MainQueueThread&) = delete;
    MainQueueThread& operator=(const MainQueueThread&) = delete;

    void post(std::function<void()> fn);
    bool onIt() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool ending_ = false;
    std::thread thread_;
};

// Stands in for the Apple folder bridge, portably, and behaves as it does: a folder request
// goes through the very flow the Mac ships (askOnMainQueue), the panel shown on a main queue
// and answering through a completion there, while the asking thread waits for that or for its
// run's stop. A bookmark is an opaque record of its folder (none for what is not a folder);
// every resolution, start and stop of access is counted. While it lives it is the bridge.
class AppleLikeBridge {
public:
    // The panel: `show` opens it on the main queue with the request's message and start
    // folder, answers through `answer` there, and returns what closes it early.
    struct Panel {
        std::function<void(std::function<void()>)> post;
        std::function<std::function<void()>(const std::string& message, const std::string& start,
                                            sandboxfs::MainQueuePanel::Answer answer)>
            show;
    };
    // The chooser registered with setFolderChooser (StandInChooser) as the panel, answering
    // later, on `queue`; it is never closed early.
    static Panel registeredChooserOn(MainQueueThread& queue);

    explicit AppleLikeBridge(Panel panel);
    ~AppleLikeBridge();
    AppleLikeBridge(const AppleLikeBridge&) = delete;
    AppleLikeBridge& operator=(const AppleLikeBridge&) = delete;

    struct Counts {
        int resolved = 0;  // bookmarks resolved
        int started = 0;   // accesses started
        int stopped = 0;   // accesses stopped
        bool operator==(const Counts&) const = default;
    };
    Counts counts() const;

private:
    static char* chooseFolder(const char* title, const char* startDir);
    static const void* createBookmark(const char* path, long* outLen);
    static char* startAccessing(const void* data, long length, void** outAccess);
    static void stopAccessing(void* access);
    static void freeBookmark(const void* data);

    Panel panel_;
    mutable std::mutex mutex_;
    Counts counts_;
    sandboxfs::BridgeCalls calls_;
};

}  // namespace velkin::testsupport
