#pragma once

// Reads one folder's entries for the size walk: the size of every entry that is no folder, and
// the names of the folders. The walk sees nothing else, so a platform with a faster way of
// listing a folder with its sizes plugs in here: Linux reads raw getdents64 records and asks
// for a status only where the record cannot tell a folder; elsewhere readdir. An Apple build can
// read names, kinds and sizes in one call with getattrlistbulk (ATTR_CMN_NAME,
// ATTR_CMN_OBJTYPE, ATTR_FILE_DATALENGTH, ATTR_CMN_RETURNED_ATTRS) as a third form of read().

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/fs/sysfs.h"

namespace velkin::detail {

// A sink takes what read() finds:
//   void file(const struct stat& st);               an entry that is no folder, by its status
//   void dir(const char* name, size_t length);      a folder, to be entered later
//   void unexamined();                              an entry, or the rest of the listing, that
//                                                   could not be looked at
//   bool batchDone();                               after each batch; false ends the listing
class DirReader {
public:
    DirReader() : buf_(new char[kBufBytes]) {}  // default-initialised: never zero-filled

    // Lists the folder open at `fd` (whose read offset must be at its start). Entries that
    // cannot be examined are left out; a read error ends the listing with what was read so far.
    template <class Sink>
    void read(int fd, Sink& sink)
    {
#if defined(__linux__)
        for (;;) {
            const ssize_t n = sysfs::readDirEntries(fd, buf_.get(), kBufBytes);
            if (n <= 0) {
                if (n < 0) {
                    sink.unexamined();
                }
                return;
            }
            for (ssize_t off = 0; off < n;) {
                const auto* d = reinterpret_cast<const struct dirent64*>(buf_.get() + off);
                off += d->d_reclen;
                entry(fd, d->d_name, d->d_type, sink);
            }
            if (!sink.batchDone()) {
                return;
            }
        }
#else
        const int copy = ::dup(fd);  // closedir closes the descriptor it was given
        DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
        if (dir == nullptr) {
            if (copy >= 0) {
                ::close(copy);
            }
            sink.unexamined();
            return;
        }
        int inBatch = 0;
        while (const struct dirent* d = ::readdir(dir)) {
            entry(fd, d->d_name, d->d_type, sink);
            if (++inBatch == 1024) {
                inBatch = 0;
                if (!sink.batchDone()) {
                    break;
                }
            }
        }
        ::closedir(dir);
        sink.batchDone();
#endif
    }

private:
    static constexpr size_t kBufBytes = 64 * 1024;

    template <class Sink>
    static void entry(int fd, const char* name, unsigned char type, Sink& sink)
    {
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            return;
        }
        // A folder adds nothing itself; it is looked at when it is entered.
        if (type == DT_DIR) {
            sink.dir(name, std::strlen(name));
            return;
        }
        struct stat st;
        if (sysfs::statAt(fd, name, &st) != 0) {
            sink.unexamined();
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            sink.dir(name, std::strlen(name));
        } else {
            sink.file(st);
        }
    }

    std::unique_ptr<char[]> buf_;
};

}  // namespace velkin::detail
