// The size walk as it was before it learnt to carry descriptors up through "..", to give
// descriptors back instead of skipping folders, to reuse its buffers and to use a second thread:
// the baseline of the size benchmark. Kept as it was, faults included.

#include "old_size_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace velkin::bench {

namespace {

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Directory descriptors kept open at once. Deeper trees close their oldest ancestors and reopen
// them on the way back up, so a deep tree cannot run the process out of descriptors.
constexpr size_t kMaxOpenDirs = 64;

// Sums the sizes in a tree, depth first, without following links. Each directory is read whole
// before its children are entered; the names of its subdirectories wait in one shared arena
// (identity, then the name with its terminating NUL) so that the walk allocates almost nothing
// per directory.
class SizeWalk {
public:
    int64_t run(const std::string& root, const struct stat& rootSt)
    {
        const int fd = ::open(root.c_str(), kOpenFlags);
        if (fd < 0) {
            return 0;
        }
        root_ = root;
        frames_.push_back(Frame{fd, rootSt.st_dev, rootSt.st_ino, 0, 0, 0, 0});
        ++openCount_;
        readDir(frames_.back());

        while (!frames_.empty()) {
            Frame& top = frames_.back();
            if (top.cursor == top.end) {
                closeFrame(top);
                arena_.resize(top.begin);
                frames_.pop_back();
                continue;
            }
            const size_t rec = top.cursor;
            top.cursor = nextRecord(rec);
            if (top.fd < 0 && !reopen(frames_.size() - 1)) {
                frames_.back().cursor = frames_.back().end;  // gone or replaced: skip the rest
                continue;
            }
            const int child = ::openat(frames_.back().fd, nameAt(rec), kOpenFlags);
            if (child < 0) {
                continue;
            }
            Entry id = entryAt(rec);
            frames_.push_back(Frame{child, id.dev, id.ino, rec, arena_.size(), 0, 0});
            ++openCount_;
            readDir(frames_.back());
            if (openCount_ > kMaxOpenDirs) {
                closeOldest();
            }
        }
        return sum_;
    }

private:
    struct Entry {
        dev_t dev;
        ino_t ino;
    };
    struct Frame {
        int fd;
        dev_t dev;
        ino_t ino;
        size_t self;   // this directory's record in the parent's range (unused for the root)
        size_t begin;  // this directory's subdirectory records: [begin, end)
        size_t end;
        size_t cursor;  // next record to enter
    };

    static constexpr size_t kIdBytes = sizeof(Entry);

    const char* nameAt(size_t rec) const { return arena_.data() + rec + kIdBytes; }
    Entry entryAt(size_t rec) const
    {
        Entry e;
        std::memcpy(&e, arena_.data() + rec, kIdBytes);
        return e;
    }
    size_t nextRecord(size_t rec) const { return rec + kIdBytes + std::strlen(nameAt(rec)) + 1; }

    void addEntry(int dirFd, const char* name)
    {
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            return;
        }
        struct stat st;
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return;
        }
        if (!S_ISDIR(st.st_mode)) {
            sum_ += st.st_size;
            return;
        }
        const Entry id{st.st_dev, st.st_ino};
        arena_.append(reinterpret_cast<const char*>(&id), kIdBytes);
        arena_.append(name, std::strlen(name) + 1);
    }

    // Adds the files of one directory and queues its subdirectories. A read error ends the
    // listing early; what was read so far counts.
    void readDir(Frame& f)
    {
        f.begin = f.cursor = arena_.size();
#if defined(__linux__)
        for (;;) {
            const ssize_t n = ::getdents64(f.fd, buf_, sizeof buf_);
            if (n <= 0) {
                break;
            }
            for (ssize_t off = 0; off < n;) {
                const auto* d = reinterpret_cast<const struct dirent64*>(buf_ + off);
                addEntry(f.fd, d->d_name);
                off += d->d_reclen;
            }
        }
#else
        const int dup = ::dup(f.fd);
        DIR* dir = dup < 0 ? nullptr : ::fdopendir(dup);
        if (dir == nullptr) {
            if (dup >= 0) {
                ::close(dup);
            }
        } else {
            while (const struct dirent* d = ::readdir(dir)) {
                addEntry(f.fd, d->d_name);
            }
            ::closedir(dir);
        }
#endif
        f.end = arena_.size();
    }

    void closeFrame(Frame& f)
    {
        if (f.fd >= 0) {
            ::close(f.fd);
            f.fd = -1;
            --openCount_;
        }
    }

    void closeOldest()
    {
        for (Frame& f : frames_) {
            if (f.fd >= 0) {
                closeFrame(f);
                return;
            }
        }
    }

    // Opens frame i again from its nearest open ancestor (or from the root path), one element at
    // a time without following links, and checks that each directory is still the one that was
    // entered before. The frames nearest to i keep their descriptors for the way back up.
    bool reopen(size_t i)
    {
        size_t j = i;
        while (j > 0 && frames_[j - 1].fd < 0) {
            --j;
        }
        int fd = -1;
        if (j == 0) {
            fd = ::open(root_.c_str(), kOpenFlags);
        } else {
            fd = ::openat(frames_[j - 1].fd, nameAt(frames_[j].self), kOpenFlags);
        }
        for (size_t k = j;; ++k) {
            if (fd < 0 || !sameDir(fd, frames_[k])) {
                if (fd >= 0) {
                    ::close(fd);
                }
                return false;
            }
            if (k + kMaxOpenDirs / 2 > i) {
                frames_[k].fd = fd;
                ++openCount_;
            }
            if (k == i) {
                break;
            }
            const int next = ::openat(fd, nameAt(frames_[k + 1].self), kOpenFlags);
            if (frames_[k].fd != fd) {
                ::close(fd);
            }
            fd = next;
        }
        while (openCount_ > kMaxOpenDirs) {
            closeOldest();
        }
        return true;
    }

    static bool sameDir(int fd, const Frame& f)
    {
        struct stat st;
        return ::fstat(fd, &st) == 0 && st.st_dev == f.dev && st.st_ino == f.ino;
    }

    std::string root_;
    std::string arena_;
    std::vector<Frame> frames_;
    size_t openCount_ = 0;
    int64_t sum_ = 0;
    alignas(8) char buf_[64 * 1024];
};

}  // namespace

int64_t oldDirOrFileSize(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        return -1;
    }
    if (!S_ISDIR(st.st_mode)) {
        return static_cast<int64_t>(st.st_size);
    }
    // The root is looked at again without following links: a link to a folder counts as itself.
    if (::lstat(path.c_str(), &st) != 0) {
        return 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        return static_cast<int64_t>(st.st_size);
    }
    auto walk = std::make_unique<SizeWalk>();
    return walk->run(path, st);
}

}  // namespace velkin::bench
