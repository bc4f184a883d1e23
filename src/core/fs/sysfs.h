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
#include <vector>

#include "core/error.h"

namespace velkin::sysfs {

// The system calls behind the Trash mover and putting items back, the write probe, the move
// journal and the whole-file reads (Info.plist, the bookmark file). Failures come back as Error
// values worded like "rename /a /b: permission denied", carrying the errno kind.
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

// ---- Calls relative to an open folder ---------------------------------------------------------
// What the Trash mover uses to move exactly the entry listed, and putting back to return exactly
// the item moved: the folder holding it is opened once without following any symbolic link, and
// every later call names the entry inside that folder, so that a link swapped in on the way
// afterwards changes nothing.

// Owns an open descriptor and closes it when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) noexcept : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    void reset() noexcept;

private:
    int fd_ = -1;
};

// An entry named relative to an open folder `dir` (AT_FDCWD for the current folder; an absolute
// `name` ignores `dir`), and the whole path it stands for, which names it in errors and is what
// the test seam matches.
struct At {
    int dir;
    std::string name;
    std::string path;
};

// Opens the folder `at` as a base for the calls below (not for reading its entries), following
// no symbolic link anywhere on the way: where a folder on the path, or the folder itself, is a
// link, it fails with ELOOP, "open <path>: <link> is a symbolic link". Needs what a lookup needs,
// search permission on every folder on the way. Uses a single call where the system has one
// (openat2 with RESOLVE_NO_SYMLINKS, O_NOFOLLOW_ANY), else opens one element at a time.
std::expected<Fd, Error> openDirNoFollow(const At& at);
// The same for a path whose folders above the last element are trusted: only the last element
// must not be a link.
std::expected<Fd, Error> openDirNoFollowLast(const At& at);
// Status of the entry itself; a link is not followed.
std::expected<struct stat, Error> lstatAt(const At& at);
// What tells an entry apart from every other for as long as it exists: its device and inode,
// and, where the file system keeps it, its time of birth in nanoseconds since 1970, since an
// inode number freed by a removal is often given to the next file made.
struct Identity {
    uint64_t device = 0;
    uint64_t inode = 0;
    std::optional<int64_t> bornNs{};
    // Its last change of status (ctime), in nanoseconds since 1970; not part of the identity,
    // but where no birth time is kept, a later file on a freed inode does not share it.
    int64_t changedNs = 0;
    // Its type and permission bits, as st_mode; not part of the identity either.
    uint32_t mode = 0;
};
// The identity of the entry itself; a link is not followed.
std::expected<Identity, Error> identityAt(const At& at);
// Creates the folder `at`; anything already under its name, a link included, fails with EEXIST.
Error mkdirAt(const At& at, mode_t mode);
// Rename that fails with EEXIST instead of replacing anything; unsupported as renameNoReplace.
Error renameAtNoReplace(const At& from, const At& to);
// Plain rename: replaces what the system lets it replace.
Error renameAt(const At& from, const At& to);
// A second name `to` for the entry `from` itself (a link gets a second name, not its target).
// Never replaces: an existing `to` fails with EEXIST. Not for folders.
Error linkAt(const At& from, const At& to);
// Removes one name of an entry that is not a folder.
Error unlinkAt(const At& at);
// The names in the open folder `dir`, sorted, without "." and ".."; none when it cannot be read.
std::vector<std::string> namesIn(int dir);
// The same, or why they cannot be read (macOS answers EPERM for the Trash without Full Disk
// Access; a folder opened only to work in may lack read permission). `path` names the folder in
// the error and is what the test seam matches (as Open).
std::expected<std::vector<std::string>, Error> listNames(int dir, const std::string& path);
// The longest name, in bytes, that the file system of the open folder `dir` takes.
size_t nameMax(int dir);
// -----------------------------------------------------------------------------------------------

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
// Opens a file for reading as readFile does (non-blocking, never as the controlling terminal) and
// keeps it open only when it is a regular file; `st` receives its status. For readers that take
// a few pieces of a large file with pread rather than the whole of it.
std::expected<int, Error> openRegular(const std::string& path, struct stat& st);
// Reads up to `length` bytes at `offset`, resuming after short reads and interruptions; fewer
// bytes come back only at the end of the file. `path` only names the file in the error.
std::expected<size_t, Error> pread(int fd, const std::string& path, void* buf, size_t length,
                                   uint64_t offset);
