#include "core/privileged/daemon_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <span>
#include <vector>

#include "core/fs/paths.h"
#include "core/plist/plist.h"
#include "core/system/service_control.h"

namespace velkin::privileged {

namespace {

constexpr size_t kMaxDaemonPlistBytes = 1u << 20;
constexpr size_t kMaxLabelBytes = 255;

bool plainLabel(std::string_view label)
{
    if (label.empty() || label.size() > kMaxLabelBytes || label.front() == '-') {
        return false;
    }
    for (unsigned char c : label) {
        if (c < 0x21 || c > 0x7e || c == '/') {
            return false;
        }
    }
    return true;
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

bool isDaemonPlistPath(const std::string& path, const std::string& systemRoot)
{
    const std::string name = baseName(path);
    return parentDir(path) == joinPath(systemRoot, "Library/LaunchDaemons") &&
           name.size() > 6 && name.ends_with(".plist");
}

std::expected<std::string, Error> daemonLabelAt(const sysfs::At& at, const struct stat& seen)
{
    const Error notOne = Error::make(at.path + " is not a launchd daemon's plist", EINVAL);
    if (!S_ISREG(seen.st_mode)) {
        return std::unexpected(notOne);
    }
    Fd fd(::openat(at.dir, at.name.c_str(),
                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        return std::unexpected(Error::fromErrno(errno, "open", at.path));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return std::unexpected(Error::fromErrno(errno, "stat", at.path));
    }
    if (!S_ISREG(st.st_mode) || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino) {
        return std::unexpected(Error::make(at.path + " is no longer the item that was listed",
                                           ESTALE));
    }
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxDaemonPlistBytes) {
        return std::unexpected(Error::make(at.path + " is too large for a launchd plist", EFBIG));
    }
    std::vector<std::byte> data(static_cast<size_t>(st.st_size));
    auto n = sysfs::pread(fd.get(), at.path, data.data(), data.size(), 0);
    if (!n) {
        return std::unexpected(n.error());
    }
    data.resize(*n);
    auto plist = decodePlist(std::span<const std::byte>(data));
    if (!plist) {
        return std::unexpected(notOne);
    }
    const PlistValue value = plist->root.get("Label");
    const auto label = value.string();
    if (!label || !plainLabel(*label)) {
        return std::unexpected(Error::make(at.path + " names no usable Label", EINVAL));
    }
    return std::string(*label);
}

Error stopDaemon(const std::string& launchctl, const std::string& label)
{
    ServiceTools tools;
    tools.launchctl = launchctl;
    return toolServiceControl(tools)->stopJob(JobDomain::System, label);
}

Error startDaemon(const std::string& launchctl, const std::string& plistPath)
{
    ServiceTools tools;
    tools.launchctl = launchctl;
    return toolServiceControl(tools)->startJob(JobDomain::System, plistPath);
}

}  // namespace velkin::privileged
