#include "core/trash/journal_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "core/fs/paths.h"
#include "core/fs/replace_file.h"
#include "core/fs/sysfs.h"
#include "core/trash/journal_lines.h"

namespace velkin {

namespace {

// The header is one short line; this much of the file is enough to see it.
constexpr size_t kHeaderProbe = 4096;

Error leftAlone(const std::string& path, std::string_view why, int code = EINVAL)
{
    return Error::make(path + ": " + std::string(why) + "; left as it is", code);
}

// Where the first line after the header starts, once the header says the file is ours.
std::expected<size_t, Error> afterHeader(std::string_view head, const std::string& path)
{
    const size_t nl = head.find('\n');
    const HeaderCheck check =
        nl == std::string_view::npos ? HeaderCheck::NotOurs : checkHeader(head.substr(0, nl));
    switch (check) {
        case HeaderCheck::Ours:
            return nl + 1;
        case HeaderCheck::Newer:
            return std::unexpected(leftAlone(path, "written by a newer version of Velkin"));
        case HeaderCheck::NotOurs:
            break;
    }
    return std::unexpected(leftAlone(path, "not a Velkin move journal"));
}

// Whole lines only: a last line without its line break was cut short and is no line yet.
std::vector<std::string> completeLines(std::string_view body)
{
    std::vector<std::string> lines;
    size_t i = 0;
    for (;;) {
        const size_t nl = body.find('\n', i);
        if (nl == std::string_view::npos) {
            break;
        }
        if (nl > i) {
            lines.emplace_back(body.substr(i, nl - i));
        }
        i = nl + 1;
    }
    return lines;
}

std::string withBreaks(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines) {
        out.append(line).push_back('\n');
    }
    return out;
}

// A new file beside `path` holding `text`, synced, owner-only; returns its name.
std::expected<std::string, Error> writeTemp(const std::string& path, const std::string& text)
{
    return writeTempBeside(path, text, 0600);
}

// Creates the journal with its header in one step, so that no reader ever sees it half made.
Error create(const std::string& path)
{
    auto tmp = writeTemp(path, encodeHeader() + "\n");
    if (!tmp) {
        return tmp.error();
    }
    Error err = sysfs::renameNoReplace(*tmp, path);
    if (err && err.code() != EEXIST) {
        (void)sysfs::unlink(*tmp);
        return err;
    }
    if (err) {
        // Made meanwhile by someone who does not take our lock; theirs is checked on open.
        (void)sysfs::unlink(*tmp);
    }
    syncFolder(parentDir(path));
    return {};
}

Error refuseLink(const std::string& path)
{
    auto st = sysfs::lstat(path);
    if (st && S_ISLNK(st->st_mode)) {
        return leftAlone(path, "a symbolic link", ELOOP);
    }
    return {};
}

// The file's lines, or nothing when it does not exist.
std::expected<std::optional<JournalText>, Error> load(const std::string& path,
                                                      const JournalLimits& limits)
{
    if (Error err = refuseLink(path)) {
        return std::unexpected(err);
    }
    auto text = sysfs::readFile(path, limits.maxBytes);
    if (!text) {
        if (text.error().isNotFound()) {
            return std::optional<JournalText>();
        }
        if (text.error().code() == EFBIG) {
            return std::unexpected(leftAlone(
                path, "larger than " + std::to_string(limits.maxBytes) + " bytes", EFBIG));
        }
        return std::unexpected(text.error());
    }
    JournalText out;
    out.fileBytes = text->size();
    if (text->empty()) {
        return out;
    }
    auto start = afterHeader(std::string_view(*text).substr(0, kHeaderProbe), path);
    if (!start) {
        return std::unexpected(start.error());
    }
    out.lines = completeLines(std::string_view(*text).substr(*start));
    return out;
}

// The files of writeTemp that a writer killed before its rename left behind. Called under the
// lock: no one else is making one now.
void removeLeftovers(const std::string& path)
{
    const std::string dir = parentDir(path);
    const std::string prefix = "." + baseName(path) + ".";
    auto fd = sysfs::openDirNoFollowLast(sysfs::At{AT_FDCWD, dir, dir});
    if (!fd) {
        return;
    }
    for (const std::string& name : sysfs::namesIn(fd->get())) {
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) {
            continue;
        }
        const sysfs::At at{fd->get(), name, joinPath(dir, name)};
        if (auto st = sysfs::lstatAt(at); st && S_ISREG(st->st_mode)) {
            (void)sysfs::unlinkAt(at);
        }
    }
}

