#include "core/trash/put_back.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <set>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/privileged/cause.h"
#include "core/privileged/client.h"
#include "core/trash/access_requests.h"
#include "core/trash/breadcrumb.h"
#include "core/trash/item_identity.h"
#include "core/trash/journal_runs.h"
#include "core/trash/no_replace.h"
#include "core/trash/put_back_policy.h"
#include "core/trash/service_steps.h"
#include "core/trash/volume_trash.h"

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

// Marks go to disk this often, so that a put back cut short loses little of what it did.
constexpr size_t kMarkBatch = 64;

// What one put back has found of the volumes its records name, so that thousands of items on
// one volume read the list of mounts once.
using VolumeChecks = std::map<std::pair<std::string, uint64_t>, Error>;

// The Trash folders a record may name: ~/.Trash, and for a volume's item the Trash of a volume
// mounted now whose device is the one recorded.
Error checkTrashFolder(const JournalRecord& r, const std::string& home, VolumeChecks& volumes)
{
    const std::string dir = parentDir(r.item.trashPath);
    if (!home.empty() && dir == joinPath(home, ".Trash")) {
        return {};
    }
    if (r.item.volume.empty() || dir != volumeTrashPath(r.item.volume, ::geteuid())) {
        return Error::make(r.item.trashPath + ": not in a Trash folder; the record is refused",
                           EINVAL);
    }
    auto [it, fresh] = volumes.try_emplace({r.item.volume, r.item.volumeDevice});
    if (fresh) {
        it->second = checkRecordedVolume(r.item.volume, r.item.volumeDevice, ::geteuid());
    }
    if (it->second) {
        return it->second.wrap(r.item.trashPath + ": not in a Trash folder; the record is refused");
    }
    return {};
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
    const sysfs::At at{fd->get(), baseName(r.item.trashPath), r.item.trashPath};
    auto id = sysfs::identityAt(at);
    if (!id) {
        if (id.error().isNotFound()) {
            return notInTrash(r);
        }
        return refusedOrFailed(id.error(), trashDir);
    }
    const auto verdict = ItemIdentity::of(r).matches(at, *id, ItemIdentity::Place::Trash);
    if (verdict == ItemIdentity::Verdict::Unsure) {
        return {PutBackStatus::Failed, Error::make(r.item.trashPath + ": " + kCannotTellItem), {}};
    }
    if (verdict == ItemIdentity::Verdict::Other) {
        return {PutBackStatus::NotInTrash,
                Error::make(r.item.trashPath +
                                ": no longer in the Trash (another item has its name there now)",
                            ENOENT),
                {}};
    }
    trashFd = std::move(*fd);
    return {PutBackStatus::PutBack, {}, {}};
}

// Whether the item is at its original path already.
bool backInPlace(const JournalRecord& r)
{
    const std::string dir = parentDir(r.item.originalPath);
    auto fd = sysfs::openDirNoFollow(sysfs::At{AT_FDCWD, dir, dir});
    if (!fd) {
        return false;
    }
    const sysfs::At at{fd->get(), baseName(r.item.originalPath), r.item.originalPath};
    auto id = sysfs::identityAt(at);
    return id && ItemIdentity::of(r).matches(at, *id, ItemIdentity::Place::Back) ==
                     ItemIdentity::Verdict::Same;
}

Attempt alreadyBack(const JournalRecord& r)
{
    return {PutBackStatus::AlreadyBack,
            Error::make(r.item.originalPath + ": already back in its place", EEXIST),
            {}};
}

// A folder vanished on the way back is made again only where our items come from: the home
// folder, or below a Library folder the scan searched.
bool mayMakeBelow(const std::string& dir, const std::string& home,
                  const std::vector<std::string>& libraryRoots)
{
    if (!home.empty() && sameOrBelow(dir, home)) {
        return true;
    }
    return std::any_of(libraryRoots.begin(), libraryRoots.end(), [&](const std::string& root) {
        return !root.empty() && root != "/" && sameOrBelow(dir, cleanPath(root));
    });
}

