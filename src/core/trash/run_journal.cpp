#include "core/trash/run_journal.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <random>
#include <utility>

#include "core/trash/journal_lines.h"
#include "core/trash/journal_runs.h"

namespace velkin {

namespace {

int64_t now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string newRunName()
{
    const std::time_t t = static_cast<std::time_t>(now());
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    std::random_device random;
    char name[80];
    std::snprintf(name, sizeof name, "%04d%02d%02d-%02d%02d%02d-%08x", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<unsigned>(random()));
    return name;
}

RunJournal::RunJournal(const JournalFile& file) : file_(file), run_(newRunName()) {}

Error RunJournal::begin()
{
    if (writer_) {
        return {};
    }
    auto w = file_.writer();
    if (!w) {
        return w.error().wrap("open the list of moved items");
    }
    // Before the run adds to it, so that the run itself is never what gets dropped; a failure
    // only leaves the file longer, unless the compacted file cannot be opened again.
    (void)compactIfLarge(*w, file_.limits());
    if (const Error& broken = w->broken()) {
        return broken.wrap("open the list of moved items");
    }
    writer_.emplace(std::move(*w));
    return {};
}

std::expected<uint64_t, Error> RunJournal::intend(const std::vector<MoveIntent>& batch)
{
    if (Error err = begin()) {
        return std::unexpected(err);
    }
    const uint64_t first = next_;
    const size_t outcomes = outcomes_.size();
    std::vector<std::string> lines = std::move(outcomes_);
    outcomes_.clear();
    const int64_t time = now();
    std::vector<JournalRecord> records;
    for (size_t i = 0; i < batch.size(); ++i) {
        const MoveIntent& m = batch[i];
        JournalIntent in{.run = run_,
                         .seq = first + i,
                         .time = time,
                         .item = m.item,
                         .trashDir = m.trashDir,
                         .bornNs = m.bornNs};
        in.item.trashPath.clear();
        // Never a line that reading would pass over: its item could not be put back.
        if (!isItemPath(m.item.originalPath) || !isItemPath(m.trashDir)) {
            return std::unexpected(Error::make("record the move of " + m.item.originalPath +
                                                   ": the journal keeps absolute, clean paths "
                                                   "only",
                                               EINVAL));
        }
        lines.push_back(encodeIntent(in));
        JournalRecord r{.run = run_, .seq = in.seq, .time = time, .item = in.item};
        r.bornNs = m.bornNs;
        records.push_back(std::move(r));
    }
    if (Error err = makeRoom(lines, outcomes)) {
        return std::unexpected(err);
    }
    if (Error err = flush(std::move(lines), true)) {
        return std::unexpected(err);
    }
    outcomesNeedSync_ = false;
    for (JournalRecord& r : records) {
        intended_.push_back(std::move(r));
    }
    next_ += batch.size();
    return first;
}

void RunJournal::moved(uint64_t seq, const MoveDone& done)
{
    if (seq >= intended_.size() || !intended_[seq]) {
        return;
    }
    JournalRecord& r = *intended_[seq];
    r.item.trashPath = done.trashPath;
    if (done.device != 0 || done.inode != 0) {
        r.item.device = done.device;
        r.item.inode = done.inode;
        r.bornNs = done.bornNs;
    }
    r.changedNs = r.bornNs ? std::nullopt : done.changedNs;
    outcomesNeedSync_ = outcomesNeedSync_ || r.changedNs.has_value();
    r.crumb = done.crumb;
    outcomes_.push_back(encodeRecord(r));
    intended_[seq].reset();
    if (!r.bornNs && !r.crumb) {
        // Neither a birth time nor a breadcrumb: only this record will ever tell the item from a
        // later file on its inode, so a crash must not take it (a link on a volume without
        // birth times, say). On failure it waits for the next write.
        if (!flush(outcomes_, true)) {
            outcomes_.clear();
            outcomesNeedSync_ = false;
        }
    }
}

void RunJournal::stayed(uint64_t seq)
{
    if (seq >= intended_.size() || !intended_[seq]) {
        return;
    }
    outcomes_.push_back(encodeStayed(JournalStayed{.run = run_, .seq = seq}));
    intended_[seq].reset();
}

Error RunJournal::end()
{
    Error err;
    if (writer_ && !outcomes_.empty()) {
        // Every intent is on disk already, and a reader settles an intent that lost its outcome
        // in a crash by the item's birth time. Without one, only the outcome's change time tells
        // a reused inode from the item, so it is made durable too.
        err = flush(std::move(outcomes_), outcomesNeedSync_);
    }
    outcomes_.clear();
    outcomesNeedSync_ = false;
    writer_.reset();
    return err;
}

Error RunJournal::makeRoom(std::vector<std::string>& lines, size_t outcomes)
{
    // A run as large as a drop may be (100,000 items) outgrows the file with an intent and a
    // record for each. When this batch and the records it will have might not fit, the lines
    // so far are folded into one an item first (the outcomes of earlier batches written, so
    // that none of this run is left unsettled). Only then: each compaction reads and writes
    // the whole file.
    size_t bytes = 0;
    size_t intents = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        bytes += lines[i].size() + 1;
        intents += i >= outcomes ? lines[i].size() + 1 : 0;
    }
    // A record is never twice its intent.
    if (writer_->size() + bytes + 2 * intents <= file_.limits().maxBytes) {
        return {};
    }
    std::vector<std::string> done(std::make_move_iterator(lines.begin()),
                                  std::make_move_iterator(lines.begin() + outcomes));
    lines.erase(lines.begin(), lines.begin() + outcomes);
    if (Error err = flush(std::move(done), false)) {
        return err;
    }
    (void)compact(*writer_, file_.limits());
    if (const Error& broken = writer_->broken()) {
        return broken.wrap("record the moves in " + file_.path());
    }
    return {};
}

Error RunJournal::flush(std::vector<std::string> lines, bool sync)
{
    if (!writer_) {
        return Error::make("the list of moved items is not open", EBADF);
    }
    if (Error err = sync ? writer_->append(lines) : writer_->appendUnsynced(lines)) {
        return err.wrap("record the moves in " + file_.path());
    }
    return {};
}

}  // namespace velkin
