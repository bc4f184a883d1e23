#include "probe.h"

#include <fcntl.h>

#include "core/paths.h"
#include "core/sysfs.h"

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
    auto fd = sysfs::open(probe, O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (!fd) {
        return fd.error();
    }
    sysfs::close(*fd);
    (void)sysfs::unlink(probe);
    return {};
}

}  // namespace velkin::sandboxfs
