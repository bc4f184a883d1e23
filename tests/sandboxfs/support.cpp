#include "support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#if defined(__linux__)
#include <linux/fs.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/sysfs.h"
#include "sandboxfs/bookmarks.h"
#include "sandboxfs/chooser.h"
#include "sandboxfs/registry.h"

namespace velkin::testsupport {

namespace fs = std::filesystem;

TempDir::TempDir()
{
    fs::create_directories(VELKIN_TEST_TMPDIR);
    std::string tmpl = std::string(VELKIN_TEST_TMPDIR) + "/t-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = tmpl;
}

TempDir::~TempDir()
{
    // Undo whatever a failed test left that would block removal.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            setImmutable(it->path(), false);
            ::chmod(it->path().c_str(), 0755);
        }
    }
    ::chmod(path_.c_str(), 0755);
    fs::remove_all(path_, ec);
}

namespace {

std::optional<std::string> getEnv(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

void restoreEnv(const char* name, const std::optional<std::string>& v)
{
    if (v) {
        ::setenv(name, v->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

}  // namespace

Sandbox::Sandbox() : oldHome_(getEnv("HOME")), oldXdg_(getEnv("XDG_CONFIG_HOME"))
{
    makeDirs(home());
    ::setenv("HOME", home().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", configDir().c_str(), 1);
    oldMask_ = ::umask(022);
    restart();
    sysfs::testing::reset();
    sandboxfs::setFolderChooser(nullptr);
}

Sandbox::~Sandbox()
{
    sysfs::testing::reset();
    sandboxfs::setFolderChooser(nullptr);
    ::umask(oldMask_);
    restoreEnv("HOME", oldHome_);
    restoreEnv("XDG_CONFIG_HOME", oldXdg_);
}

void Sandbox::restart()
{
    sandboxfs::resetBookmarksForTesting();
    sandboxfs::resetRegistryForTesting();
}

void StandInChooser::install()
{
    sandboxfs::setFolderChooser(
        [this](std::string_view message, std::string_view startDir) -> std::optional<std::string> {
            ++shown;
            messages.emplace_back(message);
            startDirs.emplace_back(startDir);
            if (beforeAnswer) {
                beforeAnswer();
            }
            switch (answer) {
                case Answer::Pick:
                    return pick;
                case Answer::Empty:
                    return std::string();
                case Answer::Cancel:
                    break;
            }
            return std::nullopt;
        });
}

void writeFile(const std::string& path, const std::string& content, mode_t mode)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out) {
            throw std::runtime_error("cannot write " + path);
        }
    }
    ::chmod(path.c_str(), mode);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

struct stat lstatOf(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        throw std::runtime_error("lstat " + path);
    }
    return st;
}

std::vector<std::string> listDir(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void makeDirs(const std::string& path)
{
    fs::create_directories(path);
}

bool bypassesPermissions()
{
    TempDir d;
    ::chmod(d.path().c_str(), 0555);
    const std::string probe = d / "probe";
    const int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
        return true;
    }
    return false;
}

bool mustFailWhenPrivileged()
{
    const char* expect = std::getenv("VELKIN_EXPECT_UNPRIVILEGED");
    const char* ci = std::getenv("CI");
    return (expect && *expect) || (ci && std::string(ci) == "true");
}

int setImmutable(const std::string& path, bool on)
{
#if !defined(__linux__)
    (void)path, (void)on;
    return ENOTSUP;
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int flags = 0;
    int err = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        err = errno;
    } else {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
            err = errno;
        }
    }
    ::close(fd);
    return err;
#endif
}

}  // namespace velkin::testsupport
