#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/privileged/elevation.h"
#include "core/trash/journal_file.h"
#include "core/trash/journal_lines.h"
#include "core/trash/trash.h"

namespace velkin {

// Whether the item is still in the Trash where the journal says: the entry there must be the
// very item that was moved (same device and inode, see putBack), not merely one of the same
// name. Gives InTrash or, when it is not there, PutBack when it is back at its original path or
// the journal says so, else Gone. When the Trash cannot be looked into, the journal's word
// stands.
ItemState trashState(const JournalRecord& record);

enum class PutBackStatus {
    PutBack,     // back at its original path (in a dry run: would be)
    AlreadyBack,  // already at its original path: put back meanwhile by another hand
    Taken,       // something now exists at the original path; the item stays in the Trash
    NotInTrash,  // no longer in the Trash: emptied, or moved or renamed there by the user
    Refused,     // the system refused for lack of permission, also after the access requests
    Declined,    // refused, and the user declined access to the folder (or to the Trash)
    Failed,      // anything else: a link on the way, a vanished folder that is not ours to
                 // make again, another volume; `error` says what
};

struct PutBackResult {
    JournalRecord record;
    PutBackStatus status = PutBackStatus::Failed;
    Error error;  // why it stayed: set for every status but PutBack
    // Folders on the way back that were missing and were made again (or would be).
    std::vector<std::string> madeFolders;
    // The item is back, but the job stopped when it moved did not start again, or Launch
    // Services did not take the bundle back (errServicesUnavailable: nothing was tried).
    Error serviceError;
    bool jobStarted = false;  // its recorded job runs again
};

struct PutBackOptions {
    // Asked for write access after a permission refusal, first for the folder the item goes
    // back into (or the nearest one of its parents that exists), then for the Trash folder
    // it comes from; then the item is tried once more. May be empty: no retry then.
    FolderAccessRequest requestAccess{};
    // How to ask for an administrator's approval: an item refused because another user owns
    // the folder it goes back into (or the item, a folder) is put back by the privileged helper,
    // all such items of the put back in one request, never through the folder chooser. Without
    // it they go the chooser's way.
    std::optional<privileged::Elevation> elevation{};
    // Checks everything and changes nothing: no rename, no folder, no access request, no mark.
    bool dryRun = false;
    // Called after each item with the items done so far and the total.
    std::function<void(size_t done, size_t total)> progress{};
    // Checked before each item; the items not yet tried are left out of the results.
    std::stop_token stop{};
    // Besides the home folder, where folders that vanished may be made again: below the Library
    // folders that the scan searched.
    std::vector<std::string> libraryRoots = {"/Library"};
    // Besides ~/Applications, the Applications folders the scan searched. With ~/Library and
    // libraryRoots, the only places an item known from its breadcrumb alone may go back to.
    std::vector<std::string> applicationRoots = {"/Applications"};
    // Once an item is back: the job recorded as stopped when it moved is started again from
    // its plist, and an app bundle is registered with Launch Services again. May be null.
    ServiceControl* services = nullptr;
    PrivilegedStart privilegedStart{};
};

struct PutBackOutcome {
    std::vector<PutBackResult> results;  // one per item tried, in input order
    bool stopped = false;
    // The journal could not record what became of the items (which happened all the same).
    Error journalError;

    size_t count(PutBackStatus status) const;
};

// Renames each item from the Trash back to its original path:
// - only items whose record places them directly in a Trash folder (~/.Trash, or the
//   .Trashes/<uid> of the volume the record names); any other record is refused;
// - never replacing anything there, and never following a link, neither in the Trash nor on
//   the way to the original path;
// - only the very item that was moved, recognised by device and inode (and by its birth time,
//   or where there is none by its change time and breadcrumb); an item named twice is tried
//   once; one found at its original path already is AlreadyBack;
// - only from the Trash of a volume mounted now whose device is the one recorded;
// - making missing parent folders again (0755) only inside the user's home folder or below
//   one of options.libraryRoots, and only on the item's own volume;
// - for an item known only from its breadcrumb (JournalRecord::fromBreadcrumb), only into a
//   folder that exists, belongs to the user and is not writable by others (unless sticky), below
//   ~/Library, ~/Applications, libraryRoots or applicationRoots, and never into a folder that
//   starts programs (see put_back_policy.h); such items are never marked in `journal`;
// - after a permission refusal, asking for access and trying once more, as the mover does;
//   when the user declines, the item is Declined without a retry, and later items refused in
//   a folder declined in this put back are Declined without asking again.
// Records in `journal` (may be null) which items were put back and which were found gone from
// the Trash, batch by batch as it goes, so that a put back cut short leaves a journal that says
// what is back. Takes the breadcrumb off each item put back. Runs on the caller's thread.
PutBackOutcome putBack(const std::vector<JournalRecord>& items, const JournalFile* journal,
                       const PutBackOptions& options);

}  // namespace velkin
