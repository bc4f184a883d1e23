#include "core/trash/put_back.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/trash/journal_runs.h"

namespace velkin {

namespace {

constexpr mode_t kFolderMode = 0755;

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

// Items are only ever found in Library folders (and the bundle, whose folder does not vanish).
bool withinLibrary(const std::string& path)
{
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) {
            j = path.size();
        }
        if (path.compare(i, j - i, "Library") == 0) {
            return true;
        }
        i = j + 1;
    }
    return false;
}

int64_t now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The outcome of one try, and for a refusal the folder to ask access for.
struct Attempt {
    PutBackStatus status = PutBackStatus::Failed;
    Error error;
    std::string accessDir;
};

Attempt refusedOrFailed(const Error& err, const std::string& dir)
{
    if (err.isPermission()) {
        return {PutBackStatus::Refused, err, dir};
    }
    return {PutBackStatus::Failed, err, {}};
}

Attempt notInTrash(const JournalRecord& r)
{
    return {PutBackStatus::NotInTrash,
            Error::make(r.item.trashPath + ": no longer in the Trash", ENOENT),
            {}};
}

// The nearest folder of `dir` (or `dir` itself) that exists, opened without following links,
// and the names of the folders missing below it, from the top down.
struct Anchor {
    sysfs::Fd fd;
    std::string path;
    std::vector<std::string> missing;
};

std::expected<Anchor, Error> nearestFolder(const std::string& dir)
{
    std::vector<std::string> missing;
    std::string cur = dir;
    for (;;) {
        auto fd = sysfs::openDirNoFollow(sysfs::At{AT_FDCWD, cur, cur});
        if (fd) {
            std::reverse(missing.begin(), missing.end());
            return Anchor{std::move(*fd), cur, std::move(missing)};
        }
        if (!fd.error().isNotFound() || cur == "/") {
            return std::unexpected(fd.error());
        }
        missing.push_back(baseName(cur));
        cur = parentDir(cur);
    }
}

// The item is found by what it is, not by its name: in the Trash, a name can be reused by
// the next item moved there after the Trash was emptied.
Attempt findInTrash(const JournalRecord& r, sysfs::Fd& trashFd)
{
    const std::string trashDir = parentDir(r.item.trashPath);
    auto fd = sysfs::openDirNoFollow(sysfs::At{AT_FDCWD, trashDir, trashDir});
    if (!fd) {
        if (fd.error().isNotFound()) {
            return notInTrash(r);
        }
        return refusedOrFailed(fd.error(), trashDir);
    }
    auto id = sysfs::identityAt(sysfs::At{fd->get(), baseName(r.item.trashPath), r.item.trashPath});
    if (!id) {
        if (id.error().isNotFound()) {
            return notInTrash(r);
        }
        return refusedOrFailed(id.error(), trashDir);
    }
    const bool otherBirth = r.bornNs && id->bornNs && *r.bornNs != *id->bornNs;
    if (id->device != r.item.device || id->inode != r.item.inode || otherBirth) {
        return {PutBackStatus::NotInTrash,
                Error::make(r.item.trashPath +
                                ": no longer in the Trash (another item has its name there now)",
                            ENOENT),
                {}};
    }
    trashFd = std::move(*fd);
    return {PutBackStatus::PutBack, {}, {}};
}

