#include "core/fs/fsutil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "core/fs/sysfs.h"

namespace velkin {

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

bool volumeIgnoresCase(const std::string& path)
{
#ifdef _PC_CASE_SENSITIVE
    return !sysfs::hasNul(path) && ::pathconf(path.c_str(), _PC_CASE_SENSITIVE) == 0;
#else
    (void)path;
    return false;
#endif
}

}  // namespace velkin
