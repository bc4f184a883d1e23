#include "core/fs/leading_resolver.h"

#include <sys/stat.h>

#include "core/fs/fsutil.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"

namespace velkin {

std::string LeadingResolver::resolve(const std::string& path)
{
    if (!path.starts_with('/') || sysfs::hasNul(path) || cleanPath(path) != path) {
        return resolvedLeading(path);
    }
    if (path == "/") {
        return path;
    }
    // From the root down: a part that resolves leads where its folder leads, plus its name, or
    // where its link leads; once a part does not resolve, no longer one does, and the rest is
    // kept as written.
    Known up{"/", true};
    size_t end = 0;
    while (end != std::string::npos) {
        end = path.find('/', end + 1);
        const std::string written = path.substr(0, end);
        if (const auto it = known_.find(written); it != known_.end()) {
            up = it->second;
            continue;
        }
        const std::string name = baseName(written);
        Known here{joinPath(up.real, name), false};
        if (up.exists) {
            struct stat st;
            if (::lstat(here.real.c_str(), &st) == 0) {
                if (!S_ISLNK(st.st_mode)) {
                    here.exists = true;
                } else if (std::string target = resolvedPath(here.real); !target.empty()) {
                    here = Known{std::move(target), true};
                }
            }
        }
        up = known_.emplace(written, std::move(here)).first->second;
    }
    return up.real;
}

}  // namespace velkin
