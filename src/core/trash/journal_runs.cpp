#include "core/trash/journal_runs.h"

#include <fcntl.h>

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/trash/item_identity.h"

namespace velkin {

namespace {

int64_t saturatingAdd(int64_t a, int64_t b)
{
    if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) {
        return std::numeric_limits<int64_t>::max();
    }
    return a + b;
}

// The entries of the Trash folders looked into, by identity, each folder read once.
class TrashIndex {
public:
    struct Entry {
        std::string name;
        sysfs::Identity id;
    };
    struct Found {
        ItemIdentity::Verdict verdict = ItemIdentity::Verdict::Other;
        std::string path;
        Error unreadable;  // the folder could not be looked into
    };

    // The entry of the intent's Trash folder that is the intended item, if any.
    Found find(const JournalIntent& in)
    {
        Folder& folder = folderOf(in.trashDir);
        Found out;
        if (folder.error) {
            out.unreadable = folder.error;
            return out;
        }
        auto it = folder.byInode.find({in.item.device, in.item.inode});
        if (it == folder.byInode.end()) {
            return out;
        }
        const ItemIdentity identity = ItemIdentity::of(in);
        for (const Entry& e : it->second) {
            const sysfs::At at{folder.fd.get(), e.name, joinPath(in.trashDir, e.name)};
            const auto v = identity.matches(at, e.id, ItemIdentity::Place::Trash);
            if (v == ItemIdentity::Verdict::Same) {
                return {v, at.path, {}};
            }
            if (v == ItemIdentity::Verdict::Unsure) {
                out = {v, at.path, {}};
            }
        }
        return out;
    }

private:
    struct Folder {
        sysfs::Fd fd;
        Error error;
        std::map<std::pair<uint64_t, uint64_t>, std::vector<Entry>> byInode;
    };

    Folder& folderOf(const std::string& dir)
    {
        auto [it, fresh] = folders_.try_emplace(dir);
        if (!fresh) {
            return it->second;
        }
        Folder& folder = it->second;
        auto fd = sysfs::openDirNoFollow(sysfs::At{AT_FDCWD, dir, dir});
        if (!fd) {
            // macOS without Full Disk Access: renaming into the Trash works, looking does not.
            // A Trash that is missing, or a link now, holds none of our items.
            if (fd.error().isPermission()) {
                folder.error = fd.error();
            }
            return folder;
        }
        auto names = sysfs::listNames(fd->get(), dir);
        if (!names) {
            folder.error = names.error();  // opened but not listed: nothing can be said of it
            return folder;
        }
        for (std::string& name : *names) {
            auto id = sysfs::identityAt(sysfs::At{fd->get(), name, joinPath(dir, name)});
            if (id) {
                folder.byInode[{id->device, id->inode}].push_back(Entry{std::move(name), *id});
            }
        }
        folder.fd = std::move(*fd);
        return folder;
    }

    std::map<std::string, Folder> folders_;
};

bool stillInPlace(const JournalIntent& in)
{
    const std::string dir = parentDir(in.item.originalPath);
    auto fd = sysfs::openDirNoFollow(sysfs::At{AT_FDCWD, dir, dir});
    if (!fd) {
        return false;
    }
    const sysfs::At at{fd->get(), baseName(in.item.originalPath), in.item.originalPath};
    auto id = sysfs::identityAt(at);
    return id && ItemIdentity::of(in).matches(at, *id, ItemIdentity::Place::Listed) ==
                     ItemIdentity::Verdict::Same;
}

}  // namespace

int64_t JournalRun::totalBytes() const
{
    int64_t total = 0;
    for (const JournalRecord& r : items) {
        total = saturatingAdd(total, r.item.sizeBytes);
    }
    return total;
}

size_t JournalRun::count(ItemState state) const
{
    return static_cast<size_t>(std::count_if(
        items.begin(), items.end(), [state](const JournalRecord& r) { return r.state == state; }));
}

std::string JournalRun::appsText() const
{
    std::vector<std::string> apps;
    for (const JournalRecord& r : items) {
        if (!r.item.app.empty() &&
            std::find(apps.begin(), apps.end(), r.item.app) == apps.end()) {
            apps.push_back(r.item.app);
        }
    }
    switch (apps.size()) {
        case 0:
            return {};
        case 1:
            return apps[0];
        case 2:
            return apps[0] + " and " + apps[1];
        case 3:
            return apps[0] + ", " + apps[1] + " and " + apps[2];
        default:
            return apps[0] + ", " + apps[1] + " and " + std::to_string(apps.size() - 2) +
                   " more apps";
    }
}

const JournalRun* JournalRuns::find(const std::string& id) const
{
    for (const JournalRun& run : runs) {
        if (run.id == id) {
            return &run;
        }
    }
    return nullptr;
}

