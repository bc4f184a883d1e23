#include "core/trash/trash.h"

#include <fcntl.h>

#include <cerrno>
#include <unordered_map>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/trash/earlier_moves.h"
#include "core/trash/placement.h"
#include "core/trash/trash_folder.h"
#include "core/trash/trash_name.h"

namespace velkin {

namespace {

// The path without trailing "/" (a path of slashes only stays "/").
std::string_view trimmed(std::string_view p)
{
    while (p.size() > 1 && p.back() == '/') {
        p.remove_suffix(1);
    }
    return p;
}

// The folder holding the item, as written in its path ("." for a bare name).
std::string parentText(std::string_view p)
{
    p = trimmed(p);
    const size_t slash = p.rfind('/');
    if (slash == std::string_view::npos) {
        return ".";
    }
    return slash == 0 ? "/" : std::string(p.substr(0, slash));
}

// The outcome of one try at one item.
struct Attempt {
    enum class Verdict {
        Moved,
        Refused,   // for lack of permission: ask for access and try once more
        NotMoved,  // left where it is for a reason of its own; the run goes on
        Gone,      // nothing at its path (any more)
        Failed,    // ends the run
    };
    Verdict verdict;
    Error err;
    std::string trashName;
    struct stat st {};
};

Attempt attemptWith(Attempt::Verdict verdict, const Error& err)
{
    Attempt a{verdict, err, {}, {}};
    return a;
}

Attempt::Verdict verdictOf(const Error& err)
{
    if (err.isPermission()) {
        return Attempt::Verdict::Refused;
    }
    if (err.code() == ELOOP) {
        return Attempt::Verdict::NotMoved;  // its path crosses a link
    }
    if (err.isNotFound() || err.code() == ENOTDIR) {
        return Attempt::Verdict::Gone;
    }
    return Attempt::Verdict::Failed;
}

// Opens the item's folder without following any link, looks at the item itself and renames it
// into the Trash relative to both folders: what moves is the entry listed, or nothing.
Attempt tryMove(const std::string& p, const std::string& base, TrashFolder& trash, NameState& names)
{
    const std::string dirText = parentText(p);
    auto dir = sysfs::openDirNoFollow(sysfs::At{AT_FDCWD, dirText, dirText});
    if (!dir) {
        return attemptWith(verdictOf(dir.error()), dir.error());
    }
    const sysfs::At item{dir->get(), base, p};
    auto st = sysfs::lstatAt(item);
    if (!st) {
        return attemptWith(verdictOf(st.error()), st.error());
    }
    if (auto fd = trash.fd(); !fd) {
        const Error& err = fd.error();
        return attemptWith(
            err.isPermission() ? Attempt::Verdict::Refused : Attempt::Verdict::Failed, err);
    }
    Placement placed = placeInTrash(item, *st, trash, names);
    switch (placed.result) {
        case Placement::Result::Moved:
            return {Attempt::Verdict::Moved, {}, std::move(placed.name), *st};
        case Placement::Result::NoName:
            return attemptWith(Attempt::Verdict::NotMoved, placed.err);
        case Placement::Result::Refused:
            return attemptWith(Attempt::Verdict::Refused, placed.err);
        case Placement::Result::Failed:
            break;
    }
    // A source gone between the look and the rename is gone, not a failure of its own.
    const Attempt::Verdict v = verdictOf(placed.err);
    return attemptWith(v == Attempt::Verdict::Gone ? v : Attempt::Verdict::Failed, placed.err);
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
    for (int n = 0; n <= kMaxCounter; ++n) {
        std::string candidate = joinPath(dir, trashName(base, n));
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

// Which failures of one item end the run and which leave that item behind and go on:
// - a permission refusal: two access requests and one retry; refused again, failedPerm;
// - left behind with a reason (notMoved): a path with a NUL byte, a path that crosses a
//   symbolic link, no free name in the Trash (every counter taken, or no name fits);
// - gone from its path: moved if it went with an earlier item of this run, left behind if it was
//   reached through a link that went earlier; otherwise the run ends;
// - anything else ends the run ("move <path> to Trash: <cause>"): another volume, an I/O error, a
//   Trash that turned into a link.
std::expected<MoveOutcome, Error> moveToTrash(const std::vector<MoveItem>& items,
                                              const MoveOptions& options)
{
    MoveOutcome outcome;
    if (items.empty()) {
        return outcome;
    }
    auto trashPath = trashDir();
    if (!trashPath) {
        return std::unexpected(trashPath.error());
    }
    auto trash = TrashFolder::open(*trashPath);
    if (!trash) {
        return std::unexpected(trash.error());
    }

    // Per base name, so that many items of one name do not try the same taken names again.
    std::unordered_map<std::string, NameState> names;
    EarlierMoves earlier;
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
        const auto leave = [&](const Error& reason) {
            outcome.notMoved.push_back({p, reason.wrap("move " + p + " to Trash")});
        };
        if (p.empty()) {
            next();
            continue;
        }
        const std::string base = baseName(p);
        // Names that stand for a folder only through its parent or the root: nothing to rename.
        if (base == "." || base == ".." || base == "/") {
            outcome.failedPerm.push_back(p);
            next();
            continue;
        }
        if (sysfs::hasNul(p)) {
            outcome.notMoved.push_back({p, sysfs::nulError("move", p + " to Trash")});
            next();
            continue;
        }

        NameState& state = names[base];
        Attempt a = tryMove(p, base, *trash, state);
        if (a.verdict == Attempt::Verdict::Refused) {
            if (options.requestAccess) {
                options.requestAccess(parentDir(trimmed(p)));
                options.requestAccess(trash->path());
            }
            // One retry, from the name that was refused.
            a = tryMove(p, base, *trash, state);
            if (a.verdict == Attempt::Verdict::Refused) {
                outcome.failedPerm.push_back(p);
                next();
                continue;
            }
        }
        if (a.verdict == Attempt::Verdict::Gone) {
            switch (earlier.find(cleanPath(p), *trash)) {
                case EarlierMoves::Verdict::MovedWithIt:
                    outcome.moved.push_back(p);
                    next();
                    continue;
                case EarlierMoves::Verdict::CrossedALink:
                    leave(
                        Error::make("its path crossed a symbolic link that went to the Trash "
                                    "before it",
                                    ELOOP));
                    next();
                    continue;
                case EarlierMoves::Verdict::NotThere:
                    a.verdict = Attempt::Verdict::Failed;
                    break;
            }
        }
        switch (a.verdict) {
            case Attempt::Verdict::Failed:
                return std::unexpected(a.err.wrap("move " + p + " to Trash"));
            case Attempt::Verdict::NotMoved:
                leave(a.err);
                break;
            case Attempt::Verdict::Moved: {
                earlier.add(cleanPath(p), a.trashName);
                outcome.moved.push_back(p);
                if (options.journal) {
                    const Error err = options.journal->recordMove(MovedItem{
                        .originalPath = p,
                        .trashPath = joinPath(trash->path(), a.trashName),
                        .kind = item.kind,
                        .scope = item.scope,
                        .sizeBytes = item.sizeBytes,
                        .device = static_cast<uint64_t>(a.st.st_dev),
                        .inode = static_cast<uint64_t>(a.st.st_ino),
                    });
                    if (err && !outcome.journalError) {
                        outcome.journalError = err;
                    }
                }
                break;
            }
            case Attempt::Verdict::Refused:
            case Attempt::Verdict::Gone:
                break;  // handled above
        }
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
    MoveOptions options;
    options.requestAccess = requestAccess;
    auto outcome = moveToTrash(items, options);
    if (!outcome) {
        return std::unexpected(outcome.error());
    }
    if (outcome->notMoved.empty()) {
        return std::move(outcome->failedPerm);
    }
    // This form has only the one list of what stayed behind: the items left for a reason of
    // their own go there too, in input order, so that no caller takes them for moved.
    std::unordered_map<std::string, int> left;
    for (const std::string& p : outcome->failedPerm) {
        ++left[p];
    }
    for (const MoveOutcome::NotMoved& n : outcome->notMoved) {
        ++left[n.path];
    }
    std::vector<std::string> stayed;
    for (const std::string& p : paths) {
        if (auto it = left.find(p); it != left.end() && it->second > 0) {
            --it->second;
            stayed.push_back(p);
        }
    }
    return stayed;
}

}  // namespace velkin
