/*
 * Puts the POSIX file calls behind functions that report failure as an Error or std::expected, or,
 * for a few low-level ones, as -1 with errno set. The typical route through a wrapper is to refuse
 * a path with a NUL byte, ask injected() whether a test wants a failure, make the system call, and
 * turn errno into an Error naming the operation and path. Functions taking an At work relative to
 * an open folder: at.name goes to the kernel, while at.path serves messages and fault matching.
 * Descriptors come back as an Fd or as a plain int that the caller has to close. The faults and
 * the call log are shared by all threads under one mutex.
 */
#include "core/fs/sysfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#if defined(SYS_openat2) && __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
// Says only that the build knows the call number and struct open_how. The running kernel may still
// lack the call, so openDirNoFollow also copes with ENOSYS.
#define VELKIN_HAVE_OPENAT2 1
#endif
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

// One planned failure: a call of this kind on a path starting with prefix gets err instead of
// reaching the system.
struct Fault {
    Call call;
    int err;
    // Failures still to hand out. injected() counts it down and drops the entry at 0; kAlways is
    // left as it is.
    int times;
    // An empty prefix matches every path.
    std::string prefix;
};

// The mutex guards both vectors, since the code under test may call from several threads.
struct Seam {
    std::mutex mu;
    // Searched from the front, so of two faults that match a call the older one is used first.
    std::vector<Fault> faults;
    // Calls that reached injected() while armed, the failed ones included. It grows until reset().
    std::vector<std::pair<Call, std::string>> calls;
};

// Only tests ever arm the seam; production calls check one atomic and go on.
std::atomic<bool> armed{false};

// A local static is built on first use and its construction is thread-safe, so the order in which
// globals are initialised does not matter.
Seam& seam()
{
    static Seam s;
    return s;
}

}  // namespace

// Faults queue up: with EIO once and then ENOSPC once for the same call and prefix, the first call
// fails with EIO, the second with ENOSPC, and the third goes to the system.
void injectFault(Call call, int err, int times, std::string pathPrefix)
{
    Seam& s = seam();
    std::lock_guard lock(s.mu);
    s.faults.push_back(Fault{call, err, times, std::move(pathPrefix)});
    armed = true;
}

// Starts a new count. Once this or injectFault has run, armed stays true and later calls keep
// taking the mutex.
void reset()
{
    Seam& s = seam();
    std::lock_guard lock(s.mu);
    s.faults.clear();
    s.calls.clear();
    armed = true;  // keep counting
}

// Counts since the last reset(). The match is on the text of the path, so "/a" also counts "/ab".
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
    // A relaxed load is enough: the flag only decides whether to look, and the lists themselves
    // are read under the mutex.
    if (!testing::armed.load(std::memory_order_relaxed)) {
        return 0;
    }
    testing::Seam& s = testing::seam();
    std::lock_guard lock(s.mu);
    // Logged before the faults are searched, so that callCount also sees calls that are made to
    // fail.
    s.calls.emplace_back(call, path);
    for (auto it = s.faults.begin(); it != s.faults.end(); ++it) {
        if (it->call != call || !path.starts_with(it->prefix)) {
            continue;
        }
        // Copied out first, because the erase below destroys the entry.
        const int err = it->err;
        // With times at 2, the first match leaves 1 and the second reaches 0 and removes the
        // entry.
        if (it->times != testing::kAlways && --it->times == 0) {
            s.faults.erase(it);
        }
        return err;
    }
    return 0;
}

}  // namespace

// The system calls stop at the first NUL, so "a\0b" would silently act on "a".
bool hasNul(std::string_view path)
{
    return path.find('\0') != std::string_view::npos;
}

// Shows each NUL as '?', so the message for "a\0b" reads "a?b" and isn't cut off where it is
// printed as a C string.
Error nulError(std::string_view op, std::string_view path)
{
    std::string shown(path);
    std::replace(shown.begin(), shown.end(), '\0', '?');
    return Error::make(std::string(op) + " " + shown + ": path contains a NUL byte", EINVAL);
}

// Describes a link itself. A path refused for its NUL byte is neither logged nor matched against
// faults, here and in the other wrappers.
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

// Follows links, which is why mkdirAll accepts a link to a folder as an existing folder.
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

