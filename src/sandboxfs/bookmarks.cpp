#include "bookmarks.h"

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "base64.h"
#include "bookmark_json.h"
#include "core/fs/glob.h"
#include "core/fs/paths.h"
#include "core/fs/replace_file.h"
#include "core/fs/sysfs.h"

namespace velkin::sandboxfs {

namespace {

struct BookmarkStore {
    std::once_flag bookmarksOnce;
    std::shared_mutex bookmarksMu;
    BookmarkMap bookmarks;
    // The grants saved by this process: they win over what another process wrote for the same
    // folder when a save merges the file.
    BookmarkMap savedThisRun;
    // Set once by the load and never changed, so it is read without the lock. Empty when there
    // is no configuration folder: the store is then in memory only.
    std::string bookmarksPath;
};

std::unique_ptr<BookmarkStore>& storeSlot()
{
    static std::unique_ptr<BookmarkStore> slot = std::make_unique<BookmarkStore>();
    return slot;
}

std::expected<std::string, Error> readBookmarkFile(const std::string& path)
{
    return sysfs::readFile(path, kBookmarkFileMaxBytes);
}

void initBookmarks(BookmarkStore& s)
{
    auto config = userConfigDir();
    if (!config) {
        return;
    }
    const std::string dir = joinPath(*config, "sandboxfs");
    (void)sysfs::mkdirAll(dir, 0755);
    s.bookmarksPath = joinPath(dir, "bookmarks.json");
    auto text = readBookmarkFile(s.bookmarksPath);
    if (!text) {
        return;
    }
    if (auto decoded = decodeBookmarkFile(*text)) {
        s.bookmarks = std::move(*decoded);
    }
}

BookmarkStore& ensureBookmarksLoaded()
{
    BookmarkStore& s = *storeSlot();
    std::call_once(s.bookmarksOnce, [&s] { initBookmarks(s); });
    return s;
}

std::string tempPrefix(const std::string& path)
{
    return "." + baseName(path) + ".";
}

// Replaces the file whole, so a crash or a full disk leaves either the old file or the new
// one, never a torn one. The file holds access grants, so it is never looser than 0600, whatever
// the file it replaces (or a link's target) allowed.
void writeFileAtomic(const std::string& path, const std::string& text)
{
    auto old = sysfs::stat(path);
    const mode_t mode = old && S_ISREG(old->st_mode) ? (old->st_mode & 0600) : 0600;
    (void)replaceFileWhole(path, text, mode);
}

// Temporary files of saves that were killed before their rename. Only called under the save
// lock, when no other save can be writing one.
void removeStaleTempFiles(const std::string& path)
{
    const std::string alnum = "[A-Za-z0-9]";
    std::string pattern = tempPrefix(path);
    for (int i = 0; i < 6; ++i) {
        pattern += alnum;
    }
    for (const std::string& stale : listMatching(parentDir(path), pattern)) {
        auto st = sysfs::lstat(stale);
        if (st && S_ISREG(st->st_mode) && st->st_uid == ::geteuid()) {
            (void)sysfs::unlink(stale);
        }
    }
}

// The file lock that serialises saves across processes (and threads), held from reading the
// file to renaming the new one into place. A lock that cannot be had (a read-only folder, a file
// system without locks) does not stop the save; it only leaves stale temporary files alone.
class SaveLock {
public:
    explicit SaveLock(const std::string& path) : path_(path + ".lock")
    {
        auto fd = sysfs::open(path_, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
        if (fd && sysfs::lockExclusive(*fd, path_)) {
            sysfs::close(*fd);
            return;
        }
        fd_ = fd.value_or(-1);
    }
    ~SaveLock()
    {
        if (fd_ >= 0) {
            sysfs::close(fd_);
        }
    }
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;

    bool held() const { return fd_ >= 0; }

private:
    std::string path_;
    int fd_ = -1;
};

// Reads the file again under the lock and writes it back with this run's grants merged in, so
// that grants saved meanwhile by other processes are kept; this run's grant wins for its folder.
// A file that cannot be read (too large, not a regular file, unreadable) is never replaced: it
// may hold grants we cannot see. Damaged JSON is replaced by the store in memory.
void persist(BookmarkStore& s)
{
    SaveLock lock(s.bookmarksPath);
    auto onDisk = readBookmarkFile(s.bookmarksPath);
    if (!onDisk && !onDisk.error().isNotFound()) {
        return;
    }
    std::optional<BookmarkMap> decoded;
    if (onDisk) {
        decoded = decodeBookmarkFile(*onDisk);
    }
    // Two paths can be written alike (bytes that are not UTF-8 are written as U+FFFD); only one
    // of them may go into the file, where a name given twice makes the whole file unreadable.
    // This run's grant wins.
    BookmarkMap merged;
    std::map<std::string, std::string> pathByName;
    const auto put = [&](const std::string& dir, const std::string& value) {
        auto [it, fresh] = pathByName.try_emplace(memberName(dir), dir);
        if (!fresh && it->second != dir) {
            merged.erase(it->second);
            it->second = dir;
        }
        merged[dir] = value;
    };
    {
        std::unique_lock guard(s.bookmarksMu);
        for (const auto& [dir, value] : decoded ? *decoded : s.bookmarks) {
            put(dir, value);
        }
        for (const auto& [dir, value] : s.savedThisRun) {
            put(dir, value);
        }
        // What other processes saved serves this run too.
        if (decoded) {
            s.bookmarks = merged;
            s.bookmarks.insert(s.savedThisRun.begin(), s.savedThisRun.end());
        }
    }
    if (lock.held()) {
        removeStaleTempFiles(s.bookmarksPath);
    }
    writeFileAtomic(s.bookmarksPath, encodeBookmarkFile(merged));
}

}  // namespace

std::vector<unsigned char> getBookmark(const std::string& dir)
{
    BookmarkStore& s = ensureBookmarksLoaded();
    std::string text;
    {
        std::shared_lock lock(s.bookmarksMu);
        if (auto it = s.bookmarks.find(dir); it != s.bookmarks.end()) {
            text = it->second;
        }
    }
    if (text.empty()) {
        return {};
    }
    return base64Decode(text).value_or(std::vector<unsigned char>{});
}

void saveBookmark(const std::string& dir, const std::vector<unsigned char>& data)
{
    BookmarkStore& s = ensureBookmarksLoaded();
    std::string value = base64Encode(data);
    {
        std::unique_lock lock(s.bookmarksMu);
        s.bookmarks[dir] = value;
        s.savedThisRun[dir] = std::move(value);
    }
    if (s.bookmarksPath.empty()) {
        return;
    }
    persist(s);
}

void resetBookmarksForTesting()
{
    storeSlot() = std::make_unique<BookmarkStore>();
}

}  // namespace velkin::sandboxfs
