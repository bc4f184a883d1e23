#include "core/fs/sysfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/fs/paths.h"

namespace velkin::sysfs {

namespace testing {
namespace {

struct Fault {
    Call call;
    int err;
    int times;
    std::string prefix;
};

struct Seam {
    std::mutex mu;
    std::vector<Fault> faults;
    std::vector<std::pair<Call, std::string>> calls;
};

// Only tests ever arm the seam; production calls check one atomic and go on.
std::atomic<bool> armed{false};

Seam& seam()
{
    static Seam s;
    return s;
}

}  // namespace

void injectFault(Call call, int err, int times, std::string pathPrefix)
{
    Seam& s = seam();
    std::lock_guard lock(s.mu);
    s.faults.push_back(Fault{call, err, times, std::move(pathPrefix)});
    armed = true;
}

void reset()
{
    Seam& s = seam();
    std::lock_guard lock(s.mu);
    s.faults.clear();
    s.calls.clear();
    armed = true;  // keep counting
}

int callCount(Call call, std::string_view pathPrefix)
{
    Seam& s = seam();
    std::lock_guard lock(s.mu);
    int n = 0;
    for (const auto& [c, path] : s.calls) {
        n += c == call && path.starts_with(pathPrefix);
    }
    return n;
}

}  // namespace testing

namespace {

using testing::Call;

// The errno a test wants this call to fail with, or 0.
int injected(Call call, std::string_view path)
{
    if (!testing::armed.load(std::memory_order_relaxed)) {
        return 0;
    }
    testing::Seam& s = testing::seam();
    std::lock_guard lock(s.mu);
    s.calls.emplace_back(call, path);
    for (auto it = s.faults.begin(); it != s.faults.end(); ++it) {
        if (it->call != call || !path.starts_with(it->prefix)) {
            continue;
        }
        const int err = it->err;
        if (it->times != testing::kAlways && --it->times == 0) {
            s.faults.erase(it);
        }
        return err;
    }
    return 0;
}

}  // namespace

bool hasNul(std::string_view path)
{
    return path.find('\0') != std::string_view::npos;
}

Error nulError(std::string_view op, std::string_view path)
{
    std::string shown(path);
    std::replace(shown.begin(), shown.end(), '\0', '?');
    return Error::make(std::string(op) + " " + shown + ": path contains a NUL byte", EINVAL);
}

std::expected<struct stat, Error> lstat(const std::string& path)
{
    struct stat st {};
    if (hasNul(path)) {
        return std::unexpected(nulError("lstat", path));
    }
    if (int e = injected(Call::Lstat, path)) {
        return std::unexpected(Error::fromErrno(e, "lstat", path));
    }
    if (::lstat(path.c_str(), &st) != 0) {
        return std::unexpected(Error::fromErrno(errno, "lstat", path));
    }
    return st;
}

std::expected<struct stat, Error> stat(const std::string& path)
{
    struct stat st {};
    if (hasNul(path)) {
        return std::unexpected(nulError("stat", path));
    }
    if (int e = injected(Call::Stat, path)) {
        return std::unexpected(Error::fromErrno(e, "stat", path));
    }
    if (::stat(path.c_str(), &st) != 0) {
        return std::unexpected(Error::fromErrno(errno, "stat", path));
    }
    return st;
}

Error mkdirAll(const std::string& path, mode_t mode)
{
    if (hasNul(path)) {
        return nulError("mkdir", path);
    }
    if (auto st = sysfs::stat(path)) {
        if (S_ISDIR(st->st_mode)) {
            return {};
        }
        return Error::fromErrno(ENOTDIR, "mkdir", path);
    }
    const std::string parent = parentDir(path);
    if (parent != path && parent != "." && parent != "/") {
        if (Error err = mkdirAll(parent, mode)) {
            return err;
        }
    }
    int e = injected(Call::Mkdir, path);
    if (e == 0 && ::mkdir(path.c_str(), mode) != 0) {
        e = errno;
    }
    if (e != 0) {
        // Someone else may have made it meanwhile; that is as good.
        if (auto st = sysfs::lstat(path); st && S_ISDIR(st->st_mode)) {
            return {};
        }
        return Error::fromErrno(e, "mkdir", path);
    }
    return {};
}

Error rename(const std::string& from, const std::string& to)
{
    if (hasNul(from) || hasNul(to)) {
        return nulError("rename", hasNul(from) ? from : to);
    }
    int e = injected(Call::Rename, from);
    if (e == 0 && ::rename(from.c_str(), to.c_str()) != 0) {
        e = errno;
    }
    return e != 0 ? Error::fromErrno(e, "rename", from, to) : Error{};
}

Error renameNoReplace(const std::string& from, const std::string& to)
{
    if (hasNul(from) || hasNul(to)) {
        return nulError("rename", hasNul(from) ? from : to);
    }
    int e = injected(Call::RenameNoReplace, from);
#if defined(__APPLE__)
    if (e == 0 && ::renamex_np(from.c_str(), to.c_str(), RENAME_EXCL) != 0) {
        e = errno;
    }
#else
    if (e == 0 &&
        ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        e = errno;
    }
#endif
    return e != 0 ? Error::fromErrno(e, "rename", from, to) : Error{};
}

std::expected<int, Error> open(const std::string& path, int flags, mode_t mode)
{
    if (hasNul(path)) {
        return std::unexpected(nulError("open", path));
    }
    if (int e = injected(Call::Open, path)) {
        return std::unexpected(Error::fromErrno(e, "open", path));
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return std::unexpected(Error::fromErrno(errno, "open", path));
    }
    return fd;
}

int openDirAt(int dirFd, const char* name)
{
    if (int e = injected(Call::OpenDirAt, name)) {
        errno = e;
        return -1;
    }
    int fd;
    do {
        fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int statAt(int dirFd, const char* name, struct stat* st)
{
    if (int e = injected(Call::StatAt, name)) {
        errno = e;
        return -1;
    }
    int rc;
    do {
        rc = ::fstatat(dirFd, name, st, AT_SYMLINK_NOFOLLOW);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

int fstat(int fd, struct stat* st)
{
    int rc;
    do {
        rc = ::fstat(fd, st);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

#if defined(__linux__)
ssize_t readDirEntries(int fd, char* buf, size_t size)
{
    ssize_t n;
    do {
        n = ::getdents64(fd, buf, size);
    } while (n < 0 && errno == EINTR);
    return n;
}
#endif

std::expected<int, Error> makeTemp(std::string& pathTemplate)
{
    if (hasNul(pathTemplate)) {
        return std::unexpected(nulError("open", pathTemplate));
    }
    if (int e = injected(Call::Open, pathTemplate)) {
        return std::unexpected(Error::fromErrno(e, "open", pathTemplate));
    }
    const int fd = ::mkostemp(pathTemplate.data(), O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(Error::fromErrno(errno, "open", pathTemplate));
    }
    return fd;
}

Error writeAll(int fd, const std::string& path, const std::string& data)
{
    if (int e = injected(Call::Write, path)) {
        return Error::fromErrno(e, "write", path);
    }
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Error::fromErrno(errno, "write", path);
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

Error fsync(int fd, const std::string& path)
{
    int e = injected(Call::Fsync, path);
    if (e == 0 && ::fsync(fd) != 0) {
        e = errno;
    }
    return e != 0 ? Error::fromErrno(e, "sync", path) : Error{};
}

Error fchmod(int fd, const std::string& path, mode_t mode)
{
    if (::fchmod(fd, mode) != 0) {
        return Error::fromErrno(errno, "chmod", path);
    }
    return {};
}

void close(int fd)
{
    ::close(fd);
}

Error unlink(const std::string& path)
{
    if (hasNul(path)) {
        return nulError("remove", path);
    }
    if (::unlink(path.c_str()) != 0) {
        return Error::fromErrno(errno, "remove", path);
    }
    return {};
}

std::expected<std::string, Error> readFile(const std::string& path, size_t maxBytes)
{
    // Non-blocking, so that a FIFO or a device under a trusted-looking name cannot stall us, and
    // never our controlling terminal; only a regular file is read at all.
    auto fd = sysfs::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd) {
        return std::unexpected(fd.error());
    }
    const auto fail = [&](Error err) {
        sysfs::close(*fd);
        return std::unexpected(std::move(err));
    };
    struct stat st {};
    if (::fstat(*fd, &st) != 0) {
        return fail(Error::fromErrno(errno, "stat", path));
    }
    if (!S_ISREG(st.st_mode)) {
        return fail(Error::make("read " + path + ": not a regular file", EINVAL));
    }
    const auto tooLarge = [&] { return Error::make("read " + path + ": file too large", EFBIG); };
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        return fail(tooLarge());
    }
    std::string out;
    out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(*fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(Error::fromErrno(errno, "read", path));
        }
        if (n == 0) {
            break;
        }
        // The file may grow while we read it.
        if (static_cast<size_t>(n) > maxBytes - out.size()) {
            return fail(tooLarge());
        }
        out.append(buf, static_cast<size_t>(n));
    }
    sysfs::close(*fd);
    return out;
}

}  // namespace velkin::sysfs