JournalRuns foldRuns(const std::vector<std::string>& lines)
{
    JournalRuns out;
    // Runs in the order their first line appears; items by their place in the run.
    std::vector<JournalRun> runs;
    std::map<std::string, size_t> runIndex;
    std::map<std::pair<std::string, uint64_t>, std::pair<size_t, size_t>> where;
    std::map<std::pair<std::string, uint64_t>, JournalIntent> intents;
    const auto runOf = [&](const std::string& id, int64_t time) -> size_t {
        auto [slot, fresh] = runIndex.try_emplace(id, runs.size());
        if (fresh) {
            runs.push_back(JournalRun{
                .id = id, .time = time, .items = {}, .pending = {}, .fromBreadcrumbs = false});
        }
        return slot->second;
    };
    for (const std::string& line : lines) {
        auto decoded = decodeLine(line);
        if (!decoded) {
            ++out.skippedLines;
            continue;
        }
        if (auto* mark = std::get_if<JournalMark>(&*decoded)) {
            // A mark for an item we do not hold (dropped by a compaction) has nothing to say.
            if (auto it = where.find({mark->run, mark->seq}); it != where.end()) {
                ItemState& state = runs[it->second.first].items[it->second.second].state;
                // Once put back, an item is no longer in the Trash by our doing, not gone.
                if (state != ItemState::PutBack || mark->state != ItemState::Gone) {
                    state = mark->state;
                }
            }
            continue;
        }
        if (auto* in = std::get_if<JournalIntent>(&*decoded)) {
            runOf(in->run, in->time);
            const auto key = std::pair(in->run, in->seq);
            if (!where.contains(key)) {
                intents.try_emplace(key, std::move(*in));
            }
            continue;
        }
        if (auto* stayed = std::get_if<JournalStayed>(&*decoded)) {
            intents.erase({stayed->run, stayed->seq});
            continue;
        }
        auto& record = std::get<JournalRecord>(*decoded);
        const size_t slot = runOf(record.run, record.time);
        JournalRun& run = runs[slot];
        intents.erase({record.run, record.seq});
        if (!where.try_emplace({record.run, record.seq}, slot, run.items.size()).second) {
            // The same item twice, which is no damage: a put back made while the run was under
            // way records an item from its intent, and the mover then writes its own record.
            // The first line stands.
            continue;
        }
        run.items.push_back(std::move(record));
    }
    for (auto& [key, in] : intents) {
        runs[runIndex[key.first]].pending.push_back(std::move(in));
    }
    // A run whose every intent stayed has nothing to show.
    std::erase_if(runs, [](const JournalRun& r) { return r.items.empty() && r.pending.empty(); });
    for (JournalRun& run : runs) {
        std::stable_sort(
            run.items.begin(), run.items.end(),
            [](const JournalRecord& a, const JournalRecord& b) { return a.seq < b.seq; });
    }
    out.runs.assign(std::make_move_iterator(runs.rbegin()), std::make_move_iterator(runs.rend()));
    return out;
}

void resolvePending(JournalRuns& runs)
{
    TrashIndex trash;
    for (JournalRun& run : runs.runs) {
        std::vector<JournalIntent> unsettled;
        for (JournalIntent& in : run.pending) {
            // The Trash first: there the identity can be proved, at the original path it is
            // only device and inode where no birth time is kept.
            TrashIndex::Found found = trash.find(in);
            if (found.verdict != ItemIdentity::Verdict::Same && stillInPlace(in)) {
                continue;
            }
            if (found.unreadable) {
                in.unsettled = found.unreadable.isPermission() ? kTrashNeedsAccess
                                                               : found.unreadable.message();
                unsettled.push_back(std::move(in));
                continue;
            }
            if (found.verdict == ItemIdentity::Verdict::Unsure) {
                in.unsettled = found.path + ": " + kCannotTellItem;
                unsettled.push_back(std::move(in));
                continue;
            }
            JournalRecord r{.run = in.run, .seq = in.seq, .time = in.time, .item = in.item};
            r.bornNs = in.bornNs;
            r.fromIntent = true;
            if (found.verdict == ItemIdentity::Verdict::Same) {
                r.item.trashPath = std::move(found.path);
            } else {
                r.item.trashPath = joinPath(in.trashDir, baseName(in.item.originalPath));
                r.state = ItemState::Gone;
            }
            run.items.push_back(std::move(r));
        }
        run.pending = std::move(unsettled);
        std::stable_sort(
            run.items.begin(), run.items.end(),
            [](const JournalRecord& a, const JournalRecord& b) { return a.seq < b.seq; });
    }
    std::erase_if(runs.runs,
                  [](const JournalRun& r) { return r.items.empty() && r.pending.empty(); });
}

