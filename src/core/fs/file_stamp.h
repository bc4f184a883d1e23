#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace velkin {

// What a status query following links says of a path, as far as telling a change goes: which
// file it is and when it or its content last changed. Two equal stamps of a path mean nothing
// that a reader of it sees has changed, unless the change fell within the file system's tick
// of the first (see settled).
struct FileStamp {
    enum class State : uint8_t {
        Present,
        Absent,   // nothing there (ENOENT, ENOTDIR): that it appears is a change too
        Unknown,  // the query failed otherwise: no change can be ruled out
    };
    State state = State::Unknown;
    dev_t dev = 0;
    ino_t ino = 0;
    mode_t mode = 0;
    int64_t size = 0;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;

    static FileStamp of(const std::string& path);
    // The stamp a status query that gave `st` makes.
    static FileStamp of(const struct stat& st);

    // True when this stamp can vouch for the path as long as it stays equal: it was taken, at
    // `takenNs` (the real-time clock), more than `marginNs` after the path's last change, so a
    // later change cannot carry the same times.
    bool settled(int64_t takenNs, int64_t marginNs) const;

    bool operator==(const FileStamp&) const = default;
};

// The real-time clock in nanoseconds, the clock file times are given by.
int64_t realTimeNs();

}  // namespace velkin
