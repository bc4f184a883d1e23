#include "appmeta.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "paths.h"
#include "plist.h"

namespace velkin {
namespace {

// Reads a whole file, refusing anything larger than a property list can sensibly be.
std::expected<std::vector<std::byte>, Error> readSmallFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(Error::fromErrno(errno, "open", path));
    }
    std::vector<std::byte> data;
    std::byte buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int err = errno;
            ::close(fd);
            return std::unexpected(Error::fromErrno(err, "read", path));
        }
        if (n == 0) {
            break;
        }
        if (data.size() + static_cast<size_t>(n) > kMaxPlistBytes) {
            ::close(fd);
            return std::unexpected(Error::make("read " + path + ": file too large"));
        }
        data.insert(data.end(), buf, buf + n);
    }
    ::close(fd);
    return data;
}

std::string stringMember(const PlistDict& dict, const char* key)
{
    const auto it = dict.strings.find(key);
    return it == dict.strings.end() ? std::string() : it->second;
}

}  // namespace

std::expected<AppMeta, Error> readAppMeta(std::string_view appPath)
{
    const std::string infoPlist = joinPath(appPath, "Contents", "Info.plist");
    auto data = readSmallFile(infoPlist);
    if (!data) {
        return std::unexpected(data.error());
    }
    auto dict = decodePlist(*data);
    if (!dict) {
        return std::unexpected(dict.error());
    }

    AppMeta meta;
    meta.BundleID = stringMember(*dict, "CFBundleIdentifier");
    meta.Name = stringMember(*dict, "CFBundleDisplayName");
    if (meta.Name.empty()) {
        meta.Name = stringMember(*dict, "CFBundleName");
    }
    if (meta.Name.empty()) {
        const std::string base = baseName(appPath);
        meta.Name = base.substr(0, base.size() - extension(base).size());
    }
    return meta;
}

}  // namespace velkin
