#include "core/fs/xattr.h"

#include <fcntl.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>

namespace velkin::sysfs {

namespace {

// The entry inside the open folder, named through the folder's descriptor on Linux, so that the
// path to it is not looked up again; the l-calls leave a last element that is a link alone.
std::string entryPath(const At& at)
{
#if defined(__linux__)
    if (at.dir == AT_FDCWD) {
        return at.name;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "/proc/self/fd/%d/", at.dir);
    return buf + at.name;
#else
    return at.path;
#endif
}

Error failure(int code, const char* op, const At& at)
{
    // Linux says ENODATA, macOS ENOATTR, for an attribute that is not there.
#if defined(ENODATA)
    if (code == ENODATA) {
        code = ENOENT;
    }
#endif
#if defined(ENOATTR) && (!defined(ENODATA) || ENOATTR != ENODATA)
    if (code == ENOATTR) {
        code = ENOENT;
    }
#endif
    return Error::fromErrno(code, op, at.path);
}

bool bad(const At& at)
{
    // Relative to an open folder, one element only.
    return hasNul(at.name) || hasNul(at.path) ||
           (at.dir != AT_FDCWD && at.name.find('/') != std::string::npos);
}

}  // namespace

Error setXattrAt(const At& at, const std::string& name, const std::string& value)
{
    if (bad(at)) {
        return nulError("setxattr", at.path);
    }
#if defined(__APPLE__)
    const int r = ::setxattr(at.path.c_str(), name.c_str(), value.data(), value.size(), 0,
                             XATTR_NOFOLLOW);
#else
    const int r = ::lsetxattr(entryPath(at).c_str(), name.c_str(), value.data(), value.size(), 0);
#endif
    return r != 0 ? failure(errno, "setxattr", at) : Error{};
}

std::expected<std::string, Error> getXattrAt(const At& at, const std::string& name,
                                             size_t maxBytes)
{
    if (bad(at)) {
        return std::unexpected(nulError("getxattr", at.path));
    }
    std::string out(maxBytes + 1, '\0');
#if defined(__APPLE__)
    const ssize_t n =
        ::getxattr(at.path.c_str(), name.c_str(), out.data(), out.size(), 0, XATTR_NOFOLLOW);
#else
    const ssize_t n = ::lgetxattr(entryPath(at).c_str(), name.c_str(), out.data(), out.size());
#endif
    if (n < 0) {
        return std::unexpected(failure(errno == ERANGE ? EFBIG : errno, "getxattr", at));
    }
    if (static_cast<size_t>(n) > maxBytes) {
        return std::unexpected(failure(EFBIG, "getxattr", at));
    }
    out.resize(static_cast<size_t>(n));
    return out;
}

Error removeXattrAt(const At& at, const std::string& name)
{
    if (bad(at)) {
        return nulError("removexattr", at.path);
    }
#if defined(__APPLE__)
    const int r = ::removexattr(at.path.c_str(), name.c_str(), XATTR_NOFOLLOW);
#else
    const int r = ::lremovexattr(entryPath(at).c_str(), name.c_str());
#endif
    return r != 0 ? failure(errno, "removexattr", at) : Error{};
}

}  // namespace velkin::sysfs
