#include "core/trash/trash.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/privileged/cause.h"
#include "core/privileged/client.h"
#include "core/trash/access_requests.h"
#include "core/trash/breadcrumb.h"
#include "core/trash/earlier_moves.h"
#include "core/trash/item_identity.h"
#include "core/trash/journal_lines.h"
#include "core/trash/placement.h"
#include "core/trash/run_journal.h"
#include "core/trash/service_steps.h"
#include "core/trash/trash_folder.h"
#include "core/trash/trash_name.h"
#include "core/trash/volume_trash.h"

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
        Changed,   // another entry at its path than the one looked at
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
// Only what was looked at, whose intent is on disk, may move: an item saved anew (a new file
// renamed over the old one) or swapped meanwhile is another item, and stays.
Attempt tryMove(const std::string& p, const std::string& base, const sysfs::Identity& looked,
                TrashFolder& trash, NameState& names)
{
    const std::string dirText = parentText(p);
    auto dir = sysfs::openDirNoFollow(sysfs::At{AT_FDCWD, dirText, dirText});
    if (!dir) {
        return attemptWith(verdictOf(dir.error()), dir.error());
    }
    const sysfs::At item{dir->get(), base, p};
    auto id = sysfs::identityAt(item);
    if (!id) {
        return attemptWith(verdictOf(id.error()), id.error());
    }
    if (ItemIdentity::of(looked).matches(item, *id, ItemIdentity::Place::Listed) !=
        ItemIdentity::Verdict::Same) {
        return attemptWith(Attempt::Verdict::Changed,
                           Error::make("changed since it was listed; scan again", ESTALE));
    }
    if (auto fd = trash.fd(); !fd) {
        const Error& err = fd.error();
        return attemptWith(
            err.isPermission() ? Attempt::Verdict::Refused : Attempt::Verdict::Failed, err);
    }
    struct stat st {};
    st.st_dev = static_cast<dev_t>(id->device);
    st.st_ino = static_cast<ino_t>(id->inode);
    st.st_mode = static_cast<mode_t>(id->mode);
    Placement placed = placeInTrash(item, st, trash, names);
    switch (placed.result) {
        case Placement::Result::Moved:
            return {Attempt::Verdict::Moved, {}, std::move(placed.name), st};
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

namespace {

// Items whose intents go to disk together, and whose outcomes follow together: each batch costs
// a sync of the journal, which on a real disk costs far more than a rename.
constexpr size_t kBatch = 4096;

// One item looked at before its batch's intents are written: the Trash it is bound for and its
// identity, or why it goes no further.
struct Look {
    enum class Verdict { Ready, Skip, Left, Refused, Declined, Gone, Failed };
    Verdict verdict = Verdict::Skip;
    Error err;
    TrashFolder* trash = nullptr;
    std::string base;
    sysfs::Identity id;
    std::optional<uint64_t> seq;  // its intent's number
    bool worded = false;          // `err` names the item already
    std::string job;              // the launchd job stopped for it
    // A loaded daemon's job, which the privileged helper stops right before it moves the plist,
    // in the run's one approval: `job` names it, and nothing here started or stops it.
    bool helperStops = false;
};

class Mover {
public:
    Mover(const std::vector<MoveItem>& items, const MoveOptions& options, MoveOutcome& outcome)
        : items_(items), options_(options), outcome_(outcome)
    {
    }

    void run();

private:
    Look look(const MoveItem& item, bool askOnRefusal);
    TrashFolder* trashFor(const std::string& path, uint64_t device, Error& why);
    void handle(size_t index, Look& look);
    void moved(const MoveItem& item, Look& look, const std::string& trashName);
    void stayed(const Look& look);
    void next();
    void stopJob(const MoveItem& item, Look& look);
    void unstop(const MoveItem& item, Look& look);
    bool forAdministrator(const std::string& p) const;
    Attempt recycle(const MoveItem& item, Look& look, bool& unknown);
    void askHelper();
    // A read-only volume leaves its items where they are; the other volumes' items still move.
    static Error readOnly(const std::string& p, uint64_t device)
    {
        // Named as macOS names a volume: by its mount point's last element.
        auto mount = mountPointOf(cleanPath(p), device);
        const std::string name = !mount ? parentDir(cleanPath(p))
                                 : *mount == "/" ? *mount
                                                 : baseName(*mount);
        return Error::make("the volume " + name + " is read-only", EROFS);
    }
    void leave(const std::string& p, const Error& reason)
    {
        outcome_.notMoved.push_back({p, reason.wrap("move " + p + " to Trash")});
    }

    const std::vector<MoveItem>& items_;
    const MoveOptions& options_;
    MoveOutcome& outcome_;
    MoveJournal* journal_ = nullptr;
    std::string run_;
    std::optional<TrashFolder> home_;
    uint64_t homeDevice_ = 0;
    std::map<uint64_t, std::expected<std::unique_ptr<TrashFolder>, Error>> volumes_;
    // Per Trash and base name, so that many items of one name do not try the same taken names
    // again.
    std::map<std::pair<TrashFolder*, std::string>, NameState> names_;
    EarlierMoves earlier_;
    // Items only an administrator can move, waiting for the helper at the end of the run.
    struct ForHelper {
        size_t index;
        sysfs::Identity id;
        std::string trash;
        std::optional<uint64_t> seq;
        std::string job;  // stopped for it; runs again if the helper does not move it
        bool helperStops = false;  // the helper stops `job` itself (and starts it again)
    };
    std::vector<ForHelper> forHelper_;
    size_t done_ = 0;
    AccessRequests access_{options_.requestAccess};
};

TrashFolder* Mover::trashFor(const std::string& path, uint64_t device, Error& why)
{
    if (device == homeDevice_) {
        return &*home_;
    }
    auto [it, fresh] = volumes_.try_emplace(device);
    if (fresh) {
        auto mount = mountPointOf(cleanPath(path), device);
        if (!mount) {
            it->second = std::unexpected(mount.error());
        } else if (auto trash = openVolumeTrash(*mount, ::geteuid())) {
            it->second = std::make_unique<TrashFolder>(std::move(*trash));
        } else {
            it->second = std::unexpected(trash.error());
        }
    }
    if (!it->second) {
        why = it->second.error();
        return nullptr;
    }
    return it->second->get();
}

Look Mover::look(const MoveItem& item, bool askOnRefusal)
{
    const std::string& p = item.path;
    Look out;
    if (p.empty()) {
        return out;
    }
    out.base = baseName(p);
    // Names that stand for a folder only through its parent or the root: nothing to rename.
    if (out.base == "." || out.base == ".." || out.base == "/") {
        out.verdict = Look::Verdict::Left;
        out.err = Error::make("\"" + out.base + "\" names no item of its own", EINVAL);
        return out;
    }
    if (sysfs::hasNul(p)) {
        out.verdict = Look::Verdict::Left;
        out.err = sysfs::nulError("move", p + " to Trash");
        out.worded = true;
        return out;
    }
    // The journal keeps absolute, clean paths only; a move it could not keep is not made.
    if (journal_ != nullptr && !isItemPath(p)) {
        out.verdict = Look::Verdict::Left;
        out.err = Error::make("the list of moved items keeps absolute, clean paths only", EINVAL);
        return out;
    }
    for (int attempt = 0;; ++attempt) {
        const std::string dirText = parentText(p);
        auto dir = sysfs::openDirNoFollow(sysfs::At{AT_FDCWD, dirText, dirText});
        std::expected<sysfs::Identity, Error> id = std::unexpected(Error());
        if (dir) {
            id = sysfs::identityAt(sysfs::At{dir->get(), out.base, p});
        } else {
            id = std::unexpected(dir.error());
        }
        if (id) {
            out.id = *id;
            break;
        }
        const Attempt::Verdict v = verdictOf(id.error());
        if (v == Attempt::Verdict::Refused && askOnRefusal && attempt == 0 &&
            options_.requestAccess) {
            if (access_.ask(parentDir(trimmed(p)), home_->path())) {
                continue;
            }
            out.verdict = Look::Verdict::Declined;
            return out;
        }
        out.err = id.error();
        switch (v) {
            case Attempt::Verdict::Refused:
                out.verdict = Look::Verdict::Refused;
                break;
            case Attempt::Verdict::NotMoved:
                out.verdict = Look::Verdict::Left;
                break;
            case Attempt::Verdict::Gone:
                out.verdict = Look::Verdict::Gone;
                break;
            default:
                out.verdict = Look::Verdict::Failed;
                break;
        }
        return out;
    }
    Error why;
    out.trash = trashFor(p, out.id.device, why);
    if (out.trash == nullptr) {
        out.verdict = Look::Verdict::Left;
        out.err = why.code() == EROFS ? readOnly(p, out.id.device) : why;
        return out;
    }
    out.verdict = Look::Verdict::Ready;
    return out;
}

void Mover::stopJob(const MoveItem& item, Look& look)
{
    auto plist = launchdPlistOf(item.path);
    if (!plist) {
        return;
    }
    if (plist->domain == JobDomain::System && options_.elevation) {
        auto loaded = options_.services->isLoaded(plist->domain, plist->label);
        if (loaded && *loaded) {
            look.job = jobTarget(plist->domain, plist->label, 0);
            look.helperStops = true;
            return;
        }
        if (loaded) {
            return;
        }
        // Whether it runs could not be told: stopBeforeMove words the same refusal.
    }
    auto stopped = stopBeforeMove(*plist, *options_.services, options_.privilegedStop,
                                  static_cast<unsigned>(::getuid()));
    if (!stopped) {
        if (stopped.error().is(errServicesUnavailable)) {
            outcome_.servicesUnavailable = stopped.error();
            return;
        }
        look.verdict = Look::Verdict::Left;
        look.err = stopped.error();
        return;
    }
    look.job = std::move(*stopped);
}

// A job stopped for an item that did not move after all runs again.
void Mover::unstop(const MoveItem& item, Look& look)
{
    if (look.job.empty()) {
        return;
    }
    if (Error err = startAgain(look.job, item.path, *options_.services, options_.privilegedStart)) {
        outcome_.serviceProblems.push_back(
            {item.path, err.wrap("its job " + look.job + " was stopped and did not start again")});
    }
    look.job.clear();
}

void Mover::next()
{
    ++outcome_.tried;
    if (options_.progress) {
        options_.progress(++done_, items_.size());
    }
}

void Mover::stayed(const Look& look)
{
    if (journal_ != nullptr && look.seq) {
        journal_->stayed(*look.seq);
    }
}

void Mover::moved(const MoveItem& item, Look& look, const std::string& trashName)
{
    earlier_.add(cleanPath(item.path), trashName, *look.trash);
    outcome_.moved.push_back(item.path);
    const sysfs::At at = look.trash->at(trashName);
    if (!look.job.empty()) {
        outcome_.stoppedJobs.push_back(look.job);
    }
    if (options_.services != nullptr && isAppBundle(item.kind, item.path)) {
        // That bundle alone: "Open With" stops offering it; put back registers it again.
        if (Error err = options_.services->unregisterBundle(at.path);
            err.is(errServicesUnavailable)) {
            outcome_.servicesUnavailable = err;
        } else if (err) {
            outcome_.serviceProblems.push_back({item.path, err});
        }
    }
    // Recorded or not, a moved item says where it came from: without a journal it is the only
    // way back.
    const bool crumb = leaveBreadcrumb(at, Breadcrumb{item.path, run_});
    if (journal_ == nullptr || !look.seq) {
        return;
    }
    MoveDone done{.trashPath = at.path};
    done.crumb = crumb;
    if (look.id.bornNs) {
        // The birth time tells it from any later file on its inode; no change time needed.
        done.device = look.id.device;
        done.inode = look.id.inode;
        done.bornNs = look.id.bornNs;
    } else if (auto id = sysfs::identityAt(at)) {
        // Read after the breadcrumb, which changes it too.
        done.device = id->device;
        done.inode = id->inode;
        done.bornNs = id->bornNs;
        done.changedNs = id->changedNs;
    }
    journal_->moved(*look.seq, done);
}

// Which failures of one item end the run and which leave that item behind and go on:
// - a permission refusal: two access requests and one retry; refused again, failedPerm;
//   declined by the user, declined without a retry;
// - left behind with a reason (notMoved): see moveToTrash;
// - gone from its path: moved if it went with an earlier item of this run, left behind
//   otherwise;
// - anything else ends the run ("move <path> to Trash: <cause>"): an I/O error, a Trash that
//   turned into a link.
void Mover::handle(size_t index, Look& look)
{
    const MoveItem& item = items_[index];
    const std::string& p = item.path;
    Attempt a = attemptWith(Attempt::Verdict::Failed, look.err);
    switch (look.verdict) {
        case Look::Verdict::Skip:
            return;
        case Look::Verdict::Left:
            if (look.worded) {
                outcome_.notMoved.push_back({p, look.err});
            } else {
                leave(p, look.err);
            }
            return;
        case Look::Verdict::Refused:
            outcome_.failedPerm.push_back(p);
            return;
        case Look::Verdict::Declined:
            outcome_.declined.push_back(p);
            return;
        case Look::Verdict::Gone:
            a.verdict = Attempt::Verdict::Gone;
            break;
        case Look::Verdict::Failed:
            break;
        case Look::Verdict::Ready: {
            if (look.helperStops) {
                // Its job is root's to stop: the plist does not move before the helper did.
                forHelper_.push_back({index, look.id, look.trash->path(), look.seq, look.job, true});
                look.job.clear();
                return;
            }
            if (item.throughFinder && options_.finderRecycle) {
                bool unknown = false;
                a = recycle(item, look, unknown);
                if (unknown) {
                    // No answer: its intent stays for a reader to settle by identity.
                    look.seq.reset();
                }
                if (a.verdict == Attempt::Verdict::Refused) {
                    a.verdict = Attempt::Verdict::NotMoved;  // no folder chooser helps here
                }
                break;
            }
            NameState& state = names_[{look.trash, look.base}];
            a = tryMove(p, look.base, look.id, *look.trash, state);
            if (a.verdict == Attempt::Verdict::Refused && forAdministrator(p)) {
                // No folder the user could choose grants this: its intent waits for the helper.
                forHelper_.push_back({index, look.id, look.trash->path(), look.seq, look.job});
                look.job.clear();  // stays stopped while it waits for the helper
                return;
            }
            if (a.verdict == Attempt::Verdict::Refused) {
                if (options_.requestAccess &&
                    !access_.ask(parentDir(trimmed(p)), look.trash->path())) {
                    outcome_.declined.push_back(p);
                    stayed(look);
                    return;
                }
                // One retry, from the name that was refused.
                a = tryMove(p, look.base, look.id, *look.trash, state);
                if (a.verdict == Attempt::Verdict::Refused) {
                    outcome_.failedPerm.push_back(p);
                    stayed(look);
                    return;
                }
            }
            break;
        }
    }
    if (a.verdict == Attempt::Verdict::Gone || a.verdict == Attempt::Verdict::Changed) {
        stayed(look);
        switch (earlier_.find(cleanPath(p))) {
            case EarlierMoves::Verdict::MovedWithIt:
                outcome_.moved.push_back(p);
                return;
            case EarlierMoves::Verdict::CrossedALink:
                leave(p, Error::make("its path crossed a symbolic link that went to the Trash "
                                     "before it",
                                     ELOOP));
                return;
            case EarlierMoves::Verdict::NotThere:
                leave(p, a.verdict == Attempt::Verdict::Changed
                             ? a.err
                             : Error::make("no longer there", ENOENT));
                return;
        }
    }
    switch (a.verdict) {
        case Attempt::Verdict::Moved:
            moved(item, look, a.trashName);
            return;
        case Attempt::Verdict::NotMoved:
            stayed(look);
            leave(p, a.err);
            return;
        case Attempt::Verdict::Failed:
            stayed(look);
            if (a.err.code() == EROFS) {
                leave(p, readOnly(p, look.id.device));
                return;
            }
            if (a.err.code() == EXDEV) {
                // Another volume after all, though on the device looked for (a bind mount).
                leave(p, a.err.wrap("it is on another volume than " + look.trash->path()));
                return;
            }
            outcome_.ended = a.err.wrap("move " + p + " to Trash");
            return;
        case Attempt::Verdict::Refused:
        case Attempt::Verdict::Gone:
        case Attempt::Verdict::Changed:
            return;  // handled above
    }
}

// Through Finder's way: the entry must still be the one looked at, and what the system answers
// must be that very item, directly in the Trash folder its intent names. `unknown` is set when
// nobody can tell what became of it.
Attempt Mover::recycle(const MoveItem& item, Look& look, bool& unknown)
{
    const std::string& p = item.path;
    const std::string dirText = parentText(p);
    auto dir = sysfs::openDirNoFollow(sysfs::At{AT_FDCWD, dirText, dirText});
    if (!dir) {
        return attemptWith(verdictOf(dir.error()), dir.error());
    }
    const sysfs::At at{dir->get(), look.base, p};
    auto id = sysfs::identityAt(at);
    if (!id) {
        return attemptWith(verdictOf(id.error()), id.error());
    }
    if (ItemIdentity::of(look.id).matches(at, *id, ItemIdentity::Place::Listed) !=
        ItemIdentity::Verdict::Same) {
        return attemptWith(Attempt::Verdict::Changed,
                           Error::make("changed since it was listed; scan again", ESTALE));
    }
    auto now = options_.finderRecycle(cleanPath(p));
    if (!now) {
        if (now.error().is(errRecycleUnknown)) {
            unknown = true;
            return attemptWith(Attempt::Verdict::NotMoved, now.error());
        }
        return attemptWith(Attempt::Verdict::NotMoved,
                           now.error().wrap("Finder did not move it to the Trash"));
    }
    const std::string there = cleanPath(*now);
    auto thereId = sysfs::identityAt(sysfs::At{AT_FDCWD, there, there});
    if (parentDir(there) != look.trash->path() || !thereId || thereId->device != id->device ||
        thereId->inode != id->inode) {
        unknown = true;
        return attemptWith(Attempt::Verdict::NotMoved,
                           Error::make("the system put it at " + there +
                                           ", not into the Trash folder it was meant for",
                                       EIO));
    }
    Attempt a{Attempt::Verdict::Moved, {}, baseName(there), {}};
    return a;
}

bool Mover::forAdministrator(const std::string& p) const
{
    if (!options_.elevation || !isItemPath(p)) {
        return false;
    }
    auto needs = privileged::needsAdministrator(p, ::geteuid());
    return needs && *needs;
}

// One approval for every item of the run that only an administrator can move; the outcomes are
// recorded as the mover records its own.
void Mover::askHelper()
{
    if (forHelper_.empty()) {
        return;
    }
    // What the helper did not move: a job stopped for it runs again.
    const auto unstopFor = [&](const ForHelper& h) {
        if (h.helperStops) {
            return;  // the helper starts again what it stopped and did not move
        }
        Look look;
        look.job = h.job;
        unstop(items_[h.index], look);
    };
    const auto leaveAll = [&](const Error& why) {
        for (const ForHelper& h : forHelper_) {
            if (journal_ != nullptr && h.seq) {
                journal_->stayed(*h.seq);
            }
            unstopFor(h);
            leave(items_[h.index].path, why);
        }
    };
    if (outcome_.ended || options_.stop.stop_requested()) {
        outcome_.stopped = outcome_.stopped || !outcome_.ended;
        leaveAll(Error::make("the move ended before an administrator's approval was asked",
                             ECANCELED));
        return;
    }
    std::vector<privileged::HelperMove> request;
    request.reserve(forHelper_.size());
    for (const ForHelper& h : forHelper_) {
        request.push_back({cleanPath(items_[h.index].path), h.id, h.trash, h.helperStops});
    }
    auto answers = privileged::moveWithHelper(*options_.elevation, ::geteuid(), run_, request);
    for (size_t k = 0; k < forHelper_.size(); ++k) {
        const ForHelper& h = forHelper_[k];
        const std::string& p = items_[h.index].path;
        const privileged::HelperOutcome& o = answers[k];
        if (!o.done) {
            // An answer that could not be read leaves the intent for a reader to settle by
            // identity, as after a crash.
            if (journal_ != nullptr && h.seq && !o.reason.is(privileged::errNoAnswer)) {
                journal_->stayed(*h.seq);
            }
            if (!o.reason.is(privileged::errNoAnswer)) {
                unstopFor(h);
            }
            leave(p, o.reason);
            continue;
        }
        outcome_.moved.push_back(p);
        if (!o.job.empty() || !h.job.empty()) {
            outcome_.stoppedJobs.push_back(o.job.empty() ? h.job : o.job);
        }
        if (options_.services != nullptr && isAppBundle(items_[h.index].kind, p)) {
            if (Error err = options_.services->unregisterBundle(o.path);
                err.is(errServicesUnavailable)) {
                outcome_.servicesUnavailable = err;
            } else if (err) {
                outcome_.serviceProblems.push_back({p, err});
            }
        }
        if (journal_ == nullptr || !h.seq) {
            continue;
        }
        MoveDone done{.trashPath = o.path};
        const sysfs::At at{AT_FDCWD, o.path, o.path};
        done.crumb = readBreadcrumb(at).has_value();
        done.device = o.id.device;
        done.inode = o.id.inode;
        done.bornNs = o.id.bornNs;
        if (!o.id.bornNs) {
            if (auto id = sysfs::identityAt(at)) {
                done.changedNs = id->changedNs;
            }
        }
        journal_->moved(*h.seq, done);
    }
}

void Mover::run()
{
    auto trashPath = trashDir();
    if (!trashPath) {
        outcome_.ended = trashPath.error();
        return;
    }
    auto trash = TrashFolder::open(*trashPath);
    if (!trash) {
        outcome_.ended = trash.error();
        return;
    }
    home_.emplace(std::move(*trash));
    if (auto st = sysfs::lstat(home_->path())) {
        homeDevice_ = static_cast<uint64_t>(st->st_dev);
    }

    journal_ = options_.journal;
    const auto journalFailed = [&](const Error& err) {
        // Before anything moved: the run stops there, unless asked to move unrecorded.
        if (outcome_.moved.empty() && !options_.moveUnrecorded) {
            outcome_.recordRefused = err;
            return true;
        }
        if (!outcome_.journalError) {
            outcome_.journalError = err;
        }
        journal_ = nullptr;
        return !outcome_.moved.empty();
    };
    if (journal_ != nullptr) {
        if (Error err = journal_->begin(); err && journalFailed(err)) {
            return;
        }
        if (journal_ != nullptr) {
            run_ = journal_->run();
        }
    }
    if (run_.empty()) {
        run_ = newRunName();
    }

    for (size_t start = 0; start < items_.size() && !outcome_.ended;) {
        if (options_.stop.stop_requested()) {
            outcome_.stopped = true;
            break;
        }
        const size_t end = std::min(items_.size(), start + kBatch);
        std::vector<Look> looks;
        looks.reserve(end - start);
        std::vector<MoveIntent> intents;
        std::vector<size_t> intended;
        for (size_t i = start; i < end; ++i) {
            looks.push_back(look(items_[i], true));
            if (looks.back().verdict == Look::Verdict::Ready && options_.services != nullptr) {
                stopJob(items_[i], looks.back());
            }
            if (looks.back().verdict == Look::Verdict::Ready && journal_ != nullptr) {
                const MoveItem& item = items_[i];
                const Look& l = looks.back();
                MoveIntent in{.item = MovedItem{.originalPath = item.path,
                                                .trashPath = {},
                                                .kind = item.kind,
                                                .scope = item.scope,
                                                .sizeBytes = item.sizeBytes,
                                                .device = l.id.device,
                                                .inode = l.id.inode,
                                                .app = item.app,
                                                .job = l.job},
                              .trashDir = l.trash->path(),
                              .bornNs = l.id.bornNs};
                if (l.trash != &*home_) {
                    in.item.volume = parentDir(parentDir(l.trash->path()));
                    in.item.volumeDevice = l.id.device;
                }
                intents.push_back(std::move(in));
                intended.push_back(looks.size() - 1);
            }
        }
        if (journal_ != nullptr && !intents.empty()) {
            auto first = journal_->intend(intents);
            if (!first) {
                if (journalFailed(first.error())) {
                    // Nothing of this batch moves: the jobs stopped for it run again.
                    for (size_t k : intended) {
                        unstop(items_[start + k], looks[k]);
                    }
                    // Nothing of this batch moves unrecorded once the record has begun.
                    if (outcome_.recordRefused) {
                        for (const ForHelper& h : forHelper_) {
                            leave(items_[h.index].path, outcome_.recordRefused);
                        }
                        return;
                    }
                    outcome_.ended = first.error();
                    break;
                }
            } else {
                for (size_t k = 0; k < intended.size(); ++k) {
                    looks[intended[k]].seq = *first + k;
                }
            }
        }
        for (size_t i = start; i < end; ++i) {
            Look& l = looks[i - start];
            if (options_.stop.stop_requested() || outcome_.ended) {
                outcome_.stopped = outcome_.stopped || !outcome_.ended;
                for (size_t j = i; j < end; ++j) {
                    stayed(looks[j - start]);
                    unstop(items_[j], looks[j - start]);
                }
                break;
            }
            const size_t movedBefore = outcome_.moved.size();
            handle(i, l);
            if (outcome_.moved.size() == movedBefore) {
                unstop(items_[i], l);
            }
            next();
        }
        start = end;
    }
    askHelper();
    if (journal_ != nullptr) {
        if (Error err = journal_->end(); err && !outcome_.journalError) {
            outcome_.journalError = err;
        }
    }
}

}  // namespace

MoveOutcome moveToTrash(const std::vector<MoveItem>& items, const MoveOptions& options)
{
    MoveOutcome outcome;
    if (items.empty()) {
        return outcome;
    }
    Mover(items, options, outcome).run();
    return outcome;
}

}  // namespace velkin
