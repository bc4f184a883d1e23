// dirOrFileSize: the size walk. One thread walks small trees; past a number of entries a second
// thread may join and the two take folders from each other. See fsutil.h for the contract.

#include "core/fs/size_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/fs/dir_reader.h"
#include "core/fs/fsutil.h"
#include "core/fs/sysfs.h"

namespace velkin {

namespace sizewalk {
namespace {
std::atomic<int64_t> gParallelThreshold{kDefaultParallelThreshold};
std::atomic<size_t> gMaxOpenDirs{kDefaultMaxOpenDirs};
}  // namespace

void setParallelThreshold(int64_t entries)
{
    gParallelThreshold = std::max<int64_t>(0, entries);
}
int64_t parallelThreshold()
{
    return gParallelThreshold;
}
void setMaxOpenDirs(size_t count)
{
    gMaxOpenDirs = std::max<size_t>(2, count);
}
size_t maxOpenDirs()
{
    return gMaxOpenDirs;
}

}  // namespace sizewalk

namespace {

// Progress, the look at a stop request from the other thread and the chance to start that
// thread come every this many entries.
constexpr int64_t kMarkEntries = 4096;

// Donations that yield fewer entries than this make the next ones wait, up to kMaxSpacing
// entries apart.
constexpr int64_t kSmallDonation = 256;
constexpr int64_t kMaxSpacing = 1 << 16;

// Threads in the process walking folders now: callers of dirOrFileSize and their helpers. A
// helper starts only while these leave a core free, so walks that run at once (the scanner and
// the window's own) never ask for more threads than the machine has.
std::atomic<int> gCallers{0};
std::atomic<int> gHelpers{0};

int cores()
{
    static const int n = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return n;
}

bool oversubscribed()
{
    return gCallers.load(std::memory_order_relaxed) + gHelpers.load(std::memory_order_relaxed) >
           cores();
}

bool takeHelperSlot()
{
    int helpers = gHelpers.load();
    do {
        if (gCallers.load() + helpers >= cores()) {
            return false;
        }
    } while (!gHelpers.compare_exchange_weak(helpers, helpers + 1));
    return true;
}

// Out of descriptors (ours, the process's or the system's) or of kernel memory: a folder that
// failed to open for this reason is not unreadable, and must not be skipped.
bool outOfResources(int err)
{
    return err == EMFILE || err == ENFILE || err == ENOMEM;
}

// Folders handed from one thread to the other: an open descriptor of their parent and their
// names, each with its terminating NUL.
struct Donation {
    int fd;
    std::string names;
};

// What the two threads of one walk share.
struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Donation> queue;
    int workers = 2;  // threads taking part (a helper may leave early)
    int idle = 0;     // of those, how many have run out of folders
    bool done = false;
    std::atomic<int> hungry{0};  // threads waiting for folders
    std::atomic<int> queued{0};  // donations not yet taken
    std::atomic<bool> abort{false};
    // Entries a thread walks between donations. Grows while donations turn out tiny (as in a
    // comb, where all that is left to give is a level's empty folder), so handing them over
    // never costs more than walking them; back to 0 after a large one.
    std::atomic<int64_t> spacing{0};
    // The helper's counts so far, for the caller's progress reports.
    std::atomic<int64_t> helperBytes{0};
    std::atomic<int64_t> helperEntries{0};
    // Under mu: the helper's final sum and newest change, and the first error that ended a
    // thread.
    int64_t helperSum = 0;
    NewestChange helperNewest;
    int fatal = 0;
};

class Driver;

// One thread's share of a walk: depth first, without following links. Each folder is read whole
// before its subfolders are entered; their names wait in one arena (each with its terminating
// NUL), so a walk allocates almost nothing per folder.
//
// At most maxOpen_ folder descriptors stay open. Deeper trees close their oldest ancestors; on
// the way back up a closed ancestor that still has folders to enter is opened again as ".." of
// its child, or, where that fails, by name from its nearest open ancestor. Every folder opened
// again must be the one entered before (same device and inode), so a folder renamed or replaced
// by a link meanwhile is never followed. This keeps the cost linear in the entries for any shape
// of tree.
class SizeWalk {
public:
    // Starts on the folder open at `fd`. The caller's walk can open its root again by path; a
    // helper's folders come from donations whose descriptor stays open.
    void startRoot(int fd, const struct stat& st, const std::string& rootPath)
    {
        rootPath_ = &rootPath;
        changed(st);
        lowOpen_ = 0;
        frames_.push_back(Frame{fd, false, false, true, st.st_dev, st.st_ino, 0, 0, 0, 0});
        openCount_ = 1;
        readDir(frames_.back());
    }