// The lock every writer holds, on "<journal>.lock", made (0600) when missing. Bounded, since the
// mover records on its own thread and must not hang behind a writer that hangs.
std::expected<sysfs::Fd, Error> lock(const std::string& path, const JournalLimits& limits)
{
    if (Error err = sysfs::mkdirAll(parentDir(path), 0700)) {
        return std::unexpected(err);
    }
    const std::string lockPath = path + ".lock";
    auto fd = sysfs::open(lockPath, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (!fd) {
        if (fd.error().code() == ELOOP) {
            return std::unexpected(leftAlone(lockPath, "a symbolic link", ELOOP));
        }
        return std::unexpected(fd.error());
    }
    sysfs::Fd held(*fd);
    auto st = sysfs::fstat(held.get(), lockPath);
    if (!st) {
        return std::unexpected(st.error());
    }
    if (!S_ISREG(st->st_mode)) {
        return std::unexpected(leftAlone(lockPath, "not a regular file"));
    }
    if (Error err = sysfs::lockExclusive(held.get(), lockPath, limits.lockPatience)) {
        return std::unexpected(err);
    }
    removeLeftovers(path);
    return held;
}

// Up to `count` bytes at `offset`; fewer only at the end of the file.
std::expected<std::string, Error> readAt(int fd, const std::string& path, uint64_t offset,
                                         size_t count)
{
    std::string out(count, '\0');
    auto n = sysfs::pread(fd, path, out.data(), count, offset);
    if (!n) {
        return std::unexpected(n.error());
    }
    out.resize(*n);
    return out;
}

std::expected<sysfs::Fd, Error> openForAppend(const std::string& path)
{
    constexpr int kFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    auto fd = sysfs::open(path, kFlags);
    if (!fd && fd.error().isNotFound()) {
        if (Error err = create(path)) {
            return std::unexpected(err);
        }
        fd = sysfs::open(path, kFlags);
    }
    if (!fd) {
        if (fd.error().code() == ELOOP) {
            return std::unexpected(leftAlone(path, "a symbolic link", ELOOP));
        }
        return std::unexpected(fd.error());
    }
    return sysfs::Fd(*fd);
}

// On Apple file systems fsync does not reach the disk's own cache, and a full flush is costly; the
// ordering barrier keeps our writes in order against the renames that follow, which is what a
// write-ahead record needs.
Error durable(int fd, const std::string& path)
{
#if defined(__APPLE__) && defined(F_BARRIERFSYNC)
    if (::fcntl(fd, F_BARRIERFSYNC) == 0) {
        return {};
    }
#endif
    return sysfs::fsync(fd, path);
}

// Reads the lines, hands them to `change`, and replaces the file with what it returns; the
// caller holds the lock.
Error replaceUnderLock(const std::string& path, const JournalLimits& limits,
                       const JournalFile::Rewrite& change)
{
    auto text = load(path, limits);
    if (!text) {
        return text.error();
    }
    if (!*text) {
        return {};
    }
    auto lines = change(std::move((*text)->lines));
    if (!lines) {
        return {};
    }
    const std::string body = withBreaks(*lines);
    // We hold the lock and the file is ours: replacing it is the point.
    return replaceFileWhole(path, encodeHeader(body.size()) + "\n" + body, 0600);
}

}  // namespace

JournalFile::JournalFile(std::string path, JournalLimits limits)
    : path_(std::move(path)), limits_(limits)
{
}

std::expected<std::string, Error> JournalFile::defaultPath()
{
    auto config = userConfigDir();
    if (!config) {
        return std::unexpected(config.error());
    }
    return joinPath(*config, "velkin", "moves.jsonl");
}

Error JournalFile::append(const std::vector<std::string>& lines) const
{
    if (lines.empty()) {
        return {};
    }
    auto w = writer();
    if (!w) {
        return w.error();
    }
    return w->append(lines);
}

std::expected<JournalFile::Writer, Error> JournalFile::writer() const
{
    auto held = lock(path_, limits_);
    if (!held) {
        return std::unexpected(held.error());
    }
    Writer w(*this, std::move(*held));
    if (Error err = w.reopen()) {
        return std::unexpected(err);
    }
    return w;
}

