#pragma once

#include <sys/types.h>

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace velkin::privileged {

// What the privileged helper itself does with one request, apart from reading it and writing
// the answer: the only code of Velkin that runs as root.
struct HelperSetting {
    // Under which folder the system's places lie: "/" in the helper that ships; the tests' own
    // build of the helper puts them in a scratch folder.
    std::string systemRoot = "/";
    // The user's home, from the system's user database, never from the request or environment.
    std::function<std::expected<std::string, Error>(uid_t)> homeOf;
    // The launchctl that stops and starts a daemon's job: fixed by the build, never taken from
    // the request (the tests' build of the helper runs a stand-in under its scratch root).
    std::string launchctl = "/bin/launchctl";
};

// The home of `uid` from the user database (getpwuid_r); it must be absolute and clean.
std::expected<std::string, Error> homeFromUserDatabase(uid_t uid);

// Serves the request `text` for the user `caller` (the real user who asked for the approval) and
// returns the answer's text. A request that is malformed, too large, of an unknown operation or
// for another user is refused whole; otherwise each item is moved (or put back) exactly as the
// mover does, or refused with its reason. `servedWhole` tells which.
std::string serveRequest(std::string_view text, uid_t caller, const HelperSetting& setting,
                         bool* servedWhole = nullptr);

// The answer refusing a request as a whole, for what stops it before it is read (too large).
std::string refusalAnswer(const Error& why);

// The user the helper acts for: whoever the elevation step says started it (pkexec's
// PKEXEC_UID when it runs as root), else its real user.
std::expected<uid_t, Error> callerOf(uid_t realUid, const char* pkexecUid);

}  // namespace velkin::privileged
