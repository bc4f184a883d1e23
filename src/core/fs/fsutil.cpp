#include "core/fs/fsutil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "core/fs/paths.h"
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
