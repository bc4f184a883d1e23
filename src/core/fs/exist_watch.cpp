#include "core/fs/exist_watch.h"

#include <utility>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"

namespace velkin {
namespace {

#if defined(__APPLE__)
const timespec& mtimeOf(const struct stat& st)
{
    return st.st_mtimespec;
}
const timespec& ctimeOf(const struct stat& st)
{
    return st.st_ctimespec;
}
#else
const timespec& mtimeOf(const struct stat& st)
{
    return st.st_mtim;
}
const timespec& ctimeOf(const struct stat& st)
{
    return st.st_ctim;
}
#endif

bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool sameFolder(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode &&
           a.st_uid == b.st_uid && a.st_gid == b.st_gid && sameTime(mtimeOf(a), mtimeOf(b)) &&
           sameTime(ctimeOf(a), ctimeOf(b));
}

std::chrono::system_clock::time_point toTimePoint(const timespec& t)
{
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
}

// Whether a change after `now` would be sure to give the folder other times than it has: its
// last change lies well behind `now` (and not ahead of it, as a skewed clock could make it).
bool settledAt(const struct stat& st, std::chrono::system_clock::time_point now)
{
    const auto limit = now - ExistenceWatch::kSettle;
    return toTimePoint(mtimeOf(st)) <= limit && toTimePoint(ctimeOf(st)) <= limit;
}

}  // namespace

ExistenceWatch::ExistenceWatch(Clock clock) : clock_(std::move(clock))
{
    if (!clock_) {
        clock_ = [] { return std::chrono::system_clock::now(); };
    }
}

void ExistenceWatch::add(Id id, std::string path)
{
    std::string dir = parentDir(path);
    uint32_t index = 0;
    if (auto it = folderIndex_.find(dir); it != folderIndex_.end()) {
        index = it->second;
    } else {
        if (!freeFolders_.empty()) {
            index = freeFolders_.back();
            freeFolders_.pop_back();
            folders_[index] = Folder{};
        } else {
            index = static_cast<uint32_t>(folders_.size());
            folders_.emplace_back();
        }
        folders_[index].path = dir;
        folderIndex_.emplace(std::move(dir), index);
    }
    ++folders_[index].entries;
    entries_.insert_or_assign(id, Entry{std::move(path), index, false, 0});
}

void ExistenceWatch::remove(Id id)
{
    const auto it = entries_.find(id);
    if (it == entries_.end()) {
        return;
    }
    const uint32_t index = it->second.folder;
    entries_.erase(it);
    Folder& folder = folders_[index];
    if (--folder.entries == 0) {
        folderIndex_.erase(folder.path);
        folder = Folder{};
        freeFolders_.push_back(index);
    }
}

void ExistenceWatch::clear()
{
    entries_.clear();
    folders_.clear();
    folderIndex_.clear();
    freeFolders_.clear();
}

void ExistenceWatch::lookAtFolder(Folder& folder)
{
    // The time is read before the query: a change after that moment is one the stamp cannot
    // have seen, and it must then show in the folder's times.
    const auto now = clock_();
    const auto st = sysfs::stat(folder.path);
    if (!st) {
        // Its entries answer for themselves, one by one, until it can be examined again.
        folder.stamped = false;
        folder.trusted = false;
        folder.epoch = nextEpoch_++;
        return;
    }
    if (folder.stamped && folder.settled && sameFolder(*st, folder.stamp)) {
        folder.trusted = true;
        return;
    }
    // New, changed, or too recent to tell: its entries are looked at again under a new stamp.
    folder.trusted = false;
    folder.stamped = true;
    folder.stamp = *st;
    folder.settled = settledAt(*st, now);
    folder.epoch = nextEpoch_++;
}

bool ExistenceWatch::lookAtEntry(Entry& entry, const Folder& folder)
{
    if (folder.trusted && !entry.link && entry.verifiedEpoch == folder.epoch) {
        return true;
    }
    // Where the entry is no link, its status with and without following links is the same
    // question; only a link needs the second query.
    const auto lst = sysfs::lstat(entry.path);
    bool alive = false;
    if (lst) {
        entry.link = S_ISLNK(lst->st_mode);
        alive = !entry.link || sysfs::stat(entry.path).has_value();
    }
    entry.verifiedEpoch = alive && folder.stamped ? folder.epoch : 0;
    return alive;
}

std::vector<ExistenceWatch::Id> ExistenceWatch::pass(std::stop_token stop)
{
    std::vector<Id> gone;
    for (Folder& folder : folders_) {
        if (folder.entries > 0) {
            lookAtFolder(folder);
        }
    }
    for (auto& [id, entry] : entries_) {
        if (stop.stop_requested()) {
            break;
        }
        if (!lookAtEntry(entry, folders_[entry.folder])) {
            gone.push_back(id);
        }
    }
    return gone;
}

}  // namespace velkin
