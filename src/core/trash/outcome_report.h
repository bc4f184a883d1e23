#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/trash/put_back.h"
#include "core/trash/trash.h"

namespace velkin {

// What a move into the Trash or a put back did, counted once and told the same way by the
// window's summaries and by velkin-restore.
struct OutcomeReport {
    enum class Kind { Move, PutBack };
    Kind kind = Kind::Move;
    // Items moved (or put back); each item once, also one named twice or one that went with a
    // folder moved before it.
    size_t done = 0;
    // Their sizes, each item once: an item inside another one counted is not counted again.
    int64_t bytes = 0;
    struct Left {
        std::string path;
        std::string reason;
    };
    // Left where they were, with the reason.
    std::vector<Left> left;
    // Refused by the system for lack of permission, after the access requests.
    std::vector<std::string> refused;
    // Left where they were (put back: in the Trash) because the user declined access to their
    // folder.
    std::vector<std::string> declined;
    // Put back: found in their place already.
    size_t alreadyBack = 0;
    // Put back: no longer in the Trash.
    std::vector<std::string> gone;
    // Not tried, because the run was stopped (or ended).
    size_t notTried = 0;
    bool stopped = false;
    // Why something could not be recorded; empty when everything was.
    std::string unrecorded;
    // What ended the run early; empty when it did not.
    std::string ended;

    // Nothing left, refused, declined, gone, untried, unrecorded or ended: the only outcome that
    // may be called "Done".
    bool clean() const;
    // "Moved 12 items (1.2 GB) to the Trash." / "Put back 3 items (1.2 GB)." (dry run:
    // "Would put back ...").
    std::string headline(bool dryRun = false) const;
};

// `sent` is what the mover was given.
OutcomeReport reportMove(const std::vector<MoveItem>& sent, const MoveOutcome& outcome);
OutcomeReport reportPutBack(const PutBackOutcome& outcome);

// "1 item", "12 items".
std::string itemCount(size_t n);

}  // namespace velkin
