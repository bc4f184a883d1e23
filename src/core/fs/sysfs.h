#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <expected>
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

// ---- Calls relative to an open folder ---------------------------------------------------------
// What the Trash mover uses to move exactly the entry listed: the folder holding it is opened
// once without following any symbolic link, and every later call names the entry inside that
// folder, so that a link swapped in on the way afterwards changes nothing.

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
// Rename that fails with EEXIST instead of replacing anything; unsupported as renameNoReplace.
Error renameAtNoReplace(const At& from, const At& to);
// Plain rename: replaces what the system lets it replace.
Error renameAt(const At& from, const At& to);
// A second name `to` for the entry `from` itself (a link gets a second name, not its target).
// Never replaces: an existing `to` fails with EEXIST. Not for folders.
Error linkAt(const At& from, const At& to);
// Removes one name of an entry that is not a folder.
Error unlinkAt(const At& at);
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

// Test seam: lets unit tests make a call fail with a chosen errno before it reaches the system.
namespace testing {

// The calls relative to a folder count as their plain kin (lstatAt as Lstat, renameAt as Rename,
// renameAtNoReplace as RenameNoReplace); OpenAt is each descriptor-relative open of a folder,
// OpenNoFollowAny the single-call open that refuses links anywhere on the path (a fault there
// makes openDirNoFollow take the one-element-at-a-time way).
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

}  // namespace velkin::sysfs
