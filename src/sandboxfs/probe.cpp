#include "probe.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"

namespace velkin::sandboxfs {

namespace {

// Names tried after the usual one is taken; the process id keeps two programs apart.
constexpr int kSpareNames = 16;
std::atomic<unsigned> spareNameCounter{0};

std::string spareName()
{
    return std::string(kProbeFileName) + "." + std::to_string(::getpid()) + "." +
           std::to_string(spareNameCounter++);
}

}  // namespace

Error canWriteToDir(const std::string& dir)
{
    if (dir.empty()) {
        return Error::make("empty dir");
    }
    if (Error err = sysfs::mkdirAll(dir, 0755)) {
        return err;
    }
    auto dirFd = sysfs::openDirBase(dir);
    if (!dirFd) {
        return dirFd.error();
    }
    // Only ever a file of our own making: whatever already has the name (the user's file, one
    // moved into the Trash, a link) is left exactly as it is, and another name is tried.
    std::string name = kProbeFileName;
    auto fd = sysfs::createExclusiveAt(*dirFd, dir, name, 0666);
    for (int i = 0; i < kSpareNames && !fd && fd.error().code() == EEXIST; ++i) {
        name = spareName();
        fd = sysfs::createExclusiveAt(*dirFd, dir, name, 0666);
    }
    if (!fd) {
        sysfs::close(*dirFd);
        return fd.error();
    }
    auto mine = sysfs::fstat(*fd, joinPath(dir, name));
    sysfs::close(*fd);
    // Removed only while the name is still our file; what cannot be vouched for stays.
    if (mine) {
        (void)sysfs::unlinkIfSame(*dirFd, dir, name, *mine);
    }
    sysfs::close(*dirFd);
    return {};
}

}  // namespace velkin::sandboxfs
