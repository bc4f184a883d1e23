#include "core/fs/paths.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace velkin {

std::string cleanPath(std::string_view p)
{
    if (p.empty()) {
        return ".";
    }
    const bool rooted = p.front() == '/';
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string_view::npos) {
            j = p.size();
        }
        std::string_view seg = p.substr(i, j - i);
        i = j + 1;
        if (seg.empty() || seg == ".") {
            continue;
        }
        if (seg == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back(seg);
            }
            continue;
        }
        parts.push_back(seg);
    }
    std::string out;
    out.reserve(p.size());
    if (rooted) {
        out.push_back('/');
    }
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) {
            out.push_back('/');
        }
        out.append(parts[k]);
    }
    if (out.empty()) {
        out = ".";
    }
    return out;
}

bool isPlainElement(std::string_view s)
{
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos &&
           s.find('\0') == std::string_view::npos;
}

std::string joinPath(std::string_view a, std::string_view b)
{
    if (a.empty() && b.empty()) {
        return {};
    }
    if (a.empty()) {
        return cleanPath(b);
    }
    if (b.empty()) {
        return cleanPath(a);
    }
    std::string s;
    s.reserve(a.size() + 1 + b.size());
    s.append(a).push_back('/');
    s.append(b);
    return cleanPath(s);
}

std::string joinPath(std::string_view a, std::string_view b, std::string_view c)
{
    return joinPath(joinPath(a, b), c);
}

std::string baseName(std::string_view p)
{
    if (p.empty()) {
        return ".";
    }
    while (p.size() > 1 && p.back() == '/') {
        p.remove_suffix(1);
    }
    if (p == "/") {
        return "/";
    }
    const size_t slash = p.rfind('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

std::string parentDir(std::string_view p)
{
    const size_t slash = p.rfind('/');
    if (slash == std::string_view::npos) {
        return ".";
    }
    return cleanPath(p.substr(0, slash + 1));
}

std::string_view extension(std::string_view base)
{
    for (size_t i = base.size(); i-- > 0;) {
        if (base[i] == '/') {
            break;
        }
        if (base[i] == '.') {
            return base.substr(i);
        }
    }
    return {};
}

std::expected<std::string, Error> absPath(std::string_view p)
{
    if (!p.empty() && p.front() == '/') {
        return cleanPath(p);
    }
    std::string cwd(256, '\0');
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
        if (errno != ERANGE) {
            return std::unexpected(Error::make("getwd: " + errnoText(errno), errno));
        }
        cwd.resize(cwd.size() * 2);
    }
    cwd.resize(cwd.find('\0'));
    return joinPath(cwd, p);
}

std::expected<std::string, Error> homeDir()
{
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        return std::unexpected(Error::make("$HOME is not defined"));
    }
    // A relative home would put the Trash and the settings under whatever the current folder is.
    if (home[0] != '/') {
        return std::unexpected(Error::make("$HOME is not absolute"));
    }
    return std::string(home);
}

std::expected<std::string, Error> userConfigDir()
{
#if !defined(__APPLE__)
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        return std::string(xdg);
    }
#endif
    auto home = homeDir();
    if (!home) {
        return home;
    }
#if defined(__APPLE__)
    return joinPath(*home, "Library/Application Support");
#else
    return joinPath(*home, ".config");
#endif
}

}  // namespace velkin
