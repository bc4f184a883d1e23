#include "core/fs/fsutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include <cstdlib>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"

namespace velkin {
namespace {

#if defined(__linux__)
// FS_CASEFOLD_FL, which older kernel headers lack.
constexpr int kCaseFoldFlag = 0x40000000;
#endif

}  // namespace

bool pathExists(const std::string& path)
{
    struct stat st;
    return !sysfs::hasNul(path) && ::stat(path.c_str(), &st) == 0;
}

std::string resolvedPath(const std::string& path)
{
    if (path.empty() || sysfs::hasNul(path)) {
        return {};
    }
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) {
        return {};
    }
    std::string out(real);
    ::free(real);
    return out;
}

std::string resolvedLeading(const std::string& path)
{
    std::string head = path;
    std::string rest;
    while (!head.empty() && head != "/") {
        if (std::string real = resolvedPath(head); !real.empty()) {
            return rest.empty() ? real : joinPath(real, rest);
        }
        const std::string name = baseName(head);
        rest = rest.empty() ? name : joinPath(name, rest);
        head = parentDir(head);
    }
    return path;
}

bool folderFoldsCase(const std::string& path)
{
#if defined(__linux__)
    if (sysfs::hasNul(path)) {
        return false;
    }
    // A folder only: O_DIRECTORY refuses a FIFO or device before anything could block on it.
    auto fd = sysfs::open(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (!fd) {
        return false;
    }
    int flags = 0;
    const bool folds = ::ioctl(*fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & kCaseFoldFlag) != 0;
    sysfs::close(*fd);
    return folds;
#else
    (void)path;
    return false;
#endif
}

bool volumeIgnoresCase(const std::string& path)
{
#ifdef _PC_CASE_SENSITIVE
    return !sysfs::hasNul(path) && ::pathconf(path.c_str(), _PC_CASE_SENSITIVE) == 0;
#else
    return folderFoldsCase(path);
#endif
}

}  // namespace velkin
