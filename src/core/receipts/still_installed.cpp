/*
 * Compares one entry on disk with its line in a bill of materials and returns the first difference
 * as a phrase, or an empty string when there is none. The entry is looked at with lstat, so a link
 * is judged as a link. The listed kind then picks the test: a link by where it leads, a folder by
 * kind alone, a file by size and then permission bits. File contents are not compared.
 */
#include "core/receipts/still_installed.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"

namespace velkin {
namespace {

// Where the link at `path` leads, read without following it; empty when it cannot be read.
std::string linkTarget(const std::string& path)
{
    // readlink cuts a long target without saying so; the spare byte lets a count above the limit
    // reveal that, so no shortened path is returned.
    std::string buf(kMaxBomPathBytes + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<size_t>(n) > kMaxBomPathBytes) {
        return {};
    }
    buf.resize(static_cast<size_t>(n));
    return buf;
}

}  // namespace

std::string changedSinceInstall(const Places& places, const std::string& path,
                                const BomPath& listed, const std::vector<std::string>& bundlePaths,
                                const std::vector<std::string_view>& payload)
{
    if (sysfs::hasNul(path)) {
        return "a path no file system holds";
    }
    const auto st = sysfs::lstat(path);
    if (!st) {
        return "gone since the package installed it";
    }
    const auto kind = listed.mode & S_IFMT;
    if (listed.type == BomType::Link || kind == S_IFLNK) {
        if (!S_ISLNK(st->st_mode)) {
            return "no longer the link the package installed";
        }
        const std::string target = linkTarget(path);
        if (target.empty() || sysfs::hasNul(target)) {
            return "a link that cannot be read";
        }
        // The same text as listed settles it; with no listed target, only the landing place can.
        if (!listed.link.empty() && target == listed.link) {
            return {};
        }
        // An absolute target is read on the system scanned and on this machine alike: both
        // are where the link leads for someone.
        std::vector<std::string> lands;
        if (target.starts_with('/')) {
            lands = {places.onRoot(target), cleanPath(target)};
        } else {
            lands = {cleanPath(joinPath(parentDir(path), target))};
        }
        // A link leading to itself would find its own path in the payload, hence the first test.
        // The binary search relies on the payload being sorted.
        const bool ours = std::any_of(lands.begin(), lands.end(), [&](const std::string& l) {
            return l != path &&
                   (std::binary_search(payload.begin(), payload.end(), std::string_view(l)) ||
                    std::any_of(bundlePaths.begin(), bundlePaths.end(),
                                [&](const auto& b) { return l == b || isUnder(l, b); }));
        });
        return ours ? std::string() : "a link that now leads to " + target;
    }
    if (listed.type == BomType::Folder) {
        return S_ISDIR(st->st_mode) ? std::string() : "no longer the folder the package installed";
    }
    if (listed.type != BomType::File || !S_ISREG(st->st_mode)) {
        return "no longer the file the package installed";
    }
    if (static_cast<uint64_t>(st->st_size) != listed.size) {
        return "replaced by a file of another size since the package installed it";
    }
    // A listed mode of 0 skips this test. The mask drops the kind bits: 0100755 against 0100644
    // compares 0755 with 0644.
    if (listed.mode != 0 && (st->st_mode & 07777) != (listed.mode & 07777)) {
        return "its permissions changed since the package installed it";
    }
    return {};
}

}  // namespace velkin
