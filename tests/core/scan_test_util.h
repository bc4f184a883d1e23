#pragma once

// Small helpers for the scanner tests: a temporary folder, files and bundles in it, and a
// scoped HOME.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "common/temp_dir.h"

namespace velkin::testing {

using testutil::TempDir;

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

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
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
struct ScopedHome : testutil::ScopedEnv {
    explicit ScopedHome(const std::optional<std::string>& home) : ScopedEnv("HOME", home) {}
};

}  // namespace velkin::testing
