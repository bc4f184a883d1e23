#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"

namespace velkin::sysfs {

// The system calls behind the Trash mover, the write probe and the whole-file reads (Info.plist,
// the bookmark file). Failures come back as Error values worded like
// "rename /a /b: permission denied", carrying the errno kind.
//
// A path with an embedded NUL byte never reaches the system (which would cut it short there):
// every call refuses it with EINVAL, "<op> <path>: path contains a NUL byte".

bool hasNul(std::string_view path);
// The refusal above, with each NUL shown as "?".
Error nulError(std::string_view op, std::string_view path);

// Status without following a final link, so a dangling link still counts as an entry.
std::expected<struct stat, Error> lstat(const std::string& path);
// Status following links.
std::expected<struct stat, Error> stat(const std::string& path);

// Creates `path` and any missing parent with `mode`. An existing folder is fine; an existing
// non-folder fails with ENOTDIR ("mkdir <path>: not a directory").
Error mkdirAll(const std::string& path, mode_t mode);

// Plain rename: replaces an existing destination as the system allows.
Error rename(const std::string& from, const std::string& to);
// Rename that fails with EEXIST instead of replacing anything. File systems without support
// answer EINVAL, ENOSYS or ENOTSUP (ENOTSUP is EOPNOTSUPP on Linux).
Error renameNoReplace(const std::string& from, const std::string& to);

std::expected<int, Error> open(const std::string& path, int flags, mode_t mode = 0);
// A new file named from `pathTemplate`, whose last six characters are "XXXXXX" and are replaced
// in place. The file is created with mode 0600 and opened for writing.
std::expected<int, Error> makeTemp(std::string& pathTemplate);
// Writes everything, resuming after short writes and interruptions. `path` only names the file
// in the error.
Error writeAll(int fd, const std::string& path, const std::string& data);
Error fsync(int fd, const std::string& path);
Error fchmod(int fd, const std::string& path, mode_t mode);
void close(int fd);
Error unlink(const std::string& path);
// Reads the whole of a regular file, opened without blocking (a FIFO or device is refused with
// "not a regular file" instead of stalling the caller). A file longer than `maxBytes` is an
// error ("file too large", EFBIG) found before anything is read.
std::expected<std::string, Error> readFile(const std::string& path,
                                           size_t maxBytes = static_cast<size_t>(-1));

// Test seam: lets unit tests make a call fail with a chosen errno before it reaches the system.
namespace testing {

enum class Call { Lstat, Stat, Mkdir, Rename, RenameNoReplace, Open, Write, Fsync };

inline constexpr int kAlways = -1;

// The next `times` calls of `call` (every call with kAlways) whose path starts with
// `pathPrefix` fail with `err`. For the renames the path is the source. Faults are matched in
// the order they were added.
void injectFault(Call call, int err, int times = 1, std::string pathPrefix = {});
// Drops every fault and zeroes the call counts.
void reset();
// How often `call` was made on a path starting with `pathPrefix` since the last reset, faulted
// calls included.
int callCount(Call call, std::string_view pathPrefix = {});

}  // namespace testing

// ---- Descriptor-relative calls that never follow a link, and an advisory file lock: what
// putting items back from the Trash and the move journal need. ----

// A file descriptor, closed when the object goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Opens the folder `path` (absolute) as a base for the *At calls below, following no symbolic
// link anywhere on the way, the last element included: a link fails with ELOOP ("open <path>:
// symbolic link on the way, not followed"). The folder itself need not be readable.
std::expected<UniqueFd, Error> openDirNoFollow(const std::string& path);

// Status of the entry `name` (one path element) in the folder `dirFd`, without following a
// link. `shown` names the entry in errors.
std::expected<struct stat, Error> fstatAt(int dirFd, const std::string& name,
                                          const std::string& shown);
// What tells an entry apart from every other for as long as it exists: its device and inode,
// and, where the file system keeps it, its time of birth in nanoseconds since 1970, since an
// inode number freed by a removal is often given to the next file made.
struct Identity {
    uint64_t device = 0;
    uint64_t inode = 0;
    std::optional<int64_t> bornNs;
};
// The identity of the entry `name` in `dirFd`, without following a link.
std::expected<Identity, Error> identityAt(int dirFd, const std::string& name,
                                          const std::string& shown);
// Creates the folder `name` in `dirFd`.
Error mkdirAt(int dirFd, const std::string& name, mode_t mode, const std::string& shown);
// Renames `fromName` in `fromDir` to `toName` in `toDir`, failing with EEXIST instead of
// replacing anything. File systems without support answer EINVAL, ENOSYS or ENOTSUP.
Error renameAtNoReplace(int fromDir, const std::string& fromName, int toDir,
                        const std::string& toName, const std::string& shownFrom,
                        const std::string& shownTo);

// Status of an open file.
std::expected<struct stat, Error> fstat(int fd, const std::string& path);
// Up to `count` bytes from `offset`; fewer only at the end of the file.
std::expected<std::string, Error> readAt(int fd, uint64_t offset, size_t count,
                                         const std::string& path);
// Cuts an open file back to `size` bytes.
Error truncate(int fd, uint64_t size, const std::string& path);

// An advisory whole-file lock (flock) held on a lock file while the object lives. Every open of
// the lock file is locked on its own, so it also keeps threads of one process apart.
class FileLock {
public:
    enum class Mode { Shared, Exclusive };

    FileLock() = default;
    FileLock(FileLock&&) noexcept = default;
    FileLock& operator=(FileLock&&) noexcept = default;

private:
    friend std::expected<FileLock, Error> lockFile(const std::string&, Mode,
                                                   std::chrono::milliseconds);
    explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

// Locks `path`, creating it (0600) when missing; a link or anything but a regular file there is
// refused. Waits up to `patience` for a holder to let go, then fails with EWOULDBLOCK
// ("lock <path>: held by another process").
std::expected<FileLock, Error> lockFile(const std::string& path, FileLock::Mode mode,
                                        std::chrono::milliseconds patience);

namespace testing {
// Makes openDirNoFollow walk the path element by element even where the system could refuse
// links in one call, so both ways can be tested.
void forceComponentWalk(bool on);
}  // namespace testing

}  // namespace velkin::sysfs
