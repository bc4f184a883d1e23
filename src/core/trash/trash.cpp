#include "core/trash/trash.h"

#include <cerrno>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"

namespace velkin {

namespace {

// Far beyond any real pile of same-named items; only a broken or hostile Trash gets here.
constexpr int kMaxCounter = 10000;

std::string candidateName(std::string_view base, int n)
{
    if (n == 0) {
        return std::string(base);
    }
    const std::string_view ext = extension(base);
    const std::string_view stem = base.substr(0, base.size() - ext.size());
    std::string name(stem);
    name.append(" (").append(std::to_string(n)).append(")").append(ext);
    return name;
}

// The first free destination with counter `n` or above; "free" means nothing is there, not even
// a dangling link. Sets `n` to the counter of the name returned.
std::expected<std::string, Error> freeName(const std::string& dir, std::string_view base, int& n)
{
    for (; n <= kMaxCounter; ++n) {
        std::string candidate = joinPath(dir, candidateName(base, n));
        auto st = sysfs::lstat(candidate);
        if (!st && st.error().isNotFound()) {
            return candidate;
        }
        if (!st) {
            return std::unexpected(st.error().wrap("find a free name in Trash folder " + dir));
        }
    }
    return std::unexpected(Error::make("find a free name in Trash folder " + dir +
                                       ": every name for " + std::string(base) + " up to counter " +
                                       std::to_string(kMaxCounter) + " is taken"));
}

bool unsupported(const Error& err)
{
    const int c = err.code();
    return c == EINVAL || c == ENOSYS || c == ENOTSUP || c == EOPNOTSUPP;
}

// Renames without ever replacing an entry in the Trash. Where the file system cannot refuse
// an existing destination itself, a check just before a plain rename is the best left.
Error renameExclusive(const std::string& from, const std::string& to)
{
    Error err = sysfs::renameNoReplace(from, to);
    if (!err || !unsupported(err)) {
        return err;
    }
    auto st = sysfs::lstat(to);
    if (st) {
        return Error::fromErrno(EEXIST, "rename", from, to);
    }
    if (!st.error().isNotFound()) {
        return st.error();
    }
    return sysfs::rename(from, to);
}

bool sameOrBelow(const std::string& path, const std::string& dir)
{
    if (path == dir) {
        return true;
    }
    if (dir == "/") {
        return path.starts_with('/');
    }
    return path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/';
}

// Moves from this run, cleaned. A source that vanished because it went with one of them (ticked
// twice, or inside a folder moved before it) has been moved too.
class MovedSet {
public:
    void add(const std::string& path) { moved_.push_back(cleanPath(path)); }

    bool covers(const std::string& path) const
    {
        const std::string p = cleanPath(path);
        for (const std::string& m : moved_) {
            if (sameOrBelow(p, m)) {
                // Only when it really is gone from where it was.
                auto st = sysfs::lstat(path);
                return !st && st.error().isNotFound();
            }
        }
        return false;
    }

private:
    std::vector<std::string> moved_;
};

enum class Outcome { Moved, Refused, Failed };

// Tries `from` into `trash`, starting at counter `n`, taking the next counter whenever the
// destination turns out to be taken.
Outcome tryMove(const std::string& from, const std::string& trash, std::string_view base, int& n,
                Error& err)
{
    for (;;) {
        auto dest = freeName(trash, base, n);
        if (!dest) {
            err = dest.error();
            return Outcome::Failed;
        }
        err = renameExclusive(from, *dest);
        if (!err) {
            return Outcome::Moved;
        }
        if (err.code() == EEXIST) {
            ++n;
            continue;
        }
        return err.isPermission() ? Outcome::Refused : Outcome::Failed;
    }
}

}  // namespace

std::expected<std::string, Error> trashDir()
{
    auto home = homeDir();
    if (!home) {
        return home;
    }
    return joinPath(*home, ".Trash");
}

std::expected<std::string, Error> uniqueTrashPath(const std::string& dir, std::string_view base)
{
    int n = 0;
    return freeName(dir, base, n);
}

std::expected<MoveOutcome, Error> moveToTrash(const std::vector<MoveItem>& items,
                                              const MoveOptions& options)
{
    MoveOutcome outcome;
    if (items.empty()) {
        return outcome;
    }
    auto trash = trashDir();
    if (!trash) {
        return std::unexpected(trash.error());
    }
    if (Error err = sysfs::mkdirAll(*trash, 0755)) {
        return std::unexpected(err);
    }

    MovedSet moved;
    size_t done = 0;
    for (const MoveItem& item : items) {
        if (options.stop.stop_requested()) {
            outcome.stopped = true;
            break;
        }
        const std::string& p = item.path;
        const auto next = [&] {
            if (options.progress) {
                options.progress(++done, items.size());
            }
        };
        if (p.empty()) {
            next();
            continue;
        }
        const std::string base = baseName(p);
        if (base == "." || base == "/") {
            outcome.failedPerm.push_back(p);
            next();
            continue;
        }

        int n = 0;
        Error err;
        Outcome out = tryMove(p, *trash, base, n, err);
        if (out == Outcome::Refused) {
            if (options.requestAccess) {
                options.requestAccess(parentDir(p));
                options.requestAccess(*trash);
            }
            // One retry, aimed at the destination picked before the refusal.
            out = tryMove(p, *trash, base, n, err);
            if (out == Outcome::Refused) {
                outcome.failedPerm.push_back(p);
                next();
                continue;
            }
        }
        if (out == Outcome::Failed && err.isNotFound() && moved.covers(p)) {
            next();
            continue;
        }
        if (out == Outcome::Failed) {
            return std::unexpected(err.wrap("move " + p + " to Trash"));
        }
        moved.add(p);
        outcome.moved.push_back(p);
        next();
    }
    return outcome;
}

std::expected<std::vector<std::string>, Error> moveToTrash(const std::vector<std::string>& paths,
                                                           const FolderAccessRequest& requestAccess)
{
    std::vector<MoveItem> items;
    items.reserve(paths.size());
    for (const std::string& p : paths) {
        items.push_back(MoveItem{p, {}, {}, 0});
    }
    auto outcome = moveToTrash(items, MoveOptions{.requestAccess = requestAccess});
    if (!outcome) {
        return std::unexpected(outcome.error());
    }
    return std::move(outcome->failedPerm);
}

}  // namespace velkin
