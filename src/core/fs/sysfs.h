#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <expected>
#include <string>
#include <string_view>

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

// OpenDirAt and StatAt match `pathPrefix` against the name relative to the descriptor.
enum class Call {
    Lstat,
    Stat,
    Mkdir,
    Rename,
    RenameNoReplace,
    Open,
    Write,
    Fsync,
    OpenDirAt,
    StatAt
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
