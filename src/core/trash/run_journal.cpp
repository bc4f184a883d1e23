#include "core/trash/run_journal.h"

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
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

// Asked of the item just moved, while it is surely the one the mover names.
std::optional<int64_t> bornOf(const MovedItem& item)
{
    const std::string trash = parentDir(item.trashPath);
    auto dir = sysfs::openDirNoFollow(sysfs::At{AT_FDCWD, trash, trash});
    if (!dir) {
        return std::nullopt;
    }
    auto id = sysfs::identityAt(sysfs::At{dir->get(), baseName(item.trashPath), item.trashPath});
    if (!id || id->device != item.device || id->inode != item.inode) {
        return std::nullopt;
    }
    return id->bornNs;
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

Error RunJournal::recordMove(const MovedItem& item)
{
    if (next_ == 0) {
        // Before the run adds to it, so that the run itself is never what gets dropped; a
        // failure only leaves the file longer.
        (void)compactIfLarge(file_);
    }
    JournalRecord record{.run = run_, .seq = next_, .time = now(), .item = item};
    record.bornNs = bornOf(item);
    std::string line = encodeRecord(record);
    // Never a line that reading would pass over: it could not be put back.
    if (!decodeLine(line)) {
        return Error::make("record the move of " + item.originalPath +
                               ": the journal keeps absolute, clean paths only",
                           EINVAL);
    }
    if (Error err = file_.append({std::move(line)})) {
        return err.wrap("record the move of " + item.originalPath);
    }
    ++next_;
    return {};
}

}  // namespace velkin
