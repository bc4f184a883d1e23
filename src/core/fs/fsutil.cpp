#include "core/fs/fsutil.h"

#include <sys/stat.h>

#include "core/fs/sysfs.h"

namespace velkin {

bool pathExists(const std::string& path)
{
    struct stat st;
    return !sysfs::hasNul(path) && ::stat(path.c_str(), &st) == 0;
}

bool fileExists(const std::string& path)
{
    return pathExists(path);
}

}  // namespace velkin