    void startDonation(Donation& d)
    {
        rootPath_ = nullptr;
        lowOpen_ = 0;
        arena_ = std::move(d.names);
        frames_.push_back(Frame{d.fd, true, false, false, 0, 0, 0, 0, arena_.size(), 0});
        openCount_ = 1;
    }

    void prepare(const std::stop_token& stop, Shared* shared, Driver* driver, bool times)
    {
        times_ = times;
        newest_ = {};
        stop_ = &stop;
        shared_ = shared;
        driver_ = driver;
        maxOpen_ = sizewalk::maxOpenDirs();
        sum_ = entries_ = 0;
        nextMark_ = kMarkEntries;
        publishedSum_ = publishedEntries_ = 0;
        closedPending_ = 0;
        nextDonation_ = 0;
        stopped_ = false;
        fatal_ = 0;
        frames_.clear();
        arena_.clear();
    }

    void setNextMark(int64_t entries) { nextMark_ = entries; }
    void joinShared(Shared* shared) { shared_ = shared; }

    // Walks until every folder taken on is done, or the walk is stopped or fails.
    void walk()
    {
        while (!frames_.empty()) {
            if (stopped_ || fatal_ != 0) {
                closeAll();
                return;
            }
            Frame& top = frames_.back();
            if (top.cursor == top.end) {
                pop();
                continue;
            }
            const size_t rec = top.cursor;
            top.cursor = nextRecord(rec);
            if (top.fd < 0 && !reopen(frames_.size() - 1)) {
                frames_.back().cursor = frames_.back().end;  // gone or replaced: skip the rest
                unexamined();
                continue;
            }
            const int fd = openDir(frames_.back().fd, nameAt(rec));
            if (fd < 0) {
                unexamined();
                continue;
            }
            if (times_) {
                struct stat st;
                if (sysfs::fstat(fd, &st) == 0) {
                    changed(st);
                } else {
                    unexamined();
                }
            }
            frames_.push_back(Frame{fd, false, false, false, 0, 0, rec, 0, 0, 0});
            ++openCount_;
            lowOpen_ = std::min(lowOpen_, frames_.size() - 1);
            if (openCount_ > maxOpen_) {
                closeOldest();
            }
            readDir(frames_.back());
            if (shared_ != nullptr && entries_ >= nextDonation_ &&
                shared_->hungry.load(std::memory_order_relaxed) >
                    shared_->queued.load(std::memory_order_relaxed)) {
                donate();
            }
        }
    }

    // Closes every descriptor held and forgets the folders still to enter.
    void abandon() { closeAll(); }

    int64_t sum() const { return sum_; }
    int64_t entries() const { return entries_; }
    const NewestChange& newest() const { return newest_; }
    bool stopped() const { return stopped_; }
    int fatal() const { return fatal_; }

    // Lets go of memory that a huge walk grew, so that an idle thread keeps little.
    void trim()
    {
        if (arena_.capacity() > (1u << 20)) {
            std::string().swap(arena_);
        }
        if (frames_.capacity() > 4096) {
            std::vector<Frame>().swap(frames_);
        }
    }

