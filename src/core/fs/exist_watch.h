#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

namespace velkin {

// Tells, pass after pass, which of many paths can no longer be examined: a path is gone exactly
// when pathExists (a status query that follows links) fails for it. The answer is the same as
// one status query per path would give, but a pass costs one query per folder that holds them
// while those folders do not change.
//
// Why that holds: a folder that still resolves to the same folder (device and inode), with the
// same owner, mode, modification and status-change times, has had no entry added, removed or
// renamed and no permission changed since it was last looked at; an entry found there then is
// still there, and a path through it still resolves as far as that entry. Whether the path up to
// the folder resolves is asked afresh each pass. Three things are always asked entry by entry:
// entries that are links (their target lives elsewhere), entries of a folder that cannot be
// examined, and entries of a folder whose times are too recent to tell a later change from the
// last one (a time stamp has a coarse grain: two changes within one grain look like one).
//
// One thread at a time; the system calls go through sysfs.
class ExistenceWatch {
public:
    using Id = uint64_t;
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // A folder's times count as settled once they lie this far in the past; well above the
    // grain of any file system's time stamps (two seconds on FAT).
    static constexpr std::chrono::seconds kSettle{3};

    // `clock` tells the time that the folders' time stamps are compared with; tests set it.
    explicit ExistenceWatch(Clock clock = {});

    // Watches `path` under `id`, which must not be in use.
    void add(Id id, std::string path);
    // Forgets `id`; unknown ids are ignored.
    void remove(Id id);
    void clear();
    size_t size() const { return entries_.size(); }

    // Looks at every watched path and returns the ids of those that cannot be examined now, in
    // no particular order. They stay watched until removed. Once `stop` is requested the pass
    // ends early with what it has found so far.
    std::vector<Id> pass(std::stop_token stop = {});

private:
    struct Folder {
        std::string path;
        size_t entries = 0;  // watched entries directly inside
        bool stamped = false;
        bool settled = false;
        bool trusted = false;  // this pass: its entries found before are still there
        uint64_t epoch = 0;    // changes whenever the stamp below is taken anew
        struct stat stamp {};
    };
    struct Entry {
        std::string path;
        uint32_t folder = 0;
        bool link = false;
        uint64_t verifiedEpoch = 0;  // folder epoch under which it was last found; 0: never
    };

    void lookAtFolder(Folder& folder);
    bool lookAtEntry(Entry& entry, const Folder& folder);

    Clock clock_;
    std::unordered_map<Id, Entry> entries_;
    std::vector<Folder> folders_;
    std::unordered_map<std::string, uint32_t> folderIndex_;
    std::vector<uint32_t> freeFolders_;
    uint64_t nextEpoch_ = 1;
};

}  // namespace velkin
