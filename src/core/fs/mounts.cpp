#include "core/fs/mounts.h"

#if defined(__APPLE__)
#include <sys/mount.h>
#include <sys/param.h>
#include <sys/ucred.h>
#endif

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"

namespace velkin {

namespace {

// Thousands of mounts fit; a list larger than this is not read.
constexpr size_t kMaxMountsBytes = 4 * 1024 * 1024;

// Absolute and clean: a mount point written otherwise is not one we can look into safely.
bool usable(const std::string& mount)
{
    return !mount.empty() && mount.front() == '/' && mount.find('\0') == std::string::npos &&
           cleanPath(mount) == mount;
}

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

// The field with its octal escapes undone: the kernel writes space, tab, newline and backslash so.
std::string unescaped(std::string_view field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) &&
            isOctal(field[i + 2]) && isOctal(field[i + 3])) {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                            (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> parseMounts(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            nl = text.size();
        }
        const std::string_view line(text.data() + start, nl - start);
        start = nl + 1;
        // "device mount-point type options dump pass"
        const size_t first = line.find(' ');
        if (first == std::string_view::npos) {
            continue;
        }
        const size_t second = line.find(' ', first + 1);
        const std::string mount = unescaped(line.substr(
            first + 1, second == std::string_view::npos ? std::string_view::npos
                                                        : second - first - 1));
        if (usable(mount)) {
            out.push_back(mount);
        }
    }
    return out;
}

std::vector<std::string> mountPoints()
{
#if defined(__APPLE__)
    std::vector<std::string> out;
    struct statfs* list = nullptr;
    const int n = ::getmntinfo(&list, MNT_NOWAIT);
    for (int i = 0; i < n; ++i) {
        const std::string mount = list[i].f_mntonname;
        if (usable(mount)) {
            out.push_back(mount);
        }
    }
    return out;
#else
    auto text = sysfs::readFile("/proc/self/mounts", kMaxMountsBytes);
    return text ? parseMounts(*text) : std::vector<std::string>{};
#endif
}

}  // namespace velkin