    // The directory reader's sink.
    void file(const struct stat& st)
    {
        sum_ += static_cast<int64_t>(st.st_size);
        ++entries_;
        changed(st);
    }
    void unexamined() { newest_.whole = false; }
    void dir(const char* name, size_t length)
    {
        arena_.append(name, length + 1);
        ++entries_;
    }
    bool batchDone()
    {
        if (entries_ >= nextMark_) {
            mark();
        }
        if (stop_->stop_requested() ||
            (shared_ != nullptr && shared_->abort.load(std::memory_order_relaxed))) {
            stopped_ = true;
        }
        return !stopped_;
    }

private:
    struct Frame {
        int fd;        // -1 while closed
        bool pinned;   // a donation's folder: never closed before it is done
        bool counted;  // closed while it still had folders to enter (see closedPending_)
        bool known;    // dev and ino are set: looked up when the descriptor is first closed,
                       // since only a folder opened again needs them
        dev_t dev;
        ino_t ino;
        size_t self;   // this folder's name record in its parent's range (unused for frame 0)
        size_t begin;  // this folder's subfolder records: [begin, end)
        size_t end;
        size_t cursor;  // next record to enter
    };

    const char* nameAt(size_t rec) const { return arena_.data() + rec; }

    void changed(const struct stat& st)
    {
        if (times_) {
            newest_.time = std::max({newest_.time, st.st_mtime, st.st_ctime});
        }
    }
    size_t nextRecord(size_t rec) const { return rec + std::strlen(nameAt(rec)) + 1; }

    void mark();

    void readDir(Frame& f)
    {
        f.begin = f.cursor = arena_.size();
        reader_.read(f.fd, *this);
        f.end = arena_.size();
    }

    // Opens a subfolder. Out of descriptors, it closes ancestors and keeps fewer from then on;
    // when there is none left to close the walk fails rather than count short.
    int openDir(int dirFd, const char* name)
    {
        for (;;) {
            const int fd = sysfs::openDirAt(dirFd, name);
            if (fd >= 0 || !outOfResources(errno)) {
                return fd;
            }
            const int err = errno;
            if (!shed(dirFd)) {
                fatal_ = err;
                return -1;
            }
        }
    }

    void setClosed(Frame& f)
    {
        struct stat st;
        if (!f.known && sysfs::fstat(f.fd, &st) == 0) {
            f.dev = st.st_dev;
            f.ino = st.st_ino;
            f.known = true;
        }
        ::close(f.fd);
        f.fd = -1;
        --openCount_;
        if (f.cursor != f.end) {
            f.counted = true;
            ++closedPending_;
        }
    }

    void setOpen(size_t i, int fd)
    {
        frames_[i].fd = fd;
        ++openCount_;
        uncount(frames_[i]);
        lowOpen_ = std::min(lowOpen_, i);
    }

    void uncount(Frame& f)
    {
        if (f.counted) {
            f.counted = false;
            --closedPending_;
        }
    }

    void pop()
    {
        Frame f = frames_.back();
        frames_.pop_back();
        uncount(f);
        if (!frames_.empty()) {
            Frame& parent = frames_.back();
            // Some ancestor still has folders to enter: carry a descriptor up, one level at a
            // time, instead of walking down to it again from the top.
            if (parent.fd < 0 && f.fd >= 0 && closedPending_ > 0) {
                restoreParent(f.fd, parent);
            }
        }
        if (f.fd >= 0) {
            ::close(f.fd);
            --openCount_;
        }
        arena_.resize(f.begin);
        lowOpen_ = std::min(lowOpen_, frames_.size());
    }

    void restoreParent(int childFd, Frame& parent)
    {
        int fd = sysfs::openDirAt(childFd, "..");
        while (fd < 0 && outOfResources(errno) && shed(childFd)) {
            fd = sysfs::openDirAt(childFd, "..");
        }
        if (fd < 0) {
            return;  // opened by name when it is needed
        }
        if (!sameDir(fd, parent)) {
            ::close(fd);
            return;
        }
        setOpen(frames_.size() - 1, fd);
    }

    void closeAll()
    {
        for (Frame& f : frames_) {
            if (f.fd >= 0) {
                ::close(f.fd);
            }
        }
        frames_.clear();
        arena_.clear();
        openCount_ = 0;
        closedPending_ = 0;
        lowOpen_ = 0;
    }

