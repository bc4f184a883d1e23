#include "bookmarks.h"

#include <fcntl.h>

#include <memory>
#include <mutex>
#include <shared_mutex>

#include "base64.h"
#include "bookmark_json.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"

namespace velkin::sandboxfs {

namespace {

struct BookmarkStore {
    std::once_flag bookmarksOnce;
    std::shared_mutex bookmarksMu;
    BookmarkMap bookmarks;
    // Set once by the load and never changed, so it is read without the lock. Empty when there
    // is no configuration folder: the store is then in memory only.
    std::string bookmarksPath;
};

std::unique_ptr<BookmarkStore>& storeSlot()
{
    static std::unique_ptr<BookmarkStore> slot = std::make_unique<BookmarkStore>();
    return slot;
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
    auto text = sysfs::readFile(s.bookmarksPath);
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

// Replaces the file whole, so a crash or a full disk leaves either the old file or the new
// one, never a torn one. A new file is 0600; an existing one keeps its mode.
void writeFileAtomic(const std::string& path, const std::string& text)
{
    auto old = sysfs::stat(path);
    std::string tmp = joinPath(parentDir(path), "." + baseName(path) + ".XXXXXX");
    auto fd = sysfs::makeTemp(tmp);
    if (!fd) {
        return;
    }
    Error err;
    if (old && S_ISREG(old->st_mode)) {
        err = sysfs::fchmod(*fd, tmp, old->st_mode & 07777);
    }
    if (!err) {
        err = sysfs::writeAll(*fd, tmp, text);
    }
    if (!err) {
        err = sysfs::fsync(*fd, tmp);
    }
    sysfs::close(*fd);
    if (!err) {
        err = sysfs::rename(tmp, path);
    }
    if (err) {
        (void)sysfs::unlink(tmp);
        return;
    }
    // Make the rename itself durable.
    if (auto dirFd = sysfs::open(parentDir(path), O_RDONLY | O_DIRECTORY)) {
        (void)sysfs::fsync(*dirFd, parentDir(path));
        sysfs::close(*dirFd);
    }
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
    std::string fileText;
    {
        std::unique_lock lock(s.bookmarksMu);
        s.bookmarks[dir] = std::move(value);
        if (!s.bookmarksPath.empty()) {
            fileText = encodeBookmarkFile(s.bookmarks);
        }
    }
    if (s.bookmarksPath.empty()) {
        return;
    }
    writeFileAtomic(s.bookmarksPath, fileText);
}

void resetBookmarksForTesting()
{
    storeSlot() = std::make_unique<BookmarkStore>();
}

}  // namespace velkin::sandboxfs