Attempt tryOnce(const JournalRecord& r, const std::string& home, const PutBackOptions& options,
                bool dryRun, std::vector<std::string>& made, VolumeChecks& volumes)
{
    made.clear();
    if (Error err = checkTrashFolder(r, home, volumes)) {
        return {PutBackStatus::Failed, err, {}};
    }
    if (r.fromBreadcrumb) {
        const ScanPlaces places{home, options.libraryRoots, options.applicationRoots};
        if (Error err = breadcrumbPlaceAllowed(r.item.originalPath, places)) {
            return {PutBackStatus::Failed, err, {}};
        }
    }
    sysfs::Fd trashFd;
    if (Attempt found = findInTrash(r, trashFd); found.status != PutBackStatus::PutBack) {
        if (found.status == PutBackStatus::NotInTrash && backInPlace(r)) {
            return alreadyBack(r);
        }
        return found;
    }

    const std::string& dest = r.item.originalPath;
    const std::string destDir = parentDir(dest);
    const std::string destName = baseName(dest);
    auto anchor = nearestFolder(destDir);
    if (!anchor) {
        return refusedOrFailed(anchor.error(), destDir);
    }
    if (r.fromBreadcrumb) {
        // Only into a folder that is there and the user's own: a breadcrumb makes none.
        if (!anchor->missing.empty()) {
            return {PutBackStatus::Failed,
                    Error::make("the folder " + destDir + " no longer exists", ENOENT),
                    {}};
        }
        auto st = sysfs::fstat(anchor->fd.get(), anchor->path);
        if (!st) {
            return refusedOrFailed(st.error(), destDir);
        }
        if (Error err = breadcrumbFolderAllowed(dest, *st, ::geteuid())) {
            return {PutBackStatus::Failed, err, {}};
        }
    }

    if (anchor->missing.empty()) {
        // Looked at first so that a dry run can tell; the rename itself refuses to replace too.
        auto there = sysfs::lstatAt(sysfs::At{anchor->fd.get(), destName, dest});
        if (there && backInPlace(r)) {
            return alreadyBack(r);  // by another put back, an instant ago
        }
        if (there) {
            return {PutBackStatus::Taken,
                    Error::make(dest + ": something else is there now", EEXIST),
                    {}};
        }
        if (!there.error().isNotFound()) {
            return refusedOrFailed(there.error(), destDir);
        }
    } else {
        const bool ours = mayMakeBelow(anchor->path, home, options.libraryRoots);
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

    const sysfs::At back{dirFd.get(), destName, dest};
    const sysfs::At inTrash{trashFd.get(), baseName(r.item.trashPath), r.item.trashPath};
    auto st = sysfs::lstatAt(inTrash);
    Error err = st ? renameNeverReplacing(inTrash, *st, back) : st.error();
    if (!err) {
        removeBreadcrumb(back);
        return {PutBackStatus::PutBack, {}, {}};
    }
    // Another put back of the same item got there first.
    if ((err.code() == EEXIST || err.isNotFound()) && backInPlace(r)) {
        return alreadyBack(r);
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

// Whether a refusal to put `r` back comes from who owns the folder it goes into (or the item, a
// folder): then only an administrator can overcome it.
bool forAdministrator(const JournalRecord& r)
{
    if (r.fromBreadcrumb) {
        return false;  // a breadcrumb's word never goes to root
    }
    const std::string dirText = parentDir(r.item.originalPath);
    auto dir = sysfs::openDirNoFollow(sysfs::At{AT_FDCWD, dirText, dirText});
    auto folder = dir ? sysfs::fstat(dir->get(), dirText)
                      : std::expected<struct stat, Error>(std::unexpected(dir.error()));
    auto item = sysfs::lstat(r.item.trashPath);
    return folder && item && privileged::ownedBeyondTheUser(*folder, *item, ::geteuid());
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
            return record.state == ItemState::PutBack || backInPlace(record) ? ItemState::PutBack
                                                                             : ItemState::Gone;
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
    std::vector<JournalRecord> resolved;
    const auto writeMarks = [&] {
        if (journal != nullptr && !marks.empty()) {
            if (Error err = markItems(*journal, marks, resolved); err && !outcome.journalError) {
                outcome.journalError = err;
            }
        }
        marks.clear();
        resolved.clear();
    };
    const auto markOf = [&](const JournalRecord& r, PutBackStatus status) {
        std::optional<ItemState> mark;
        if ((status == PutBackStatus::PutBack || status == PutBackStatus::AlreadyBack) &&
            r.state != ItemState::PutBack) {
            mark = ItemState::PutBack;
        } else if (status == PutBackStatus::NotInTrash && r.state == ItemState::InTrash) {
            // Not there because we put it back earlier is no news.
            mark = ItemState::Gone;
        }
        // A breadcrumb's item is not the journal's to mark: its number is not the journal's.
        if (mark && !options.dryRun && !r.fromBreadcrumb) {
            if (r.fromIntent) {
                resolved.push_back(r);
            }
            marks.push_back({.run = r.run, .seq = r.seq, .time = now(), .state = *mark});
        }
    };
    std::vector<size_t> forHelper;  // results put back by the privileged helper
    AccessRequests access(options.requestAccess);
    VolumeChecks volumes;
    std::set<std::pair<std::string, uint64_t>> seen;
    for (const JournalRecord& r : items) {
        if (options.stop.stop_requested()) {
            outcome.stopped = true;
            break;
        }
        if (!seen.insert({r.run, r.seq}).second) {
            continue;  // named twice: one item, put back once
        }
        PutBackResult result;
        result.record = r;
        Attempt a = tryOnce(r, home, options, options.dryRun, result.madeFolders, volumes);
        if (a.status == PutBackStatus::Refused && !options.dryRun && options.elevation &&
            forAdministrator(r)) {
            // Waits for the one approval of this put back, after the loop.
            forHelper.push_back(outcome.results.size());
            result.status = a.status;
            result.error = a.error;
            outcome.results.push_back(std::move(result));
            if (options.progress) {
                options.progress(outcome.results.size(), items.size());
            }
            continue;
        }
        // Once a stop is asked for, nobody is there to answer a folder chooser.
        if (a.status == PutBackStatus::Refused && !options.dryRun && options.requestAccess &&
            !options.stop.stop_requested()) {
            if (access.ask(a.accessDir, parentDir(r.item.trashPath))) {
                a = tryOnce(r, home, options, false, result.madeFolders, volumes);
            } else {
                a.status = PutBackStatus::Declined;
            }
        }
        result.status = a.status;
        result.error = a.error;
        if (a.status == PutBackStatus::PutBack && !options.dryRun && options.services != nullptr) {
            result.serviceError = restoreServices(r, *options.services, options.privilegedStart,
                                                  result.jobStarted);
        }
        markOf(r, a.status);
        outcome.results.push_back(std::move(result));
        if (marks.size() >= kMarkBatch) {
            writeMarks();
        }
        if (options.progress) {
            options.progress(outcome.results.size(), items.size());
        }
    }
    if (!forHelper.empty() && !options.stop.stop_requested()) {
        std::vector<privileged::HelperPutBack> request;
        for (size_t k : forHelper) {
            const JournalRecord& r = outcome.results[k].record;
            request.push_back({r.item.trashPath,
                               sysfs::Identity{.device = r.item.device,
                                               .inode = r.item.inode,
                                               .bornNs = r.bornNs},
                               r.item.originalPath, r.item.job.starts_with("system/")});
        }
        auto answers = privileged::putBackWithHelper(*options.elevation, ::geteuid(), request);
        for (size_t n = 0; n < forHelper.size(); ++n) {
            PutBackResult& result = outcome.results[forHelper[n]];
            if (answers[n].done) {
                result.status = PutBackStatus::PutBack;
                result.error = {};
                if (request[n].startJob) {
                    // The helper loaded the daemon's job again itself, in the same approval.
                    result.jobStarted = !answers[n].job.empty();
                    if (answers[n].jobError) {
                        result.serviceError = answers[n].jobError.wrap(
                            "its job " + result.record.item.job + " did not start again");
                    }
                } else if (options.services != nullptr) {
                    result.serviceError = restoreServices(result.record, *options.services,
                                                          options.privilegedStart,
                                                          result.jobStarted);
                }
            } else {
                result.error = answers[n].reason.wrap("put back " + result.record.item.originalPath);
            }
            markOf(result.record, result.status);
        }
    }
    writeMarks();
    return outcome;
}

}  // namespace velkin
