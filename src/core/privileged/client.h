#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "core/fs/sysfs.h"
#include "core/privileged/elevation.h"

namespace velkin::privileged {

// The app's side of the privileged helper: one request, and so one administrator's approval,
// for all the items of a move (or a put back) that only root may move.

struct HelperMove {
    std::string path;    // absolute and clean, as the scan listed it
    sysfs::Identity id;  // what the scan saw there
    std::string trash;   // the user's Trash folder for its volume, made beforehand
    // A daemon's plist whose job is loaded: the helper stops it first, in the same approval.
    bool stopJob = false;
};

struct HelperPutBack {
    std::string path;    // the item in the user's Trash
    sysfs::Identity id;  // its identity there, as the move's answer gave it
    std::string to;      // where it came from
    // A daemon's plist whose job was stopped: the helper loads it again once it is back.
    bool startJob = false;
};

struct HelperOutcome {
    bool done = false;
    std::string path;    // where it is now, when done
    sysfs::Identity id;  // its identity there, when done
    Error reason;        // why it stayed, when not done
    std::string job;     // the job the helper stopped or started ("system/<label>")
    Error jobError;      // put back: back, but its job did not start
};

// What each item is told when nothing can elevate.
extern const Error
    errNoElevation;  // "nothing on this system can ask for an administrator's approval"
// When the approval was not given (dismissed or refused at the system's prompt).
extern const Error errNotApproved;  // "the administrator's approval was not given"
// When the helper's answer cannot be read: what became of the items is unknown then, and a
// reader of the journal settles their intents by identity as after a crash.
extern const Error errNoAnswer;

// Asks the helper, through `elevation`, to move the items for the user `uid` under the run name
// `run`; one outcome per item, in order. Runs the elevation once, whatever the number of items
// (none for no items); never a shell.
std::vector<HelperOutcome> moveWithHelper(const Elevation& elevation, uid_t uid,
                                          const std::string& run,
                                          const std::vector<HelperMove>& items);
std::vector<HelperOutcome> putBackWithHelper(const Elevation& elevation, uid_t uid,
                                             const std::vector<HelperPutBack>& items);

}  // namespace velkin::privileged
