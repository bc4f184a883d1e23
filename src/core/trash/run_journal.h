#pragma once

#include <cstdint>
#include <string>

#include "core/trash/journal.h"
#include "core/trash/journal_file.h"

namespace velkin {

// The journal of one run of the mover: every item recorded through it belongs to one run, named
// when the object is made. Each record is on disk before recordMove returns. Called by one
// thread at a time (the mover's).
class RunJournal final : public MoveJournal {
public:
    explicit RunJournal(const JournalFile& file);

    Error recordMove(const MovedItem& item) override;

    const std::string& run() const { return run_; }

private:
    const JournalFile& file_;
    std::string run_;
    uint64_t next_ = 0;
};

// A new run name: the UTC time of day down to the second and a random part, such as
// "20261214-101502-3f9a2c1b".
std::string newRunName();

}  // namespace velkin
