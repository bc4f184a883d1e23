#include "probe.h"

#include <fcntl.h>

#include <cerrno>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"

namespace velkin::sandboxfs {

Error canWriteToDir(const std::string& dir)
{
    if (dir.empty()) {
        return Error::make("empty dir");
    }
    if (Error err = sysfs::mkdirAll(dir, 0755)) {
        return err;
    }
    const std::string probe = joinPath(dir, kProbeFileName);
    // Never through a link: one planted under the probe's name would have us truncate whatever
    // it points at. The name is ours, so such a link is removed and the probe made again.
    constexpr int kFlags = O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW;
    auto fd = sysfs::open(probe, kFlags, 0666);
    if (!fd && fd.error().code() == ELOOP && !sysfs::unlink(probe)) {
        fd = sysfs::open(probe, kFlags, 0666);
    }
    if (!fd) {
        return fd.error();
    }
    sysfs::close(*fd);
    (void)sysfs::unlink(probe);
    return {};
}

}  // namespace velkin::sandboxfs
