/*
 * Gives the sandboxfs code a portable bridge in place of the Apple one, by registering a table of
 * static functions for as long as an AppleLikeBridge exists. Those functions carry no object
 * pointer, so they reach the panel and the counters through the file-wide `active`. A folder
 * request goes through askOnMainQueue to the panel. Bookmarks are plain byte records that
 * startAccessing checks and turns back into a path.
 */
#include "apple_like_bridge.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "core/fs/paths.h"
#include "sandboxfs/access_run.h"
#include "sandboxfs/chooser_registry.h"

namespace velkin::testsupport {

namespace {

AppleLikeBridge* active = nullptr;

constexpr char kMagic[] = "APPL";

bool isFolder(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

char* copyText(const std::string& s)
{
    return ::strdup(s.c_str());
}

}  // namespace

// The thread starts inside the initialiser list, which works because thread_ is declared last: the
// mutex, condition, queue and flag it uses already exist.
MainQueueThread::MainQueueThread()
    : thread_([this] {
          std::unique_lock lock(mutex_);
          for (;;) {
              wake_.wait(lock, [this] { return ending_ || !queue_.empty(); });
              // An empty queue here means ending_ is set. With work still queued, the loop carries
              // on even after ending_, so the destructor's join waits for all of it.
              if (queue_.empty()) {
                  return;
              }
              auto fn = std::move(queue_.front());
              queue_.pop_front();
              // Run unlocked, so that fn can itself call post without deadlocking.
              lock.unlock();
              fn();
              lock.lock();
          }
      })
{
}

MainQueueThread::~MainQueueThread()
{
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void MainQueueThread::post(std::function<void()> fn)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(fn));
    }
    wake_.notify_all();
}

AppleLikeBridge::Panel AppleLikeBridge::registeredChooserOn(MainQueueThread& queue)
{
    // Holds the queue by reference, so the queue must outlive the panel and any bridge using it.
    auto post = [&queue](std::function<void()> fn) { queue.post(std::move(fn)); };
    auto show = [post](const std::string& message, const std::string& start,
                       sandboxfs::MainQueuePanel::Answer answer) -> std::function<void()> {
        // The user answers later, as a panel shown with a completion handler does.
        post([message, start, answer] {
            const auto chooser = sandboxfs::registeredFolderChooser();
            answer(chooser ? chooser(message, start) : std::nullopt);
        });
        return [] {};
    };
    return {post, show};
}

AppleLikeBridge::AppleLikeBridge(Panel panel)
    : panel_(std::move(panel)),
      calls_{chooseFolder, createBookmark, startAccessing, stopAccessing, freeBookmark}
{
    // Checked before anything is registered: a throw here leaves the first bridge in place, as no
    // destructor runs for this one.
    if (active != nullptr) {
        throw std::logic_error("one Apple-like bridge at a time");
    }
    active = this;
    sandboxfs::testing::useBridge(&calls_);
}

AppleLikeBridge::~AppleLikeBridge()
{
    sandboxfs::testing::useBridge(nullptr);
    active = nullptr;
}

AppleLikeBridge::Counts AppleLikeBridge::counts() const
{
    std::lock_guard lock(mutex_);
    return counts_;
}

char* AppleLikeBridge::chooseFolder(const char* title, const char* startDir)
{
    const std::string message = title != nullptr ? title : "";
    const std::string start = startDir != nullptr ? startDir : "";
    const Panel& panel = active->panel_;
    sandboxfs::MainQueuePanel onMain;
    onMain.post = panel.post;
    onMain.show = [&panel, message, start](sandboxfs::MainQueuePanel::Answer answer) {
        return panel.show(message, start, std::move(answer));
    };
    const auto chosen = sandboxfs::askOnMainQueue(onMain, sandboxfs::currentRunStop());
    return chosen ? copyText(*chosen) : nullptr;
}

const void* AppleLikeBridge::createBookmark(const char* path, long* outLen)
{
    if (path == nullptr || *path == '\0') {
        return nullptr;
    }
    auto abs = absPath(path);
    if (!abs || !isFolder(*abs)) {
        return nullptr;
    }
    // No terminator is stored, so the length matters: "/tmp/a" becomes the 10 bytes "APPL/tmp/a".
    const std::string record = kMagic + *abs;
    void* buf = std::malloc(record.size());
    std::memcpy(buf, record.data(), record.size());
    if (outLen != nullptr) {
        *outLen = static_cast<long>(record.size());
    }
    return buf;
}

char* AppleLikeBridge::startAccessing(const void* data, long length, void** outAccess)
{
    *outAccess = nullptr;
    {
        // Counts failed resolutions too. The lock ends with this block because the mutex is taken
        // again below and is not recursive.
        std::lock_guard lock(active->mutex_);
        ++active->counts_.resolved;
    }
    const std::string record(static_cast<const char*>(data), static_cast<size_t>(length));
    // The prefix test comes first, so substr(4) never starts past the end of a short record.
    if (!record.starts_with(kMagic) || !isFolder(record.substr(4))) {
        return nullptr;
    }
    std::lock_guard lock(active->mutex_);
    ++active->counts_.started;
    *outAccess = new int(active->counts_.started);
    return copyText(record.substr(4));
}

void AppleLikeBridge::stopAccessing(void* access)
{
    if (access == nullptr) {
        return;
    }
    std::lock_guard lock(active->mutex_);
    ++active->counts_.stopped;
    // The access handle is the int allocated in startAccessing, so each one may be stopped only
    // once.
    delete static_cast<int*>(access);
}

void AppleLikeBridge::freeBookmark(const void* data)
{
    std::free(const_cast<void*>(data));
}

}  // namespace velkin::testsupport