    // Closes the oldest descriptor held but the top's and `keepFd`. The search starts at
    // lowOpen_, below which every frame is closed (or pinned), so that a deep tree does not cost
    // a scan of all its levels for each folder entered.
    bool closeLowest(int keepFd)
    {
        bool below = true;  // every frame before i is closed or pinned
        for (size_t i = lowOpen_; i + 1 < frames_.size(); ++i) {
            Frame& f = frames_[i];
            if (f.fd < 0 || f.pinned) {
                if (below) {
                    lowOpen_ = i + 1;
                }
                continue;
            }
            if (f.fd == keepFd) {
                below = false;
                continue;
            }
            setClosed(f);
            if (below) {
                lowOpen_ = i + 1;
            }
            return true;
        }
        return false;
    }

    bool closeOldest() { return closeLowest(-1); }

    // Out of descriptors: closes the oldest one held, other than `keepFd`, and keeps fewer from
    // now on.
    bool shed(int keepFd)
    {
        if (!closeLowest(keepFd)) {
            return false;
        }
        maxOpen_ = std::max<size_t>(2, openCount_);
        return true;
    }

    // Opens frame i again from its nearest open ancestor (or from the root's path), one element
    // at a time without following links. The frames nearest to i keep their descriptors for
    // the way back up.
    bool reopen(size_t i)
    {
        size_t j = i;
        while (j > 0 && frames_[j - 1].fd < 0) {
            --j;
        }
        int fd = -1;
        if (j > 0) {
            fd = openDir(frames_[j - 1].fd, nameAt(frames_[j].self));
        } else if (rootPath_ != nullptr) {
            fd = openRoot(*rootPath_);
        }
        for (size_t k = j;; ++k) {
            if (fd < 0 || !sameDir(fd, frames_[k])) {
                if (fd >= 0) {
                    ::close(fd);
                }
                return false;
            }
            const bool keep = k + maxOpen_ / 2 > i;
            if (keep) {
                setOpen(k, fd);
            }
            if (k == i) {
                break;
            }
            const int next = openDir(fd, nameAt(frames_[k + 1].self));
            if (!keep) {
                ::close(fd);
            }
            fd = next;
        }
        while (openCount_ > maxOpen_ && closeOldest()) {
        }
        return true;
    }

    int openRoot(const std::string& path)
    {
        for (;;) {
            const auto fd = sysfs::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (fd) {
                return *fd;
            }
            const int err = fd.error().code();
            if (!outOfResources(err)) {
                return -1;
            }
            if (!shed(-1)) {
                fatal_ = err;
                return -1;
            }
        }
    }

    static bool sameDir(int fd, const Frame& f)
    {
        struct stat st;
        return f.known && sysfs::fstat(fd, &st) == 0 && st.st_dev == f.dev && st.st_ino == f.ino;
    }

    // Hands the other thread, which waits for work, half of the folders still to enter in the
    // shallowest open folder that has some: the largest piece of work at hand.
    void donate();
    bool donateFrom(size_t i);  // false: nothing to give from frame i, look further