// Cuts the open file back to `size` bytes. `path` only names the file in the error.
Error truncate(int fd, const std::string& path, uint64_t size);

// Descriptor-relative calls for walking a tree, which makes them millions of times: they answer
// as the system does (-1 with errno set, never EINTR) and word no error. None follows a link in
// the last element of `name`.
//
// A folder below `dirFd` opened for reading its entries (O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
// ELOOP or ENOTDIR when `name` is a link or no folder.
int openDirAt(int dirFd, const char* name);
// Status of `name` itself (AT_SYMLINK_NOFOLLOW).
int statAt(int dirFd, const char* name, struct stat* st);
int fstat(int fd, struct stat* st);
#if defined(__linux__)
// The next entries of the folder open at `fd` as linux_dirent64 records (getdents64): the bytes
// filled, 0 at the end.
ssize_t readDirEntries(int fd, char* buf, size_t size);
#endif

// Test seam: lets unit tests make a call fail with a chosen errno before it reaches the system.
namespace testing {

// The calls relative to a folder count as their plain kin (lstatAt and identityAt as Lstat, mkdirAt
// as Mkdir, renameAt as Rename, renameAtNoReplace as RenameNoReplace); OpenAt is each
// descriptor-relative open of a folder, OpenNoFollowAny the single-call open that refuses links
// anywhere on the path (a fault there makes openDirNoFollow take the one-element-at-a-time way).
// The size walk's OpenDirAt and StatAt match `pathPrefix` against the name relative to the
// descriptor.
enum class Call {
    Lstat,
    Stat,
    Mkdir,
    Rename,
    RenameNoReplace,
    Open,
    Write,
    Fsync,
    OpenAt,
    OpenNoFollowAny,
    Link,
    Unlink,
    Pread,
    OpenDirAt,
    StatAt,
    Truncate,
};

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

// ---- Write probe and file locks ---------------------------------------------------------------
// The write probe works inside one open folder, so that what it creates, checks and removes is
// in the folder it opened even if the path is swapped meanwhile; saves of the bookmark file are
// serialised across processes with a lock on a file beside it.

// Opens the folder `path` (following links) only as a base for the calls below; where the system
// allows it (O_PATH) no read permission on the folder is needed.
std::expected<int, Error> openDirBase(const std::string& path);
// Creates the file `name` inside the open folder `dir` and opens it for reading and writing, or
// fails with EEXIST when anything, a link included, has that name already. `dirPath` is the
// folder's path; "<dirPath>/<name>" names the file in errors ("open <path>: ...") and is what the
// test seam matches (as Open).
std::expected<int, Error> createExclusiveAt(int dir, const std::string& dirPath,
                                            const std::string& name, mode_t mode);
// Status of an open file.
std::expected<struct stat, Error> fstat(int fd, const std::string& path);
// Removes `name` from the open folder `dir` only while that name, not followed if it is a link,
// still refers to the file `mine` (same device and inode). Anything else under the name is left
// alone: "remove <path>: no longer the file created here".
Error unlinkIfSame(int dir, const std::string& dirPath, const std::string& name,
                   const struct stat& mine);
// Waits for the exclusive lock (flock) on the open file `fd`, held until the descriptor is
// closed. Other processes, and other descriptors of the same file in this one, wait meanwhile.
// With a `patience`, it gives up once that long has passed with the lock still held elsewhere:
// EWOULDBLOCK, "lock <path>: held by another process", so that a holder that hangs cannot hang
// a caller that must go on (the mover's thread); without one it waits as long as it takes.
Error lockExclusive(int fd, const std::string& path,
                    std::optional<std::chrono::milliseconds> patience = std::nullopt);

}  // namespace velkin::sysfs
