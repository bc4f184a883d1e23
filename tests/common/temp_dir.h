#pragma once

// Scratch folders and environment variables for tests, undone when they go out of scope.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velkin::testutil {

// Sets or clears the immutable attribute (what chattr +i does); returns errno or 0.
inline int setImmutable(const std::string& path, bool on)
{
#if defined(FS_IOC_GETFLAGS)
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return errno;
    }
    int flags = 0;
    int err = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        err = errno;
    } else {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
            err = errno;
        }
    }
    ::close(fd);
    return err;
#else
    (void)path;
    (void)on;
    return ENOTSUP;
#endif
}

// A fresh folder inside `parent`, removed afterwards with everything in it, including folders a
// test left unreadable or immutable.
class TempDir {
public:
    explicit TempDir(const std::string& parent = std::filesystem::temp_directory_path().string())
    {
        std::filesystem::create_directories(parent);
        std::string tmpl = parent + "/velkin-XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed in " + parent);
        }
        path_ = tmpl;
    }
    ~TempDir()
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        ::chmod(path_.c_str(), 0755);
        for (auto it = fs::recursive_directory_iterator(path_, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) {
                setImmutable(it->path(), false);
                ::chmod(it->path().c_str(), 0755);
            }
        }
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

private:
    std::string path_;
};

// Sets an environment variable (or unsets it, for nullopt) for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& value)
    {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace velkin::testutil
