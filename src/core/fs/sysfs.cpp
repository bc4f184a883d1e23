#include "core/fs/sysfs.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>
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
int injected(Call call, const std::string& path)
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

// ---- Descriptor-relative calls that never follow a link, and the advisory file lock ----

namespace {

std::atomic<bool> componentWalkForced{false};

// Opening a folder only to name it in *at calls needs no read permission where the system
// offers a search-only open.
#if defined(O_PATH)
constexpr int kDirBaseFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int kDirBaseFlags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kDirBaseFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

Error linkOnTheWay(const std::string& path)
{
    return Error::make("open " + path + ": symbolic link on the way, not followed", ELOOP);
}

bool isOneElement(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           !hasNul(name);
}

Error notOneElement(std::string_view op, const std::string& shown)
{
    return Error::make(std::string(op) + " " + shown + ": not a single name", EINVAL);
}

// One element at a time from "/", refusing every link met, for systems (or sandboxes) that
// cannot refuse links in one call.
std::expected<UniqueFd, Error> walkNoFollow(const std::string& path)
{
    int root;
    do {
        root = ::open("/", kDirBaseFlags);
    } while (root < 0 && errno == EINTR);
    if (root < 0) {
        return std::unexpected(Error::fromErrno(errno, "open", path));
    }
    UniqueFd dir(root);
    size_t i = 1;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) {
            j = path.size();
        }
        const std::string element = path.substr(i, j - i);
        i = j + 1;
        int fd;
        do {
            fd = ::openat(dir.get(), element.c_str(), kDirBaseFlags | O_NOFOLLOW);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            const int e = errno;
            // A link opened without following reads as "not a folder" or "too many links".
            struct stat st {};
            if ((e == ENOTDIR || e == ELOOP) &&
                ::fstatat(dir.get(), element.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode)) {
                return std::unexpected(linkOnTheWay(path));
            }
            return std::unexpected(Error::fromErrno(e, "open", path));
        }
        dir = UniqueFd(fd);
    }
    return dir;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::expected<UniqueFd, Error> openDirNoFollow(const std::string& path)
{
    if (hasNul(path)) {
        return std::unexpected(nulError("open", path));
    }
    if (path.empty() || path.front() != '/' || cleanPath(path) != path) {
        return std::unexpected(
            Error::make("open " + path + ": not an absolute, clean path", EINVAL));
    }
    if (int e = injected(Call::Open, path)) {
        return std::unexpected(Error::fromErrno(e, "open", path));
    }
    if (!componentWalkForced.load(std::memory_order_relaxed)) {
#if defined(__linux__) && defined(SYS_openat2)
        struct open_how how {};
        how.flags = kDirBaseFlags;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        long fd;
        do {
            fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            return UniqueFd(static_cast<int>(fd));
        }
        if (errno == ELOOP) {
            return std::unexpected(linkOnTheWay(path));
        }
        // Older kernels, and sandboxes that filter the call, take the walk below.
        if (errno != ENOSYS && errno != EPERM && errno != E2BIG && errno != EINVAL) {
            return std::unexpected(Error::fromErrno(errno, "open", path));
        }
#elif defined(O_NOFOLLOW_ANY)
        int fd;
        do {
            fd = ::open(path.c_str(), kDirBaseFlags | O_NOFOLLOW_ANY);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            return UniqueFd(fd);
        }
        if (errno == ELOOP) {
            return std::unexpected(linkOnTheWay(path));
        }
        if (errno != EINVAL) {
            return std::unexpected(Error::fromErrno(errno, "open", path));
        }
#endif
    }
    return walkNoFollow(path);
}

std::expected<struct stat, Error> fstatAt(int dirFd, const std::string& name,
                                          const std::string& shown)
{
    if (!isOneElement(name)) {
        return std::unexpected(notOneElement("lstat", shown));
    }
    if (int e = injected(Call::Lstat, shown)) {
        return std::unexpected(Error::fromErrno(e, "lstat", shown));
    }
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::unexpected(Error::fromErrno(errno, "lstat", shown));
    }
    return st;
}

