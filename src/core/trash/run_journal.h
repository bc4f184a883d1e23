#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/trash/journal.h"
#include "core/trash/journal_file.h"
#include "core/trash/journal_lines.h"

namespace velkin {

// The journal of one run of the mover: every item recorded through it belongs to one run, named
// when the object is made. begin() takes the journal's lock for the whole run and compacts the
// file first where it has grown past its bound, so that nothing waits between a rename and its
// record; end() lets go. Called by one thread at a time (the mover's).
class RunJournal final : public MoveJournal {
public:
    explicit RunJournal(const JournalFile& file);

    Error begin() override;
    std::expected<uint64_t, Error> intend(const std::vector<MoveIntent>& batch) override;
    void moved(uint64_t seq, const MoveDone& done) override;
    void stayed(uint64_t seq) override;
    Error end() override;
    std::string run() const override { return run_; }

private:
    Error flush(std::vector<std::string> lines, bool sync);
    // Compacts the file before `lines` (whose first `outcomes` are earlier batches' outcomes)
    // when they might not fit otherwise.
    Error makeRoom(std::vector<std::string>& lines, size_t outcomes);

    const JournalFile& file_;
    std::string run_;
    uint64_t next_ = 0;
    std::optional<JournalFile::Writer> writer_;
    // The intents written, by number from 0, until their outcome is written too.
    std::vector<std::optional<JournalRecord>> intended_;
    std::vector<std::string> outcomes_;
    // An outcome names its item by change time: lost in a crash, nothing else tells the item.
    bool outcomesNeedSync_ = false;
};

// A new run name: the UTC time of day down to the second and a random part, such as
// "20261214-101502-3f9a2c1b".
std::string newRunName();

}  // namespace velkin