Attempt tryOnce(const JournalRecord& r, const std::string& home, bool dryRun,
                std::vector<std::string>& made)
{
    made.clear();
    sysfs::Fd trashFd;
    if (Attempt found = findInTrash(r, trashFd); found.status != PutBackStatus::PutBack) {
        return found;
    }

    const std::string& dest = r.item.originalPath;
    const std::string destDir = parentDir(dest);
    const std::string destName = baseName(dest);
    auto anchor = nearestFolder(destDir);
    if (!anchor) {
        return refusedOrFailed(anchor.error(), destDir);
    }

    if (anchor->missing.empty()) {
        // Looked at first so that a dry run can tell; the rename itself refuses to replace too.
        auto there = sysfs::lstatAt(sysfs::At{anchor->fd.get(), destName, dest});
        if (there) {
            return {PutBackStatus::Taken,
                    Error::make(dest + ": something else is there now", EEXIST),
                    {}};
        }
        if (!there.error().isNotFound()) {
            return refusedOrFailed(there.error(), destDir);
        }
    } else {
        const bool ours =
            (!home.empty() && sameOrBelow(anchor->path, home)) || withinLibrary(anchor->path);
        auto st = sysfs::fstat(anchor->fd.get(), anchor->path);
        if (!ours || !st || static_cast<uint64_t>(st->st_dev) != r.item.device) {
            return {PutBackStatus::Failed,
                    Error::make("the folder " + destDir + " no longer exists", ENOENT),
                    {}};
        }
    }

    std::string dirPath = anchor->path;
    for (const std::string& name : anchor->missing) {
        dirPath = joinPath(dirPath, name);
        made.push_back(dirPath);
    }
    if (dryRun) {
        return {PutBackStatus::PutBack, {}, {}};
    }

    sysfs::Fd dirFd = std::move(anchor->fd);
    dirPath = anchor->path;
    made.clear();
    for (const std::string& name : anchor->missing) {
        const sysfs::At next{dirFd.get(), name, joinPath(dirPath, name)};
        Error err = sysfs::mkdirAt(next, kFolderMode);
        if (err && err.code() != EEXIST) {
            return refusedOrFailed(err, dirPath);
        }
        if (!err) {
            made.push_back(next.path);
        }
        // Inside the folder already held, so only the new element itself can be a link.
        auto fd = sysfs::openDirNoFollowLast(next);
        if (!fd) {
            return refusedOrFailed(fd.error(), dirPath);
        }
        dirFd = std::move(*fd);
        dirPath = next.path;
    }

    Error err = sysfs::renameAtNoReplace(
        sysfs::At{trashFd.get(), baseName(r.item.trashPath), r.item.trashPath},
        sysfs::At{dirFd.get(), destName, dest});
    if (!err) {
        return {PutBackStatus::PutBack, {}, {}};
    }
    if (err.code() == EEXIST) {
        return {
            PutBackStatus::Taken, Error::make(dest + ": something else is there now", EEXIST), {}};
    }
    if (err.isNotFound()) {
        return notInTrash(r);
    }
    if (err.code() == EXDEV) {
        return {PutBackStatus::Failed, err.wrap(destDir + " is on another volume now"), {}};
    }
    return refusedOrFailed(err, destDir);
}

}  // namespace

ItemState trashState(const JournalRecord& record)
{
    sysfs::Fd fd;
    const Attempt found = findInTrash(record, fd);
    switch (found.status) {
        case PutBackStatus::PutBack:
            return ItemState::InTrash;
        case PutBackStatus::NotInTrash:
            return record.state == ItemState::PutBack ? ItemState::PutBack : ItemState::Gone;
        default:
            return record.state;
    }
}

size_t PutBackOutcome::count(PutBackStatus status) const
{
    return static_cast<size_t>(
        std::count_if(results.begin(), results.end(),
                      [status](const PutBackResult& r) { return r.status == status; }));
}

PutBackOutcome putBack(const std::vector<JournalRecord>& items, const JournalFile* journal,
                       const PutBackOptions& options)
{
    PutBackOutcome outcome;
    std::string home;
    if (auto h = homeDir()) {
        home = cleanPath(*h);
    }
    std::vector<JournalMark> marks;
    for (const JournalRecord& r : items) {
        if (options.stop.stop_requested()) {
            outcome.stopped = true;
            break;
        }
        PutBackResult result;
        result.record = r;
        Attempt a = tryOnce(r, home, options.dryRun, result.madeFolders);
        // Once a stop is asked for, nobody is there to answer a folder chooser.
        if (a.status == PutBackStatus::Refused && !options.dryRun && options.requestAccess &&
            !options.stop.stop_requested()) {
            options.requestAccess(a.accessDir);
            options.requestAccess(parentDir(r.item.trashPath));
            a = tryOnce(r, home, false, result.madeFolders);
        }
        result.status = a.status;
        result.error = a.error;
        if (!options.dryRun && a.status == PutBackStatus::PutBack) {
            marks.push_back(
                {.run = r.run, .seq = r.seq, .time = now(), .state = ItemState::PutBack});
        } else if (!options.dryRun && a.status == PutBackStatus::NotInTrash &&
                   r.state != ItemState::PutBack) {
            // Not there because we put it back earlier is no news.
            marks.push_back({.run = r.run, .seq = r.seq, .time = now(), .state = ItemState::Gone});
        }
        outcome.results.push_back(std::move(result));
        if (options.progress) {
            options.progress(outcome.results.size(), items.size());
        }
    }
    if (journal != nullptr && !marks.empty()) {
        outcome.journalError = markItems(*journal, marks);
    }
    return outcome;
}

}  // namespace velkin