    std::vector<Frame> frames_;
    std::string arena_;
    detail::DirReader reader_;
    const std::string* rootPath_ = nullptr;
    const std::stop_token* stop_ = nullptr;
    Shared* shared_ = nullptr;
    Driver* driver_ = nullptr;  // the caller's walk only
    size_t openCount_ = 0;
    size_t maxOpen_ = sizewalk::kDefaultMaxOpenDirs;
    size_t closedPending_ = 0;  // closed frames that still have folders to enter
    size_t lowOpen_ = 0;        // frames below are closed or pinned
    int64_t nextDonation_ = 0;  // entries_ from which this thread may donate again
    int64_t sum_ = 0;
    int64_t entries_ = 0;
    int64_t nextMark_ = kMarkEntries;
    int64_t publishedSum_ = 0;
    int64_t publishedEntries_ = 0;
    bool stopped_ = false;
    int fatal_ = 0;
    bool times_ = false;  // newest_ is kept
    NewestChange newest_;
};

// The caller's side of one walk: progress reports, and the helper thread once the walk turns out
// to be large.
class Driver {
public:
    Driver(const SizeWalkControl& control, SizeWalk& walk) : control_(control), walk_(walk) {}
    // Normally the helper is joined by runShared(); here only when the caller's walk ended
    // early (out of memory), so the helper is told to stop first.
    ~Driver()
    {
        if (helper_.joinable()) {
            {
                std::lock_guard lock(storage_->mu);
                storage_->abort = true;
                storage_->done = true;
            }
            storage_->cv.notify_all();
            finish();
        }
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Called by the caller's walk every kMarkEntries entries.
    void mark(int64_t sum, int64_t entries)
    {
        if (control_.progress) {
            report(sum, entries);
        }
        if (shared_ == nullptr && entries >= nextTry_) {
            nextTry_ = entries + std::max<int64_t>(threshold_, kMarkEntries);
            startHelper();
        }
    }

    int64_t firstMark()
    {
        threshold_ = sizewalk::parallelThreshold();
        nextTry_ = threshold_;
        return std::min(threshold_, kMarkEntries);
    }

    // After the caller's own folders are done: takes folders from the helper until both are
    // done, then waits for it. Returns the helper's sum and the first fatal errno.
    void runShared()
    {
        if (shared_ == nullptr) {
            return;
        }
        work(*shared_, walk_, true, this);
        finish();
    }

    bool aborted() const { return shared_ != nullptr && shared_->abort.load(); }
    int64_t helperSum() const { return shared_ ? shared_->helperSum : 0; }
    NewestChange helperNewest() const { return shared_ ? shared_->helperNewest : NewestChange{}; }
    int helperFatal() const { return shared_ ? shared_->fatal : 0; }

    void report(int64_t sum, int64_t entries)
    {
        if (shared_ != nullptr) {
            sum += shared_->helperBytes.load(std::memory_order_relaxed);
            entries += shared_->helperEntries.load(std::memory_order_relaxed);
        }
        control_.progress(sum, entries);
    }

    const SizeWalkControl& control() const { return control_; }

    // Both threads' loop: walk what is at hand, then take donations until none will come.
    static void work(Shared& s, SizeWalk& w, bool caller, Driver* driver);

private:
    void startHelper()
    {
        if (!takeHelperSlot()) {
            return;
        }
        storage_.emplace();
        try {
            helper_ = std::thread([this] { helperMain(); });
        } catch (const std::system_error&) {
            storage_.reset();
            gHelpers.fetch_sub(1);
            return;
        }
        shared_ = &*storage_;
        walk_.joinShared(shared_);
    }

    void helperMain()
    {
        Shared& s = *storage_;
        std::unique_ptr<SizeWalk> w;
        int fatal = 0;
        try {
            w = std::make_unique<SizeWalk>();
            w->prepare(control_.stop, &s, nullptr, control_.newest != nullptr);
            work(s, *w, false, nullptr);
            fatal = w->fatal();
        } catch (const std::bad_alloc&) {
            if (w) {
                w->abandon();
            }
            fatal = ENOMEM;
        }
        std::lock_guard lock(s.mu);
        if (fatal != 0) {
            s.abort = true;
            s.done = true;
            s.cv.notify_all();
        }
        s.helperSum = w ? w->sum() : 0;
        if (w) {
            s.helperNewest = w->newest();
        }
        if (s.fatal == 0) {
            s.fatal = fatal;
        }
    }

    void finish()
    {
        helper_.join();
        gHelpers.fetch_sub(1);
        for (Donation& d : storage_->queue) {  // left by a stop
            ::close(d.fd);
        }
        storage_->queue.clear();
    }

    const SizeWalkControl& control_;
    SizeWalk& walk_;
    std::optional<Shared> storage_;
    Shared* shared_ = nullptr;  // set once the helper runs
    std::thread helper_;
    int64_t threshold_ = sizewalk::kNever;
    int64_t nextTry_ = sizewalk::kNever;
};

void SizeWalk::mark()
{
    nextMark_ = entries_ + kMarkEntries;
    if (driver_ != nullptr) {
        driver_->mark(sum_, entries_);
    } else if (shared_ != nullptr) {
        shared_->helperBytes.fetch_add(sum_ - publishedSum_, std::memory_order_relaxed);
        shared_->helperEntries.fetch_add(entries_ - publishedEntries_, std::memory_order_relaxed);
        publishedSum_ = sum_;
        publishedEntries_ = entries_;
    }
}

void SizeWalk::donate()
{
    // Open frames lie at lowOpen_ and above, but for a pinned frame 0. The scan is bounded so
    // that a deep tree costs no scan of all its levels per donation.
    const size_t to = std::min(frames_.size(), lowOpen_ + 2 * maxOpen_ + 2);
    if (lowOpen_ > 0 && donateFrom(0)) {
        return;
    }
    for (size_t i = lowOpen_; i < to; ++i) {
        if (donateFrom(i)) {
            return;
        }
    }
}

bool SizeWalk::donateFrom(size_t i)
{
    Frame& f = frames_[i];
    if (f.cursor == f.end || f.fd < 0) {
        return false;
    }
    size_t n = 0;
    for (size_t r = f.cursor; r != f.end; r = nextRecord(r)) {
        ++n;
    }
    const bool top = i + 1 == frames_.size();
    const size_t give = top ? n / 2 : (n + 1) / 2;
    if (give == 0) {
        return true;  // one folder left at hand: keep it
    }
    size_t split = f.cursor;
    for (size_t k = 0; k < n - give; ++k) {
        split = nextRecord(split);
    }
    // A descriptor of its own: this thread may close f's before the other is done.
    const int fd = sysfs::openDirAt(f.fd, ".");
    if (fd < 0) {
        return true;
    }
    Donation d{fd, arena_.substr(split, f.end - split)};
    f.end = split;
    {
        std::lock_guard lock(shared_->mu);
        shared_->queue.push_back(std::move(d));
        shared_->queued.fetch_add(1, std::memory_order_relaxed);
    }
    shared_->cv.notify_one();
    nextDonation_ = entries_ + shared_->spacing.load(std::memory_order_relaxed);
    return true;
}

void Driver::work(Shared& s, SizeWalk& w, bool caller, Driver* driver)
{
    int64_t before = -1;  // entries when the donation at hand was taken
    for (;;) {
        w.walk();
        if (w.stopped() || w.fatal() != 0) {
            s.abort = true;
        }
        if (before >= 0) {
            const int64_t spacing = s.spacing.load(std::memory_order_relaxed);
            s.spacing.store(w.entries() - before >= kSmallDonation
                                ? 0
                                : std::min(kMaxSpacing, std::max(2 * spacing, kSmallDonation)),
                            std::memory_order_relaxed);
        }
        std::unique_lock lock(s.mu);
        if (w.fatal() != 0 && s.fatal == 0) {
            s.fatal = w.fatal();
        }
        ++s.idle;
        bool got = false;
        Donation d;
        for (;;) {
            if (s.abort.load() || s.done) {
                s.done = true;
                break;
            }
            if (!s.queue.empty()) {
                d = std::move(s.queue.back());
                s.queue.pop_back();
                s.queued.fetch_sub(1, std::memory_order_relaxed);
                --s.idle;
                got = true;
                break;
            }
            if (s.idle == s.workers) {
                s.done = true;  // nobody is walking, so nobody can donate
                break;
            }
            if (!caller && oversubscribed()) {
                --s.workers;  // another walk needs the core more
                --s.idle;
                if (s.idle == s.workers) {
                    s.done = true;
                    s.cv.notify_all();
                }
                return;
            }
            s.hungry.fetch_add(1, std::memory_order_relaxed);
            if (caller && driver->control().progress) {
                s.cv.wait_for(lock, std::chrono::milliseconds(100));
                s.hungry.fetch_sub(1, std::memory_order_relaxed);
                lock.unlock();
                driver->report(w.sum(), w.entries());
                lock.lock();
            } else {
                s.cv.wait(lock);
                s.hungry.fetch_sub(1, std::memory_order_relaxed);
            }
        }
        if (!got) {
            s.cv.notify_all();
            return;
        }
        lock.unlock();
        before = w.entries();
        w.startDonation(d);
    }
}

// The caller's walker, kept per thread: its buffers are reused by the next walk instead of being
// allocated (and given back) for every item of a scan.
struct WalkerCache {
    std::unique_ptr<SizeWalk> walk;
    bool busy = false;
};
thread_local WalkerCache tCache;

int64_t walkTree(int rootFd, const struct stat& st, const std::string& path,
                 const SizeWalkControl& control, int& fatal, bool& stopped, NewestChange& newest)
{
    std::unique_ptr<SizeWalk> own;
    SizeWalk* w = nullptr;
    const bool reuse = !tCache.busy;
    if (reuse) {
        if (!tCache.walk) {
            tCache.walk = std::make_unique<SizeWalk>();
        }
        tCache.busy = true;
        w = tCache.walk.get();
    } else {
        own = std::make_unique<SizeWalk>();  // a walk started from a progress report
        w = own.get();
    }
    gCallers.fetch_add(1, std::memory_order_relaxed);

    int64_t sum = 0;
    try {
        Driver driver(control, *w);
        w->prepare(control.stop, nullptr, &driver, control.newest != nullptr);
        w->setNextMark(driver.firstMark());
        w->startRoot(rootFd, st, path);
        w->walk();
        driver.runShared();
        sum = w->sum() + driver.helperSum();
        const NewestChange helper = driver.helperNewest();
        newest = {std::max(w->newest().time, helper.time), w->newest().whole && helper.whole};
        fatal = w->fatal() != 0 ? w->fatal() : driver.helperFatal();
        // A walk cut short by a stop is cancelled; one that ran to its end stands, even when a
        // stop came just after.
        const bool cut = w->stopped() || fatal != 0 || driver.aborted();
        stopped = cut && (fatal == 0 || control.stop.stop_requested());
    } catch (const std::bad_alloc&) {
        // No short sum for want of memory either; the helper is stopped and joined by now.
        w->abandon();
        fatal = ENOMEM;
        stopped = false;
    }

    gCallers.fetch_sub(1, std::memory_order_relaxed);
    w->trim();
    if (reuse) {
        tCache.busy = false;
    }
    return sum;
}

}  // namespace

std::expected<int64_t, Error> dirOrFileSize(const std::string& path, const SizeWalkControl& control)
{
    if (control.stop.stop_requested()) {
        return std::unexpected(errCancelled);
    }
    const auto followed = sysfs::stat(path);
    if (!followed) {
        return std::unexpected(followed.error());
    }
    // The root is looked at again without following links: a link to a folder counts as
    // itself, and is dated by its own times.
    const auto own = sysfs::lstat(path);
    const auto done = [&](int64_t bytes, NewestChange newest) {
        if (control.newest != nullptr) {
            *control.newest = newest;
        }
        return bytes;
    };
    const NewestChange ownTimes =
        own ? NewestChange{std::max(own->st_mtime, own->st_ctime), true} : NewestChange{0, false};
    if (!S_ISDIR(followed->st_mode)) {
        return done(static_cast<int64_t>(followed->st_size), ownTimes);
    }
    if (!own) {
        return done(0, ownTimes);
    }
    if (!S_ISDIR(own->st_mode)) {
        return done(static_cast<int64_t>(own->st_size), ownTimes);
    }
    const auto fd = sysfs::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!fd) {
        if (outOfResources(fd.error().code())) {
            return std::unexpected(fd.error());
        }
        return done(0, {ownTimes.time, false});  // examined, but unreadable: it adds nothing
    }
    struct stat st;
    if (sysfs::fstat(*fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        ::close(*fd);
        return done(0, {ownTimes.time, false});
    }
    int fatal = 0;
    bool stopped = false;
    NewestChange newest;
    const int64_t sum = walkTree(*fd, st, path, control, fatal, stopped, newest);
    if (stopped) {
        return std::unexpected(errCancelled);
    }
    if (fatal != 0) {
        return std::unexpected(Error::fromErrno(fatal, "measure", path));
    }
    return done(sum, newest);
}

}  // namespace velkin