Error JournalFile::Writer::reopen()
{
    const std::string& path = file_->path();
    auto fd = openForAppend(path);
    if (!fd) {
        return fd.error();
    }
    auto st = sysfs::fstat(fd->get(), path);
    if (!st) {
        return st.error();
    }
    if (!S_ISREG(st->st_mode)) {
        return leftAlone(path, "not a regular file");
    }
    size_ = static_cast<size_t>(st->st_size);
    compacted_ = 0;
    endsLine_ = true;
    if (size_ > file_->limits().maxBytes) {
        return leftAlone(path, "larger than " + std::to_string(file_->limits().maxBytes) + " bytes",
                         EFBIG);
    }
    if (size_ > 0) {
        auto head = readAt(fd->get(), path, 0, std::min<size_t>(size_, kHeaderProbe));
        if (!head) {
            return head.error();
        }
        auto start = afterHeader(*head, path);
        if (!start) {
            return start.error();
        }
        // Never more than is there: a header edited by hand cannot put compaction off.
        const size_t compacted = headerCompactedBytes(std::string_view(*head).substr(0, *start - 1));
        compacted_ = std::min(size_, compacted);
        auto last = readAt(fd->get(), path, size_ - 1, 1);
        if (!last) {
            return last.error();
        }
        endsLine_ = *last == "\n";
    }
    fd_ = std::move(*fd);
    return {};
}

Error JournalFile::Writer::append(const std::vector<std::string>& lines)
{
    if (broken_) {
        return broken_;
    }
    if (lines.empty()) {
        return {};
    }
    if (Error err = appendUnsynced(lines)) {
        return err;
    }
    return durable(fd_.get(), file_->path());
}

Error JournalFile::Writer::appendUnsynced(const std::vector<std::string>& lines)
{
    if (broken_) {
        return broken_;
    }
    if (lines.empty()) {
        return {};
    }
    const std::string& path = file_->path();
    std::string data;
    if (size_ == 0) {
        // An empty file holds nothing to lose: it becomes a journal.
        data = encodeHeader() + "\n";
    } else if (!endsLine_) {
        // Ends the line a crash cut short, so that it cannot swallow ours.
        data = "\n";
    }
    data += withBreaks(lines);
    if (size_ + data.size() > file_->limits().maxBytes) {
        return Error::make(path + ": the move journal is full (" +
                               std::to_string(file_->limits().maxBytes) + " bytes)",
                           EFBIG);
    }
    if (Error err = sysfs::writeAll(fd_.get(), path, data)) {
        // Take back a part that made it, rather than leave half a line. Where that fails too, a
        // fragment may end the file, and whatever came next would be glued to it.
        if (Error cut = sysfs::truncate(fd_.get(), path, size_)) {
            broken_ = Error::make(path + ": a record cut short could not be taken back (" +
                                      cut.message() + "); nothing more is written to it",
                                  cut.code());
        }
        return err;
    }
    size_ += data.size();
    endsLine_ = true;
    return {};
}

Error JournalFile::Writer::rewrite(const Rewrite& change)
{
    if (broken_) {
        return broken_;
    }
    // A failure before the rename leaves the file, and our hold on it, as they were.
    if (Error err = replaceUnderLock(file_->path(), file_->limits(), change)) {
        return err;
    }
    // The file we hold is the old one, unlinked now: nothing may go there any more.
    fd_ = sysfs::Fd();
    if (Error err = reopen()) {
        broken_ = err.wrap("open the journal again after compacting it");
        return broken_;
    }
    return {};
}

std::expected<JournalText, Error> JournalFile::read() const
{
    auto text = load(path_, limits_);
    if (!text) {
        return std::unexpected(text.error());
    }
    return text->value_or(JournalText{});
}

std::expected<size_t, Error> JournalFile::size() const
{
    auto st = sysfs::lstat(path_);
    if (!st) {
        if (st.error().isNotFound()) {
            return 0;
        }
        return std::unexpected(st.error());
    }
    return static_cast<size_t>(st->st_size);
}

Error JournalFile::rewrite(const Rewrite& change) const
{
    auto held = lock(path_, limits_);
    if (!held) {
        return held.error();
    }
    return replaceUnderLock(path_, limits_, change);
}

}  // namespace velkin