std::expected<Identity, Error> identityAt(int dirFd, const std::string& name,
                                          const std::string& shown)
{
    if (!isOneElement(name)) {
        return std::unexpected(notOneElement("lstat", shown));
    }
    if (int e = injected(Call::Lstat, shown)) {
        return std::unexpected(Error::fromErrno(e, "lstat", shown));
    }
#if defined(__linux__) && defined(STATX_BTIME)
    struct statx stx {};
    if (::statx(dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &stx) == 0) {
        Identity id{.device = makedev(stx.stx_dev_major, stx.stx_dev_minor),
                    .inode = stx.stx_ino,
                    .bornNs = std::nullopt};
        if (stx.stx_mask & STATX_BTIME) {
            id.bornNs = stx.stx_btime.tv_sec * 1000000000LL + stx.stx_btime.tv_nsec;
        }
        return id;
    }
    if (errno != ENOSYS) {
        return std::unexpected(Error::fromErrno(errno, "lstat", shown));
    }
#endif
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::unexpected(Error::fromErrno(errno, "lstat", shown));
    }
    Identity id{.device = static_cast<uint64_t>(st.st_dev),
                .inode = static_cast<uint64_t>(st.st_ino),
                .bornNs = std::nullopt};
#if defined(__APPLE__)
    id.bornNs = st.st_birthtimespec.tv_sec * 1000000000LL + st.st_birthtimespec.tv_nsec;
#endif
    return id;
}

Error mkdirAt(int dirFd, const std::string& name, mode_t mode, const std::string& shown)
{
    if (!isOneElement(name)) {
        return notOneElement("mkdir", shown);
    }
    int e = injected(Call::Mkdir, shown);
    if (e == 0 && ::mkdirat(dirFd, name.c_str(), mode) != 0) {
        e = errno;
    }
    return e != 0 ? Error::fromErrno(e, "mkdir", shown) : Error{};
}

Error renameAtNoReplace(int fromDir, const std::string& fromName, int toDir,
                        const std::string& toName, const std::string& shownFrom,
                        const std::string& shownTo)
{
    if (!isOneElement(fromName) || !isOneElement(toName)) {
        return notOneElement("rename", isOneElement(fromName) ? shownTo : shownFrom);
    }
    int e = injected(Call::RenameNoReplace, shownFrom);
#if defined(__APPLE__)
    if (e == 0 &&
        ::renameatx_np(fromDir, fromName.c_str(), toDir, toName.c_str(), RENAME_EXCL) != 0) {
        e = errno;
    }
#else
    if (e == 0 &&
        ::renameat2(fromDir, fromName.c_str(), toDir, toName.c_str(), RENAME_NOREPLACE) != 0) {
        e = errno;
    }
#endif
    return e != 0 ? Error::fromErrno(e, "rename", shownFrom, shownTo) : Error{};
}

std::expected<struct stat, Error> fstat(int fd, const std::string& path)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return std::unexpected(Error::fromErrno(errno, "stat", path));
    }
    return st;
}

std::expected<std::string, Error> readAt(int fd, uint64_t offset, size_t count,
                                         const std::string& path)
{
    std::string out(count, '\0');
    size_t done = 0;
    while (done < count) {
        const ssize_t n =
            ::pread(fd, out.data() + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(Error::fromErrno(errno, "read", path));
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    out.resize(done);
    return out;
}

Error truncate(int fd, uint64_t size, const std::string& path)
{
    int r;
    do {
        r = ::ftruncate(fd, static_cast<off_t>(size));
    } while (r != 0 && errno == EINTR);
    return r != 0 ? Error::fromErrno(errno, "truncate", path) : Error{};
}

std::expected<FileLock, Error> lockFile(const std::string& path, FileLock::Mode mode,
                                        std::chrono::milliseconds patience)
{
    auto fd = sysfs::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (!fd) {
        return std::unexpected(fd.error().code() == ELOOP ? linkOnTheWay(path) : fd.error());
    }
    UniqueFd owned(*fd);
    auto st = sysfs::fstat(owned.get(), path);
    if (!st) {
        return std::unexpected(st.error());
    }
    if (!S_ISREG(st->st_mode)) {
        return std::unexpected(Error::make("lock " + path + ": not a regular file", EINVAL));
    }
    const int op = (mode == FileLock::Mode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    // Polled rather than blocking, so that a process that hangs while holding the lock cannot
    // hang us too.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (::flock(owned.get(), op) == 0) {
            return FileLock(std::move(owned));
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return std::unexpected(Error::fromErrno(errno, "lock", path));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::unexpected(
                Error::make("lock " + path + ": held by another process", EWOULDBLOCK));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

namespace testing {

void forceComponentWalk(bool on)
{
    componentWalkForced = on;
}

}  // namespace testing

}  // namespace velkin::sysfs