std::vector<std::string> unsettledNotes(const JournalRuns& runs)
{
    bool access = false;
    size_t untold = 0;
    std::vector<std::string> notes;
    for (const JournalRun& run : runs.runs) {
        for (const JournalIntent& in : run.pending) {
            if (in.unsettled == kTrashNeedsAccess) {
                access = true;
            } else if (in.unsettled.ends_with(kCannotTellItem)) {
                ++untold;
            } else if (!in.unsettled.empty() &&
                       std::find(notes.begin(), notes.end(), in.unsettled) == notes.end()) {
                notes.push_back(in.unsettled);  // a Trash that could not be read
            }
        }
    }
    if (access) {
        notes.insert(notes.begin(), std::string(kTrashNeedsAccess) + ".");
    }
    if (untold > 0) {
        notes.push_back(std::to_string(untold) + (untold == 1 ? " item is" : " items are") +
                        " in the Trash with no time of birth and no breadcrumb to tell " +
                        (untold == 1 ? "it" : "them") +
                        " from another item; check the Trash and put back by hand.");
    }
    return notes;
}

std::expected<JournalRuns, Error> readRuns(const JournalFile& file)
{
    auto text = file.read();
    if (!text) {
        return std::unexpected(text.error());
    }
    JournalRuns runs = foldRuns(text->lines);
    resolvePending(runs);
    return runs;
}

Error markItems(const JournalFile& file, const std::vector<JournalMark>& marks,
                const std::vector<JournalRecord>& resolved)
{
    std::vector<std::string> lines;
    lines.reserve(resolved.size() + marks.size());
    for (JournalRecord r : resolved) {
        r.state = ItemState::InTrash;
        lines.push_back(encodeRecord(r));
    }
    for (const JournalMark& m : marks) {
        lines.push_back(encodeMark(m));
    }
    if (Error err = file.append(lines)) {
        return err;
    }
    // The marks are safe on disk; a compaction that fails only leaves the file longer.
    (void)compactIfLarge(file);
    return {};
}

std::vector<std::string> compactedLines(const JournalRuns& runs, const JournalLimits& limits)
{
    struct Kept {
        const JournalRun* run;
        bool whole;
    };
    std::vector<Kept> kept;  // newest first
    size_t historyRuns = 0;
    size_t historyBytes = 0;
    for (const JournalRun& run : runs.runs) {
        // What is back or gone is history; what is in the Trash (or not settled yet) is a
        // promise, kept however old.
        size_t finishedBytes = 0;
        bool live = !run.pending.empty();
        for (const JournalRecord& r : run.items) {
            if (r.state == ItemState::InTrash) {
                live = true;
            } else {
                finishedBytes += encodeRecord(r).size() + 1;
            }
        }
        const bool whole = kept.empty() || (historyRuns < limits.keepRuns &&
                                            historyBytes + finishedBytes <= limits.keepBytes);
        // A run with nothing back or gone takes no room of the history's.
        if (whole && finishedBytes > 0) {
            ++historyRuns;
            historyBytes += finishedBytes;
        }
        if (whole || live) {
            kept.push_back(Kept{&run, whole});
        }
    }
    std::vector<std::string> out;
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        for (const JournalRecord& r : it->run->items) {
            if (it->whole || r.state == ItemState::InTrash) {
                out.push_back(encodeRecord(r));
            }
        }
        // Unresolved here only when the caller did not resolve them: kept as they are.
        for (const JournalIntent& in : it->run->pending) {
            out.push_back(encodeIntent(in));
        }
    }
    return out;
}

namespace {

std::optional<std::vector<std::string>> compacted(std::vector<std::string> lines,
                                                  const JournalLimits& limits)
{
    JournalRuns runs = foldRuns(lines);
    // Under the lock no run is under way, so an intent without its outcome is settled for good.
    resolvePending(runs);
    return compactedLines(runs, limits);
}

}  // namespace

Error compactIfLarge(const JournalFile& file)
{
    auto size = file.size();
    if (!size) {
        return size.error();
    }
    if (*size <= file.limits().compactAtBytes) {
        return {};
    }
    auto writer = file.writer();
    if (!writer) {
        return writer.error();
    }
    return compactIfLarge(*writer, file.limits());
}

size_t compactionThreshold(size_t compactedBytes, const JournalLimits& limits)
{
    // What is in the Trash stays through every compaction: waiting until the file has grown by
    // as much again (or by half of the room left) keeps the cost of rewriting it in step with
    // what was appended.
    const size_t room = limits.maxBytes > compactedBytes ? limits.maxBytes - compactedBytes : 0;
    return std::max(limits.compactAtBytes,
                    compactedBytes + std::min(compactedBytes, room / 2));
}

Error compactIfLarge(JournalFile::Writer& writer, const JournalLimits& limits)
{
    if (writer.size() <= compactionThreshold(writer.compactedBytes(), limits)) {
        return {};
    }
    return compact(writer, limits);
}

Error compact(JournalFile::Writer& writer, const JournalLimits& limits)
{
    return writer.rewrite([&limits](std::vector<std::string> lines) {
        return compacted(std::move(lines), limits);
    });
}

}  // namespace velkin