// Climbs to the nearest existing ancestor and creates folders on the way back. For /a/b/c with
// only /a present, the calls for c and b find nothing, the one for /a returns at once, then b is
// made and then c. Folders already made stay if a later one fails.
Error mkdirAll(const std::string& path, mode_t mode)
{
    if (hasNul(path)) {
        return nulError("mkdir", path);
    }
    // Any failure of stat, not just a missing path, leads on to the attempt below, whose errno is
    // then the one reported.
    if (auto st = sysfs::stat(path)) {
        if (S_ISDIR(st->st_mode)) {
            return {};
        }
        return Error::fromErrno(ENOTDIR, "mkdir", path);
    }
    const std::string parent = parentDir(path);
    // Ends the recursion where there is nothing left to create. Without the first test, a path
    // that is its own parent would recurse forever.
    if (parent != path && parent != "." && parent != "/") {
        if (Error err = mkdirAll(parent, mode)) {
            return err;
        }
    }
    // A planned errno takes the same way as a real one, so an injected failure still counts as
    // success if the folder turns out to exist. It is held in e because the lstat below may change
    // errno.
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

// Replaces an existing target. Faults are matched against from only.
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

// Fails with EEXIST if the target exists. The kernel checks and renames in one step, so no other
// process can slip a file in between. Where the file system doesn't support the flag, the error is
// returned rather than falling back to a plain rename.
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

// ---- Calls relative to an open folder ---------------------------------------------------------

namespace {

// Retries a call that an interruption cut short; errno stays that of the last try.
template <class F>
auto noIntr(F call)
{
    // Takes the call's own return type, so that the long from syscall() isn't narrowed.
    decltype(call()) r;
    do {
        r = call();
    } while (r < 0 && errno == EINTR);
    return r;
}

// Folders are opened only as bases for the *at calls. O_PATH (Linux) and O_SEARCH (newer macOS)
// need no read permission, just as a lookup through the folder needs none.
#if defined(O_PATH)
constexpr int kDirFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int kDirFlags = O_SEARCH | O_CLOEXEC;
#else
// Without either flag the folder has to be opened for reading, so here read permission is needed.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Returns -1 with errno set on failure. extraFlags carries the rule on links, O_NOFOLLOW or
// O_NOFOLLOW_ANY.
int openDirRaw(int dir, const char* name, int extraFlags)
{
    int fd = noIntr([&] { return ::openat(dir, name, kDirFlags | extraFlags); });
#if !defined(O_PATH) && defined(O_SEARCH)
    // A system older than the header that declares O_SEARCH.
    if (fd < 0 && errno == EINVAL) {
        // Keeps extraFlags, so if it was one of those the system didn't know, EINVAL comes back
        // again and the caller can react.
        fd = noIntr(
            [&] { return ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags); });
    }
#endif
    return fd;
}

// Names both paths: if b is a link, opening /a/b/c gives "open /a/b/c: /a/b is a symbolic link".
Error linkError(const std::string& whole, const std::string& link)
{
    return Error::make("open " + whole + ": " + link + " is a symbolic link", ELOOP);
}

// Opens the one element `name` inside `dir` as a folder, not following it. `whole` is the path
// being opened, `shown` the path of this element.
std::expected<Fd, Error> openOne(int dir, const std::string& name, const std::string& whole,
                                 const std::string& shown)
{
    // Matched against the path of this element, so a test can make the walk fail halfway down.
    if (int e = injected(Call::OpenAt, shown)) {
        return std::unexpected(Error::fromErrno(e, "open", whole));
    }
    const int fd = openDirRaw(dir, name.c_str(), O_NOFOLLOW);
    if (fd >= 0) {
        return Fd(fd);
    }
    // Saved before fstatat can overwrite it. A plain file also gives ENOTDIR, and the extra look
    // tells the two apart: a link gets its own message, a file keeps the original error.
    const int e = errno;
    // Linux answers ENOTDIR for a link opened as a folder without following it, macOS ELOOP.
    if (e == ENOTDIR || e == ELOOP) {
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            return std::unexpected(linkError(whole, shown));
        }
    }
    return std::unexpected(Error::fromErrno(e, "open", whole));
}

