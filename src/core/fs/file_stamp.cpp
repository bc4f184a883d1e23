#include "core/fs/file_stamp.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "core/fs/sysfs.h"

namespace velkin {
namespace {

int64_t nanos(const timespec& t)
{
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

FileStamp FileStamp::of(const std::string& path)
{
    FileStamp s;
    struct stat st;
    if (sysfs::hasNul(path) || ::stat(path.c_str(), &st) != 0) {
        s.state = !sysfs::hasNul(path) && (errno == ENOENT || errno == ENOTDIR) ? State::Absent
                                                                                : State::Unknown;
        return s;
    }
    return of(st);
}

FileStamp FileStamp::of(const struct stat& st)
{
    FileStamp s;
    s.state = State::Present;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.mode = st.st_mode;
    s.size = st.st_size;
#ifdef __APPLE__
    s.mtimeNs = nanos(st.st_mtimespec);
    s.ctimeNs = nanos(st.st_ctimespec);
#else
    s.mtimeNs = nanos(st.st_mtim);
    s.ctimeNs = nanos(st.st_ctim);
#endif
    return s;
}

bool FileStamp::settled(int64_t takenNs, int64_t marginNs) const
{
    switch (state) {
    case State::Absent:
        return true;
    case State::Unknown:
        return false;
    case State::Present:
        break;
    }
    return std::max(mtimeNs, ctimeNs) < takenNs - marginNs;
}

int64_t realTimeNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return nanos(t);
}

}  // namespace velkin
