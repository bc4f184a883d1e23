#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>

#include "core/fs/glob.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/system/background_items.h"

namespace velkin {

std::expected<std::optional<std::string>, Error> newestBackgroundStore(const std::string& dir)
{
    // Looked at first so that a refusal is said, not taken for an empty folder.
    const int fd = sysfs::openDirAt(AT_FDCWD, dir.c_str());
    if (fd < 0) {
        const int code = errno;
        if (code == ENOENT) {
            return std::nullopt;
        }
        return std::unexpected(Error::fromErrno(code, "open", dir));
    }
    sysfs::close(fd);
    std::optional<std::string> best;
    uint64_t bestVersion = 0;
    for (const DirEntry& e : listEntries(dir, 4096)) {
        std::string_view n = e.name;
        if (!e.isFile || !n.starts_with("BackgroundItems-v") || !n.ends_with(".btm")) {
            continue;
        }
        n.remove_prefix(17);
        n.remove_suffix(4);
        uint64_t v = 0;
        const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
        if (n.empty() || ec != std::errc{} || end != n.data() + n.size()) {
            continue;
        }
        if (!best || v > bestVersion) {
            best = joinPath(dir, e.name);
            bestVersion = v;
        }
    }
    return best;
}

std::expected<std::optional<std::string>, Error> backgroundStore(const std::string& systemDir,
                                                                 const std::string& home)
{
    auto newest = newestBackgroundStore(systemDir);
    if (!newest || *newest) {
        return newest;
    }
    const int fd = sysfs::openDirAt(AT_FDCWD, systemDir.c_str());
    if (fd >= 0) {
        sysfs::close(fd);
        return std::nullopt;  // a system store's folder, empty: the user's store is history
    }
    if (home.empty()) {
        return std::nullopt;
    }
    const std::string user = joinPath(home, kUserBackgroundStore);
    auto st = sysfs::lstat(user);
    if (!st) {
        if (st.error().isNotFound() || st.error().code() == ENOTDIR) {
            return std::nullopt;
        }
        return std::unexpected(st.error());
    }
    if (!S_ISREG(st->st_mode)) {
        return std::nullopt;
    }
    return user;
}

std::expected<std::vector<BackgroundItem>, Error> readBackgroundItems(const std::string& path)
{
    auto data = sysfs::readFile(path, kMaxBackgroundStoreBytes);
    if (!data) {
        return std::unexpected(data.error());
    }
    auto items = parseBackgroundItems(std::as_bytes(std::span(data->data(), data->size())));
    if (!items) {
        return std::unexpected(items.error().wrap(path));
    }
    return items;
}

}  // namespace velkin