// One element at a time from the start of the path, each opened relative to the one before.
std::expected<Fd, Error> openWalk(const At& at)
{
    std::string_view rest = at.name;
    // Shown paths of the elements: at.path stands for at.name and, for a relative name, ends with
    // it.
    std::string shown;
    // With path "/srv/a/b" and name "a/b", shown starts as "/srv/" and the elements appear as
    // "/srv/a" and "/srv/a/b". If path doesn't end with name, elements are shown from name alone.
    if (!rest.starts_with('/') && std::string_view(at.path).ends_with(rest)) {
        shown = at.path.substr(0, at.path.size() - rest.size());
    }
    Fd cur;
    // A borrowed descriptor, first the caller's and later that of cur, so it has to be updated
    // whenever cur changes.
    int base = at.dir;
    if (rest.starts_with('/')) {
        auto root = openOne(AT_FDCWD, "/", at.path, "/");
        if (!root) {
            return root;
        }
        cur = std::move(*root);
        base = cur.get();
        shown.assign(1, '/');
    }
    bool any = false;
    size_t i = 0;
    while (i < rest.size()) {
        size_t j = rest.find('/', i);
        if (j == std::string_view::npos) {
            j = rest.size();
        }
        const std::string element(rest.substr(i, j - i));
        // Steps over the slash. "a//b/" yields "a", an empty element and "b", and then i equals
        // the length and the loop ends.
        i = j + 1;
        // ".." is not skipped: it is opened like any other element, and the kernel resolves it
        // from the folder reached so far.
        if (element.empty() || element == ".") {
            continue;
        }
        if (!shown.empty() && !shown.ends_with('/')) {
            shown.push_back('/');
        }
        shown += element;
        auto next = openOne(base, element, at.path, shown);
        if (!next) {
            return next;
        }
        // Replaced only after openOne has used the old folder as its base.
        cur = std::move(*next);
        base = cur.get();
        any = true;
    }
    // For "/" alone any is false too, but cur already holds the root, which is the result.
    if (!cur || (!any && !at.name.starts_with('/'))) {
        // "." or an empty name: the starting folder itself.
        return openOne(at.dir, ".", at.path, at.path);
    }
    return cur;
}

// Only the name is checked, since at.path never reaches the kernel.
bool hasNulAt(const At& at)
{
    return hasNul(at.name);
}

}  // namespace

// Setting -1 makes a second reset harmless; otherwise it could close a number the system has since
// given to another file.
void Fd::reset() noexcept
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Refuses a link anywhere in the name, not just at its end. The kernel does this in one call where
// it can; otherwise openWalk does it element by element.
std::expected<Fd, Error> openDirNoFollow(const At& at)
{
    if (hasNulAt(at)) {
        return std::unexpected(nulError("open", at.name));
    }
    // An injected errno is sorted like a real one. On a build with openat2, ENOSYS lets a test
    // exercise the walk on a kernel that has the call, while EACCES is returned as it is.
    int e = injected(Call::OpenNoFollowAny, at.path);
#if defined(VELKIN_HAVE_OPENAT2)
    if (e == 0) {
        struct open_how how {};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        // Covers every element of the path, whereas O_NOFOLLOW speaks only of the last.
        how.resolve = RESOLVE_NO_SYMLINKS;
        const long fd = noIntr(
            [&] { return ::syscall(SYS_openat2, at.dir, at.name.c_str(), &how, sizeof how); });
        if (fd >= 0) {
            return Fd(static_cast<int>(fd));
        }
        e = errno;
    }
    // Kernels before 5.6 lack the call (ENOSYS); container filters may refuse it (EPERM);
    // EAGAIN is a race the kernel would rather not judge. A link (ELOOP) is looked for element by
    // element, which names it. Everything else is the answer.
    if (e != ENOSYS && e != EPERM && e != E2BIG && e != EINVAL && e != EAGAIN && e != ELOOP) {
        return std::unexpected(Error::fromErrno(e, "open", at.path));
    }
#elif defined(__APPLE__) && defined(O_NOFOLLOW_ANY)
    if (e == 0) {
        const int fd = openDirRaw(at.dir, at.name.c_str(), O_NOFOLLOW_ANY);
        if (fd >= 0) {
            return Fd(fd);
        }
        e = errno;
    }
    // EINVAL and ENOTSUP mean the flag isn't usable here. ELOOP goes on to the walk so that the
    // message can name the link.
    if (e != EINVAL && e != ENOTSUP && e != ELOOP) {
        return std::unexpected(Error::fromErrno(e, "open", at.path));
    }
#else
    (void)e;
#endif
    // The walk judges afresh: if the link that caused ELOOP has gone meanwhile, the open succeeds.
    return openWalk(at);
}

