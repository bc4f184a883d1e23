#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/system/service_control.h"
#include "core/privileged/elevation.h"
#include "core/trash/finder_recycle.h"
#include "core/trash/journal.h"

namespace velkin {

// Asked, after a rename into the Trash was refused for lack of permission, to obtain write access
// to a folder (the item's parent folder, then the Trash). Returns no error when access may have
// been granted (what it achieves shows in the retry), errAccessDeclined
// (sandboxfs::ErrUserCancelled) when the user declined, or why it could not ask.
using FolderAccessRequest = std::function<Error(const std::string& dir)>;

// ~/.Trash from HOME; neither created nor examined.
std::expected<std::string, Error> trashDir();

// The first destination in `dir` for an item named `base` that nothing occupies: `base`, then
// "<stem> (1)<ext>", "<stem> (2)<ext>", ... Links count as occupying their name. A look at a
// name that fails for another reason than "does not exist" is an error. Only a guide: the mover
// itself takes the name in the rename, which is the only look that cannot be overtaken.
std::expected<std::string, Error> uniqueTrashPath(const std::string& dir, std::string_view base);

// One item to move, as the scan listed it.
struct MoveItem {
    std::string path;
    std::string kind{};  // kind, scope, size and app only go into the journal
    std::string scope{};
    int64_t sizeBytes = 0;
    std::string app{};  // the app it was listed for
    // Moved through Finder's way (MoveOptions::finderRecycle) when there is one: an app bundle
    // with a system extension, whose user agreed to that.
    bool throughFinder = false;
};

struct MoveOptions {
    // Asked for folder access after a permission refusal; may be empty.
    FolderAccessRequest requestAccess{};
    // How to ask for an administrator's approval. With it, an item refused because another
    // user owns it or its folder (privileged::needsAdministrator) is never taken to the folder
    // chooser: it waits, and at the end of the run the privileged helper moves all such items
    // in one request. Without it, such items go the chooser's way, as any refusal.
    std::optional<privileged::Elevation> elevation{};
    // Where the run is recorded, ahead of every rename; may be null (nothing recorded).
    MoveJournal* journal = nullptr;
    // When the journal cannot be written before the first move: false stops the run there
    // (recordRefused), true moves the items all the same, unrecorded (journalError).
    bool moveUnrecorded = false;
    // Called on the mover's thread after each item with the items done so far and the total.
    std::function<void(size_t done, size_t total)> progress{};
    // Checked before each item: once a stop is requested the items not yet tried stay where
    // they are and the run ends with `stopped` set.
    std::stop_token stop{};
    // What the items leave running or registered; may be null (nothing of it is done). A
    // launchd plist's job, when loaded, is stopped before the plist's intent is written, and an
    // item whose job cannot be stopped stays where it is (notMoved, with the reason); a job
    // stopped for an item that then did not move is started again. An app bundle is
    // unregistered from Launch Services right after it moved (its path in the Trash).
    ServiceControl* services = nullptr;
    // For the jobs of LaunchDaemons, which only root may stop or start: see PrivilegedStop.
    PrivilegedStop privilegedStop{};
    PrivilegedStart privilegedStart{};
    // Finder's way into the Trash for the items marked throughFinder; empty: they are renamed
    // as any other. Its intent is written before it is asked, and the record names where the
    // system put it, which must be the Trash folder the intent names.
    FinderRecycle finderRecycle{};
};

struct MoveOutcome {
    // Paths moved into the Trash, in input order.
    std::vector<std::string> moved;
    // Paths the system still refused after the access requests.
    std::vector<std::string> failedPerm;
    // Paths left where they are because the user declined access to their folder or to the
    // Trash: not retried, and that folder is not asked for again in the run.
    std::vector<std::string> declined;
    // Paths left where they are for a reason of their own, while the run went on.
    struct NotMoved {
        std::string path;
        Error reason;
    };
    std::vector<NotMoved> notMoved;
    // The jobs stopped before their plists moved, as launchctl names them.
    std::vector<std::string> stoppedJobs;
    // What could not be done about what an item leaves running or registered, which did not
    // keep it from moving (or, for a job started again after its plist stayed, from staying).
    std::vector<NotMoved> serviceProblems;
    // errServicesUnavailable when this system has none of those services: nothing was stopped
    // or unregistered.
    Error servicesUnavailable;
    // Items gone through, from the front of the list; the rest were not tried.
    size_t tried = 0;
    // True when the run ended early because a stop was requested.
    bool stopped = false;
    // Moves that happened but could not be recorded (or not all of their record): they may not
    // be put back.
    Error journalError;
    // The journal could not be written before the first move, so nothing moved.
    Error recordRefused;
    // What ended the run early; everything above happened before it.
    Error ended;
};

// Moves each item into the Trash of its volume by renaming it, runs synchronously on the
// caller's thread and never replaces anything in the Trash: ~/.Trash (made 0755 when missing,
// refused when it is a link) for items on the home's volume, <mount point>/.Trashes/<uid> for
// items on another volume (see openVolumeTrash). Nothing is ever copied. What moves is the entry
// listed: the item's folder is opened without following any symbolic link, and the item itself,
// when it is a link, moves as the link. Each moved item gets a breadcrumb (see breadcrumb.h)
// where the file system allows it, recorded or not.
//
// With a journal, the run is written ahead in batches: the journal is opened before the first
// rename, the intents of a batch (path and identity) are durable before any of its renames, and
// what became of each item follows with the next batch (made durable with its intents) or at
// the end (written, not waited for).
//
// Per item: a permission refusal that only an administrator overcomes goes to the helper when
// `elevation` is set (its intent is written already; moved at the end, so those items come last
// in `moved`; what the helper refuses, or nothing could ask for, stays in notMoved with the
// reason). Any other permission refusal leads to two access requests (the item's folder, then the
// Trash) and one retry from the name refused; refused again, it goes to failedPerm. When the
// user declines either request, the item goes to `declined` without a retry, and later items
// in a folder declined in this run go there without asking. Left behind
// with the reason (notMoved), while the run goes on: "." , ".." and "/", a path with a NUL byte,
// a path crossing a symbolic link, an item no longer there (unless it went with an earlier item
// of this run, now in the Trash: then it counts as moved), an item for which no name in the Trash
// is free or fits, an item on a volume without a Trash that may be used, an item on a read-only
// volume ("the volume <name> is read-only"), an item that is no longer the entry looked
// at before its intent was written (another device, inode or time of birth: "changed since it
// was listed; scan again"; its intent is settled as stayed). Anything else (an I/O
// error) ends the run in `ended` ("move <path> to Trash: <cause>"), with everything before it.
MoveOutcome moveToTrash(const std::vector<MoveItem>& items, const MoveOptions& options);

}  // namespace velkin
