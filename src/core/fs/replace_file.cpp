#include "core/fs/replace_file.h"

#include <fcntl.h>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"

namespace velkin {

std::expected<std::string, Error> writeTempBeside(const std::string& path, const std::string& text,
                                                  mode_t mode)
{
    std::string tmp = joinPath(parentDir(path), "." + baseName(path) + ".XXXXXX");
    auto fd = sysfs::makeTemp(tmp);
    if (!fd) {
        return std::unexpected(fd.error());
    }
    Error err = sysfs::fchmod(*fd, tmp, mode);
    if (!err) {
        err = sysfs::writeAll(*fd, tmp, text);
    }
    if (!err) {
        err = sysfs::fsync(*fd, tmp);
    }
    sysfs::close(*fd);
    if (err) {
        (void)sysfs::unlink(tmp);
        return std::unexpected(err);
    }
    return tmp;
}

void syncFolder(const std::string& dir)
{
    if (auto fd = sysfs::open(dir, O_RDONLY | O_DIRECTORY)) {
        (void)sysfs::fsync(*fd, dir);
        sysfs::close(*fd);
    }
}

Error replaceFileWhole(const std::string& path, const std::string& text, mode_t mode)
{
    auto tmp = writeTempBeside(path, text, mode);
    if (!tmp) {
        return tmp.error();
    }
    if (Error err = sysfs::rename(*tmp, path)) {
        (void)sysfs::unlink(*tmp);
        return err;
    }
    syncFolder(parentDir(path));
    return {};
}

}  // namespace velkin