// Checks the last element only; links earlier in the name are followed. It also answers to
// Call::OpenAt, not to Call::OpenNoFollowAny.
std::expected<Fd, Error> openDirNoFollowLast(const At& at)
{
    if (hasNulAt(at)) {
        return std::unexpected(nulError("open", at.name));
    }
    return openOne(at.dir, at.name, at.path, at.path);
}

// Shares Call::Lstat with lstat and identityAt, so one fault covers all three.
std::expected<struct stat, Error> lstatAt(const At& at)
{
    if (hasNulAt(at)) {
        return std::unexpected(nulError("lstat", at.name));
    }
    if (int e = injected(Call::Lstat, at.path)) {
        return std::unexpected(Error::fromErrno(e, "lstat", at.path));
    }
    struct stat st {};
    if (noIntr([&] { return ::fstatat(at.dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) != 0) {
        return std::unexpected(Error::fromErrno(errno, "lstat", at.path));
    }
    return st;
}

// Device and inode identify a file only while it exists, as the number may be reused afterwards;
// the birth time helps tell the newcomer apart. On Linux only statx reports it, hence the two
// routes.
std::expected<Identity, Error> identityAt(const At& at)
{
    if (hasNulAt(at)) {
        return std::unexpected(nulError("lstat", at.name));
    }
    if (int e = injected(Call::Lstat, at.path)) {
        return std::unexpected(Error::fromErrno(e, "lstat", at.path));
    }
#if defined(__linux__) && defined(STATX_BTIME)
    struct statx stx {};
    if (noIntr([&] {
            return ::statx(at.dir, at.name.c_str(), AT_SYMLINK_NOFOLLOW,
                           STATX_TYPE | STATX_MODE | STATX_INO | STATX_BTIME | STATX_CTIME,
                           &stx);
        }) == 0) {
        // makedev packs the two halves the way st_dev has them, so identities from either route
        // can be compared.
        Identity id{.device = makedev(stx.stx_dev_major, stx.stx_dev_minor),
                    .inode = stx.stx_ino,
                    .bornNs = std::nullopt};
        // The mask tells which fields were filled in. Where the file system keeps no birth time,
        // bornNs stays empty instead of holding a misleading 0.
        if (stx.stx_mask & STATX_BTIME) {
            // The LL factor keeps the product in 64 bits: 2 s and 5 ns become 2000000005.
            id.bornNs = stx.stx_btime.tv_sec * 1000000000LL + stx.stx_btime.tv_nsec;
        }
        id.changedNs = stx.stx_ctime.tv_sec * 1000000000LL + stx.stx_ctime.tv_nsec;
        id.mode = stx.stx_mode;
        return id;
    }
    // Kernels before 4.11, and filters that refuse the call, are asked the old way.
    if (errno != ENOSYS && errno != EPERM) {
        return std::unexpected(Error::fromErrno(errno, "lstat", at.path));
    }
#endif
    struct stat st {};
    if (noIntr([&] { return ::fstatat(at.dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) != 0) {
        return std::unexpected(Error::fromErrno(errno, "lstat", at.path));
    }
    Identity id{.device = static_cast<uint64_t>(st.st_dev),
                .inode = static_cast<uint64_t>(st.st_ino),
                .bornNs = std::nullopt};
    id.mode = static_cast<uint32_t>(st.st_mode);
#if defined(__APPLE__)
    id.bornNs = st.st_birthtimespec.tv_sec * 1000000000LL + st.st_birthtimespec.tv_nsec;
    id.changedNs = st.st_ctimespec.tv_sec * 1000000000LL + st.st_ctimespec.tv_nsec;
#else
    // This route has no birth time, so the same file may have bornNs set by statx and empty here.
    id.changedNs = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
#endif
    return id;
}

// Makes a single folder and, unlike mkdirAll, reports EEXIST if the name is taken. The umask
// applies to mode.
Error mkdirAt(const At& at, mode_t mode)
{
    if (hasNulAt(at)) {
        return nulError("mkdir", at.name);
    }
    int e = injected(Call::Mkdir, at.path);
    if (e == 0) {
        const int r = noIntr([&] { return ::mkdirat(at.dir, at.name.c_str(), mode); });
        // errno means something only after a failure; a success may leave an old value in it.
        e = r != 0 ? errno : 0;
    }
    return e != 0 ? Error::fromErrno(e, "mkdir", at.path) : Error{};
}

// The counterpart of renameNoReplace for open folders. Both use the same Call, and faults match
// from.path.
Error renameAtNoReplace(const At& from, const At& to)
{
    if (hasNulAt(from) || hasNulAt(to)) {
        return nulError("rename", hasNulAt(from) ? from.name : to.name);
    }
    int e = injected(Call::RenameNoReplace, from.path);
    if (e == 0) {
        const int r = noIntr([&] {
#if defined(__APPLE__)
            return ::renameatx_np(from.dir, from.name.c_str(), to.dir, to.name.c_str(),
                                  RENAME_EXCL);
#else
            return ::renameat2(from.dir, from.name.c_str(), to.dir, to.name.c_str(),
                               RENAME_NOREPLACE);
#endif
        });
        e = r != 0 ? errno : 0;
    }
    return e != 0 ? Error::fromErrno(e, "rename", from.path, to.path) : Error{};
}

// Replaces an existing target. Having its own Call lets a test fail this and leave the no-replace
// form working.
Error renameAt(const At& from, const At& to)
{
    if (hasNulAt(from) || hasNulAt(to)) {
        return nulError("rename", hasNulAt(from) ? from.name : to.name);
    }
    int e = injected(Call::Rename, from.path);
    if (e == 0) {
        const int r = noIntr(
            [&] { return ::renameat(from.dir, from.name.c_str(), to.dir, to.name.c_str()); });
        e = r != 0 ? errno : 0;
    }
    return e != 0 ? Error::fromErrno(e, "rename", from.path, to.path) : Error{};
}

// Gives the same inode a second name. An existing target is not replaced but fails with EEXIST,
// and both names have to be on one file system.
Error linkAt(const At& from, const At& to)
{
    if (hasNulAt(from) || hasNulAt(to)) {
        return nulError("link", hasNulAt(from) ? from.name : to.name);
    }
    int e = injected(Call::Link, from.path);
    if (e == 0) {
        // No AT_SYMLINK_FOLLOW: a link gets a second name itself.
        const int r = noIntr(
            [&] { return ::linkat(from.dir, from.name.c_str(), to.dir, to.name.c_str(), 0); });
        e = r != 0 ? errno : 0;
    }
    return e != 0 ? Error::fromErrno(e, "link", from.path, to.path) : Error{};
}

// With flags 0 this removes files and links but refuses folders.
Error unlinkAt(const At& at)
{
    if (hasNulAt(at)) {
        return nulError("remove", at.name);
    }
    int e = injected(Call::Unlink, at.path);
    if (e == 0) {
        const int r = noIntr([&] { return ::unlinkat(at.dir, at.name.c_str(), 0); });
        e = r != 0 ? errno : 0;
    }
    return e != 0 ? Error::fromErrno(e, "remove", at.path) : Error{};
}

namespace {

// Returns the names sorted, without "." and "..". An error midway discards what was read, so a
// partial list is never taken for a full one.
std::expected<std::vector<std::string>, Error> readNames(int dir, const std::string& path)
{
    std::vector<std::string> names;
    // Opened anew rather than duplicated: dir may be an O_PATH descriptor, which cannot be read,
    // and a duplicate would share its read position. This needs read permission on the folder.
    const int dup = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dup < 0) {
        return std::unexpected(Error::fromErrno(errno, "open", path));
    }
    // On success the stream owns dup and closedir closes it; only after a failure does it have to
    // be closed here.
    DIR* d = ::fdopendir(dup);
    if (d == nullptr) {
        const int e = errno;
        ::close(dup);
        return std::unexpected(Error::fromErrno(e, "open", path));
    }
    // readdir returns null both at the end and on an error. Clearing errno before every call is
    // what tells them apart.
    errno = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
        errno = 0;
    }
    // Taken before closedir, which may change errno.
    const int e = errno;
    ::closedir(d);
    if (e != 0) {
        return std::unexpected(Error::fromErrno(e, "read", path));
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// A folder that can't be read looks like an empty one here; listNames reports the difference.
std::vector<std::string> namesIn(int dir)
{
    auto names = readNames(dir, {});
    return names ? std::move(*names) : std::vector<std::string>{};
}

std::expected<std::vector<std::string>, Error> listNames(int dir, const std::string& path)
{
    if (int e = injected(Call::Open, path)) {
        return std::unexpected(Error::fromErrno(e, "open", path));
    }
    return readNames(dir, path);
}

// Asked of the folder because the limit depends on the file system. fpathconf gives -1 both for an
// error and for no limit, and either way NAME_MAX is used.
size_t nameMax(int dir)
{
    const long n = ::fpathconf(dir, _PC_NAME_MAX);
    return n > 0 ? static_cast<size_t>(n) : size_t{NAME_MAX};
}
// -----------------------------------------------------------------------------------------------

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
        // O_CLOEXEC is added to whatever the caller asks for, so that programs started later don't
        // inherit the descriptor. mode counts only when flags can create a file.
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return std::unexpected(Error::fromErrno(errno, "open", path));
    }
    return fd;
}

// Returns -1 with errno set, for injected failures too. Faults and counts match the bare name
// here, not a full path. Unlike the base folders above, this one is opened for reading, so its
// entries can be listed.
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

// Same conventions as openDirAt. A link is described itself, and an injected failure leaves *st
// untouched.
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

// Never asks injected(), so tests can neither count nor fail it.
int fstat(int fd, struct stat* st)
{
    int rc;
    do {
        rc = ::fstat(fd, st);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

#if defined(__linux__)
// Fills buf with packed directory records of varying length and returns the bytes used, 0 at the
// end. The position stays with fd, so it is called until it returns 0.
ssize_t readDirEntries(int fd, char* buf, size_t size)
{
    ssize_t n;
    do {
        n = ::getdents64(fd, buf, size);
    } while (n < 0 && errno == EINTR);
    return n;
}
#endif

// The template has to end in XXXXXX, which is overwritten in place with the name chosen. After an
// injected failure it is unchanged.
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

// Repeats after short writes: if 4 of 10 bytes are taken, the next call starts at byte 4 and asks
// for 6. Empty data succeeds without a write. After an error, part of the data may already be in
// the file. A fault counts once per writeAll, not per write.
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

// Sets the mode exactly; the umask, which trims the mode given at creation, plays no part.
Error fchmod(int fd, const std::string& path, mode_t mode)
{
    if (::fchmod(fd, mode) != 0) {
        return Error::fromErrno(errno, "chmod", path);
    }
    return {};
}

// Not retried on EINTR: on Linux the descriptor is already released then, and a second close could
// hit one newly opened by another thread.
void close(int fd)
{
    ::close(fd);
}

// Removes a link itself, not its target. Unlike unlinkAt it isn't visible to injected().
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

// st is filled from the open descriptor, not the path, so the type check and later reads concern
// the same file even if the name is replaced meanwhile.
std::expected<int, Error> openRegular(const std::string& path, struct stat& st)
{
    // Non-blocking, so that a FIFO or a device under a trusted-looking name cannot stall us, and
    // never our controlling terminal; only a regular file is kept open.
    auto fd = sysfs::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd) {
        return std::unexpected(fd.error());
    }
    if (::fstat(*fd, &st) != 0) {
        const int e = errno;
        sysfs::close(*fd);
        return std::unexpected(Error::fromErrno(e, "stat", path));
    }
    if (!S_ISREG(st.st_mode)) {
        sysfs::close(*fd);
        return std::unexpected(Error::make("read " + path + ": not a regular file", EINVAL));
    }
    return fd;
}

// Returns less than length only at the end of the file: 100 bytes from offset 950 of a 1000-byte
// file give 50, then a read of 0 ends the loop. The file position of fd doesn't move.
std::expected<size_t, Error> pread(int fd, const std::string& path, void* buf, size_t length,
                                   uint64_t offset)
{
    if (int e = injected(Call::Pread, path)) {
        return std::unexpected(Error::fromErrno(e, "read", path));
    }
    auto* out = static_cast<char*>(buf);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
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
    return done;
}

// A size beyond the present end extends the file with zero bytes.
Error truncate(int fd, const std::string& path, uint64_t size)
{
    if (int e = injected(Call::Truncate, path)) {
        return Error::fromErrno(e, "truncate", path);
    }
    const int r = noIntr([&] { return ::ftruncate(fd, static_cast<off_t>(size)); });
    return r != 0 ? Error::fromErrno(errno, "truncate", path) : Error{};
}

// A file of exactly maxBytes is accepted. The limit is tested against the reported size and again
// while reading.
std::expected<std::string, Error> readFile(const std::string& path, size_t maxBytes)
{
    struct stat st {};
    auto fd = openRegular(path, st);
    if (!fd) {
        return std::unexpected(fd.error());
    }
    // The descriptor is a plain int, so each exit after the open has to close it. The Error is
    // built before this runs, so close can't disturb its errno.
    const auto fail = [&](Error err) {
        sysfs::close(*fd);
        return std::unexpected(std::move(err));
    };
    const auto tooLarge = [&] { return Error::make("read " + path + ": file too large", EFBIG); };
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        return fail(tooLarge());
    }
    std::string out;
    // Only a hint: files that report size 0 but have content, as under /proc, are still read to
    // the end.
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
            // out never holds more than maxBytes, so the subtraction can't wrap. With a limit of
            // 10 and 8 bytes held, 2 more pass and 3 end here.
            return fail(tooLarge());
        }
        out.append(buf, static_cast<size_t>(n));
    }
    sysfs::close(*fd);
    return out;
}

// ---- Write probe and file locks ---------------------------------------------------------------

std::expected<int, Error> openDirBase(const std::string& path)
{
#if defined(O_PATH)
    constexpr int kFlags = O_PATH | O_DIRECTORY;
#elif defined(O_SEARCH)
    constexpr int kFlags = O_SEARCH | O_DIRECTORY;
#else
    constexpr int kFlags = O_RDONLY | O_DIRECTORY;
#endif
    if (hasNul(path)) {
        return std::unexpected(nulError("open", path));
    }
    int fd;
    do {
        // Links are followed throughout the path, the last element included, unlike in
        // openDirNoFollow.
        fd = ::open(path.c_str(), kFlags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return std::unexpected(Error::fromErrno(errno, "open", path));
    }
    return fd;
}

// O_EXCL fails with EEXIST if the name is taken, even by a dangling link, so success means that
// this call created the file.
std::expected<int, Error> createExclusiveAt(int dir, const std::string& dirPath,
                                            const std::string& name, mode_t mode)
{
    const std::string path = joinPath(dirPath, name);
    if (hasNul(name) || hasNul(dirPath)) {
        return std::unexpected(nulError("open", path));
    }
    if (int e = injected(Call::Open, path)) {
        return std::unexpected(Error::fromErrno(e, "open", path));
    }
    constexpr int kFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd;
    do {
        fd = ::openat(dir, name.c_str(), kFlags, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return std::unexpected(Error::fromErrno(errno, "open", path));
    }
    return fd;
}

// The overload for callers that want an Error. Its result can serve as the `mine` that
// unlinkIfSame compares with.
std::expected<struct stat, Error> fstat(int fd, const std::string& path)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return std::unexpected(Error::fromErrno(errno, "stat", path));
    }
    return st;
}

// Removes the name only if it still leads to the file described by mine, judged by device and
// inode. A different file now under that name is left in place.
Error unlinkIfSame(int dir, const std::string& dirPath, const std::string& name,
                   const struct stat& mine)
{
    const std::string path = joinPath(dirPath, name);
    if (hasNul(name) || hasNul(dirPath)) {
        return nulError("remove", path);
    }
    struct stat now {};
    if (::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
        return Error::fromErrno(errno, "remove", path);
    }
    if (now.st_dev != mine.st_dev || now.st_ino != mine.st_ino) {
        return Error::make("remove " + path + ": no longer the file created here");
    }
    if (::unlinkat(dir, name.c_str(), 0) != 0) {
        return Error::fromErrno(errno, "remove", path);
    }
    return {};
}

// Without patience it waits as long as it takes; with a patience of 0 it tries once. The lock
// belongs to the open file, so it goes when the last descriptor for it is closed.
Error lockExclusive(int fd, const std::string& path,
                    std::optional<std::chrono::milliseconds> patience)
{
    if (!patience) {
        const int r = noIntr([&] { return ::flock(fd, LOCK_EX); });
        return r != 0 ? Error::fromErrno(errno, "lock", path) : Error{};
    }
    // flock has no timed wait: asked without blocking until the patience runs out.
    const auto deadline = std::chrono::steady_clock::now() + *patience;
    // The deadline is tested after each try, so there is at least one. With 12 ms, tries come at
    // about 0, 5, 10 and 15 ms, and the last one gives up. The steady clock keeps changes of the
    // system time out of it.
    for (;;) {
        if (noIntr([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0) {
            return {};
        }
        // EWOULDBLOCK alone means that someone holds the lock; waiting wouldn't cure any other
        // error.
        if (errno != EWOULDBLOCK) {
            return Error::fromErrno(errno, "lock", path);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return Error::make("lock " + path + ": held by another process", EWOULDBLOCK);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace velkin::sysfs
