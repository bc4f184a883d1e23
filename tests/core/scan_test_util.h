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
#include "core/scan/drop.h"
#include "core/scan/scanner.h"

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

// Members of an XML property list: <key>k</key><string>v</string>; an empty value gives nothing.
inline std::string stringMember(std::string_view key, std::string_view value)
{
    if (value.empty()) {
        return {};
    }
    return "<key>" + xmlEscape(key) + "</key><string>" + xmlEscape(value) + "</string>\n";
}

// <key>k</key><array><string>a</string>...</array>
inline std::string arrayMember(std::string_view key, const std::vector<std::string>& items)
{
    std::string out = "<key>" + xmlEscape(key) + "</key><array>";
    for (const std::string& i : items) {
        out += "<string>" + xmlEscape(i) + "</string>";
    }
    return out + "</array>\n";
}

// An XML property list whose root dictionary holds `members`.
inline std::string xmlPlist(std::string_view members)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n" +
           std::string(members) + "</dict>\n</plist>\n";
}

// An .app folder whose Info.plist (XML) holds the given name and identifier; an empty value
// leaves its key out. `more` is added to the dictionary as it stands.
inline void makeApp(const std::string& bundle, std::string_view name, std::string_view bundleId,
                    std::string_view more = {})
{
    writeFile(bundle + "/Contents/Info.plist",
              xmlPlist(stringMember("CFBundleName", name) +
                       stringMember("CFBundleIdentifier", bundleId) + std::string(more)));
}

// Sets HOME (or unsets it, for nullopt) for the life of the object.
struct ScopedHome : testutil::ScopedEnv {
    explicit ScopedHome(const std::optional<std::string>& home) : ScopedEnv("HOME", home) {}
};

inline constexpr ScanOptions kAll{
    .IncludeAppBundle = true, .IncludeCaches = true, .IncludeLogs = true};

// A temporary home and system Library, and a folder of installed bundles beside them.
class ScanFixture : public ::testing::Test {
protected:
    TempDir t;
    std::string home = t / "Users/kim";
    std::string lib = home + "/Library";
    std::string sys = t / "SystemLibrary";
    std::string apps = t / "Applications";

    // One bundle dropped alone, as the window scans it, with only its own folder standing for
    // the installed apps unless `installed` names more.
    std::expected<std::vector<Hit>, Error> drop(const std::string& app,
                                                const ScanOptions& opts = kAll,
                                                std::vector<std::string> installed = {})
    {
        std::expected<std::vector<Hit>, Error> out = std::unexpected(Error::make("not scanned"));
        DropControl control;
        control.done = [&out](size_t, DropResult r) { out = std::move(r.finds); };
        const std::vector<std::string> paths = {app};
        scanDrop(paths, DropOptions{.roots = roots(std::move(installed)), .scan = opts}, control);
        return out;
    }

    std::vector<Hit> scan(const std::string& app, const ScanOptions& opts = kAll)
    {
        auto hits = drop(app, opts);
        EXPECT_TRUE(hits.has_value()) << (hits ? "" : hits.error().message());
        return hits.value_or(std::vector<Hit>{});
    }

    ScanRoots roots(std::vector<std::string> applications = {}) const
    {
        return ScanRoots{home, sys, std::move(applications), {}};
    }

    // "<kind> <scope> <path relative to the temporary folder>", one per hit, and " [ ]" after
    // one that starts unticked. Every hit has a reason, and an unticked one says so.
    std::vector<std::string> rows(const std::vector<Hit>& hits)
    {
        std::vector<std::string> out;
        for (const Hit& h : hits) {
            EXPECT_FALSE(h.Reason.empty()) << h.Path;
            EXPECT_EQ(h.Reason.ends_with("; unticked"), !h.Selected) << h.Path << ": " << h.Reason;
            out.push_back(std::string(velkin::label(h.Kind)) + " " + velkin::label(h.Scope) + " " +
                          relative(h.Path) + (h.Selected ? "" : " [ ]"));
        }
        return out;
    }

    // "<path relative to the temporary folder>: <reason>", one per hit.
    std::vector<std::string> reasons(const std::vector<Hit>& hits)
    {
        std::vector<std::string> out;
        for (const Hit& h : hits) {
            out.push_back(relative(h.Path) + ": " + h.Reason);
        }
        return out;
    }

    std::string relative(const std::string& path) const
    {
        return path.substr(0, t.path().size()) == t.path() ? path.substr(t.path().size() + 1)
                                                           : path;
    }
};

}  // namespace velkin::testing
