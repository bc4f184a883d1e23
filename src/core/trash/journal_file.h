#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/fs/sysfs.h"

namespace velkin {

// Bounds of the move journal's file.
struct JournalLimits {
    // A larger file is neither read nor appended to.
    size_t maxBytes = 64 * 1024 * 1024;
    // Past this size the file is compacted when a run starts or after a put back (see
    // compactionThreshold).
    size_t compactAtBytes = 4 * 1024 * 1024;
    // What compaction keeps besides every item still in the Trash: of the newest runs, at most
    // this many and this many bytes of their records, what was put back or found gone too (the
    // newest run always whole).
    size_t keepRuns = 50;
    size_t keepBytes = 2 * 1024 * 1024;
    // How long to wait for another process (or thread) that holds the lock.
    std::chrono::milliseconds lockPatience{10000};
};

// The journal's text: the lines after the header, without the line breaks, in file order. A
// last line without its line break (a write cut short) is left out.
struct JournalText {
    std::vector<std::string> lines;
    size_t fileBytes = 0;
};

// The move journal as a file: <config>/velkin/moves.jsonl, owner-only (0600), beside a lock file
// "moves.jsonl.lock" that every writer holds, so that appends from several processes never mix
// and a compaction never drops another writer's lines. Readers need no lock: the file only grows
// by whole lines, or is replaced whole.
//
// A file that is not ours (no journal header, not JSON, too large, not a regular file, a link)
// is never written to, replaced or compacted: every operation on it fails with an error that
// says so, and the file stays as it is.
//
// All operations may be called from any thread.
class JournalFile {
public:
    explicit JournalFile(std::string path, JournalLimits limits = {});

    // <user configuration folder>/velkin/moves.jsonl.
    static std::expected<std::string, Error> defaultPath();

    const std::string& path() const { return path_; }
    const JournalLimits& limits() const { return limits_; }

    // Appends the lines (each without its line break) and syncs them to disk before returning.
    // Creates the folder (0700) and the file (0600, with its header) when missing.
    Error append(const std::vector<std::string>& lines) const;

    // The lines as they are now; a missing file has none.
    std::expected<JournalText, Error> read() const;

    // Its size now; 0 when missing.
    std::expected<size_t, Error> size() const;

    // Under the lock: reads the lines, hands them to `change`, and when it returns new lines,
    // replaces the file with them atomically (new file, sync, rename), its header saying how
    // many bytes of lines it held then. Nothing is written when `change` returns nothing or the
    // file is missing.
    using Rewrite =
        std::function<std::optional<std::vector<std::string>>(std::vector<std::string> lines)>;
    Error rewrite(const Rewrite& change) const;

    // One writer's hold on the journal: the lock, taken once, and the file, opened and checked
    // once, for as many appends as it makes. Made on the thread that uses it.
    class Writer {
    public:
        // Appends the lines and makes them durable (on Apple file systems, an ordering barrier
        // where the system offers one, otherwise a full sync) before returning.
        Error append(const std::vector<std::string>& lines);
        // Appends the lines without waiting for the disk: for lines that a crash may lose
        // because a reader can do without them. The next append() makes them durable too.
        Error appendUnsynced(const std::vector<std::string>& lines);
        // rewrite() under the lock already held; the file is opened again afterwards. When it
        // cannot be, the writer is broken (see broken()).
        Error rewrite(const Rewrite& change);
        // The file's size now.
        size_t size() const { return size_; }
        // How many bytes of lines the file held after it was last compacted; 0 when unknown.
        size_t compactedBytes() const { return compacted_; }
        // Why this writer refuses every append from now on: the file could not be opened again
        // after a rewrite, or a write cut short could not be taken back. Empty while it works.
        const Error& broken() const { return broken_; }

    private:
        friend class JournalFile;
        Writer(const JournalFile& file, sysfs::Fd lock) : file_(&file), lock_(std::move(lock)) {}
        Error reopen();

        const JournalFile* file_;
        sysfs::Fd lock_;
        sysfs::Fd fd_;
        size_t size_ = 0;
        size_t compacted_ = 0;
        bool endsLine_ = true;
        Error broken_;
    };
    // Takes the lock (waiting for it limits().lockPatience at most) and opens the file, made
    // when missing; the file must be ours.
    std::expected<Writer, Error> writer() const;

private:
    std::string path_;
    JournalLimits limits_;
};

}  // namespace velkin
