#pragma once

// Small helpers for the scanner tests: a temporary folder, files and bundles in it, and a
// scoped HOME.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace velkin::testing {

class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "velkin-scan-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
        }
        path_ = tmpl;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (std::filesystem::remove_all(path_, ec) != static_cast<std::uintmax_t>(-1) && !ec) {
            return;
        }
        // Folders a test made unreadable must become readable again to be removed.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 path_, std::filesystem::directory_options::skip_permission_denied, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) {
                ::chmod(it->path().c_str(), 0755);
            }
        }
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

private:
    std::string path_;
};

inline void makeDirs(const std::string& path)
{
    std::filesystem::create_directories(path);
}

// Writes `size` bytes (or `text`), making the parent folders.
inline void writeFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline void writeSized(const std::string& path, size_t size)
{
    writeFile(path, std::string(size, 'x'));
}

inline std::string xmlEscape(std::string_view s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// An .app folder whose Info.plist (XML) holds the given name and identifier; an empty value
// leaves its key out.
inline void makeApp(const std::string& bundle, std::string_view name, std::string_view bundleId)
{
    std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n";
    if (!name.empty()) {
        plist += "  <key>CFBundleName</key>\n  <string>" + xmlEscape(name) + "</string>\n";
    }
    if (!bundleId.empty()) {
        plist +=
            "  <key>CFBundleIdentifier</key>\n  <string>" + xmlEscape(bundleId) + "</string>\n";
    }
    plist += "</dict>\n</plist>\n";
    writeFile(bundle + "/Contents/Info.plist", plist);
}

// Sets HOME (or unsets it, for nullopt) for the life of the object.
class ScopedHome {
public:
    explicit ScopedHome(const std::optional<std::string>& home)
    {
        if (const char* old = std::getenv("HOME")) {
            old_ = old;
        }
        if (home) {
            ::setenv("HOME", home->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }
    ~ScopedHome()
    {
        if (old_) {
            ::setenv("HOME", old_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    std::optional<std::string> old_;
};

}  // namespace velkin::testing
