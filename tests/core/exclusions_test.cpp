#include "core/settings/exclusions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/run_tool.h"
#include "core/scan/orphans.h"
#include "scan_test_util.h"

namespace velkin {
namespace {

using ::testing::HasSubstr;
using testing::makeApp;
using testing::makeDirs;
using testing::readFile;
using testing::writeFile;
using testing::writeSized;

std::string settingsJson(const std::string& never)
{
    return R"({"velkin-settings": 1, "never_list": )" + never + "}";
}

TEST(SettingsFileTest, WhatCannotBeTakenIsEmptyWithItsReason)
{
    testutil::TempDir t;
    const std::string many = [] {
        std::string items;
        for (size_t i = 0; i <= kMaxExclusions; ++i) {
            items += (i ? ",\"/x/" : "\"/x/") + std::to_string(i) + "\"";
        }
        return settingsJson(R"({"items": [)" + items + "]}");
    }();
    const struct {
        const char* name;
        std::function<void(const std::string& path)> make;
        const char* why;
    } cases[] = {
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "not a regular file"},
        {"link to /dev/zero", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); },
         "not a regular file"},
        {"folder", [](const std::string& p) { makeDirs(p); }, "not a regular file"},
        {"huge",
         [](const std::string& p) {
             writeFile(p, settingsJson("{}"));
             std::filesystem::resize_file(p, kSettingsMaxBytes + 1);
         },
         "too large"},
        {"truncated", [](const std::string& p) { writeFile(p, R"({"velkin-settings": 1, "never_list": {"items": ["/a)"); },
         "is not JSON"},
        {"not an object", [](const std::string& p) { writeFile(p, "[1]"); }, "is not JSON"},
        {"no version", [](const std::string& p) { writeFile(p, R"({"never_list": {}})"); },
         "format"},
        {"newer version", [](const std::string& p) { writeFile(p, R"({"velkin-settings": 2})"); },
         "format"},
        {"items not a list",
         [](const std::string& p) { writeFile(p, settingsJson(R"({"items": "/a"})")); },
         "not a list"},
        {"item a number",
         [](const std::string& p) { writeFile(p, settingsJson(R"({"items": [7]})")); },
         "not an absolute, clean path"},
        {"item relative",
         [](const std::string& p) { writeFile(p, settingsJson(R"({"items": ["a/b"]})")); },
         "not an absolute, clean path"},
        {"item not clean",
         [](const std::string& p) { writeFile(p, settingsJson(R"({"items": ["/a//b/"]})")); },
         "not an absolute, clean path"},
        {"app a number",
         [](const std::string& p) { writeFile(p, settingsJson(R"({"apps": [1]})")); },
         "not an identifier"},
        {"never_list a list",
         [](const std::string& p) { writeFile(p, settingsJson(R"([])")); }, "not an object"},
        {"too many", [&many](const std::string& p) { writeFile(p, many); }, "more than 10000"},
        {"too deep",
         [](const std::string& p) {
             writeFile(p, R"({"velkin-settings": 1, "x": )" + std::string(100000, '[') +
                              std::string(100000, ']') + "}");
         },
         "nested too deeply"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = t / ("settings" + std::to_string(n++) + ".json");
        c.make(path);
        const SettingsRead read = readSettings(path);
        EXPECT_EQ(read.exclusions, Exclusions{});
        EXPECT_FALSE(read.missing);
        ASSERT_TRUE(read.problem);
        EXPECT_THAT(read.problem.message(), HasSubstr(c.why));
        // What cannot be read is never replaced by a change.
        struct stat before {};
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        const Error err = updateSettings(path, [](Exclusions& ex) { ex.apps.push_back("com.a"); });
        EXPECT_TRUE(err);
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
}

TEST(SettingsFileTest, ChangesAreWrittenWholeAndReadBack)
{
    testutil::TempDir t;
    const std::string path = t / "config/sandboxfs/settings.json";
    const SettingsRead none = readSettings(path);
    EXPECT_TRUE(none.missing);
    EXPECT_FALSE(none.problem);

    // The folder is made; a path that is no UTF-8 keeps its bytes; an identifier is kept once,
    // letter case aside.
    const std::string odd = "/Users/kim/Library/Odd\xff";
    ASSERT_FALSE(updateSettings(path, [&](Exclusions& ex) {
        ex.items = {"/Users/kim/Library/Caches/x", odd, "/Users/kim/Library/Caches/x"};
        ex.apps = {"com.Acme.Pad", "com.acme.pad"};
    }));
    EXPECT_EQ(readSettings(path).exclusions,
              (Exclusions{{"/Users/kim/Library/Caches/x", odd}, {"com.Acme.Pad"}}));
    EXPECT_THAT(readFile(path), HasSubstr(R"("hex": "2f55736572732f6b696d2f4c6962726172792f4f6464ff")"));
    ASSERT_FALSE(updateSettings(path, [&](Exclusions& ex) { std::erase(ex.items, odd); }));
    EXPECT_EQ(readSettings(path).exclusions,
              (Exclusions{{"/Users/kim/Library/Caches/x"}, {"com.Acme.Pad"}}));
    // Nothing but the file is left in its folder.
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(t / "config/sandboxfs")) {
        EXPECT_EQ(e.path().filename(), "settings.json");
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
    // A link in its place is replaced, never written through.
    const std::string target = t / "elsewhere.json";
    writeFile(target, settingsJson("{}"));
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    ASSERT_FALSE(updateSettings(path, [](Exclusions& ex) { ex.apps = {"com.b"}; }));
    EXPECT_EQ(readFile(target), settingsJson("{}"));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
}

TEST(SettingsFileTest, NeverListMatchesItemsWithWhatLiesInThemAndAppsInAnyCase)
{
    const NeverList never(Exclusions{{"/h/Library/Application Support/Pad", "/h/Library/x.plist"},
                                     {"com.Acme.Pad"}});
    const struct {
        const char* path;
        bool excluded;
    } paths[] = {
        {"/h/Library/Application Support/Pad", true},
        {"/h/Library/Application Support/Pad/a/b", true},
        {"/h/Library/Application Support/Pad2", false},
        {"/h/Library/Application Support", false},
        {"/h/Library/x.plist", true},
        {"/h/Library/X.plist", false},  // this volume tells letter case apart
    };
    for (const auto& p : paths) {
        EXPECT_EQ(never.excludesPath(p.path), p.excluded) << p.path;
    }
    EXPECT_TRUE(never.excludesApp("COM.acme.pad"));
    EXPECT_FALSE(never.excludesApp("com.acme.pad.helper"));
    EXPECT_FALSE(never.excludesApp(""));
    EXPECT_TRUE(NeverList().empty());
}

class NeverListedScanTest : public testing::ScanFixture {};

TEST_F(NeverListedScanTest, NoScanListsANeverListedItemOrApp)
{
    const std::string pad = apps + "/Pad.app";
    makeApp(pad, "Pad", "com.acme.Pad");
    writeSized(lib + "/Preferences/com.acme.Pad.plist", 10);
    writeSized(lib + "/Application Support/Pad/state/a", 10);
    writeSized(lib + "/Caches/com.acme.Pad/a", 10);
    // Left by apps gone: one never listed by identifier (its group container too), one listed.
    writeSized(lib + "/Preferences/com.gone.Old.plist", 10);
    writeSized(lib + "/Group Containers/group.com.gone.Old/a", 10);
    writeSized(lib + "/Preferences/com.gone.Other.plist", 10);

    const auto run = [&](const Exclusions& ex) {
        ScanRoots r = roots({apps});
        r.neverList = std::make_shared<const NeverList>(ex);
        std::vector<std::string> listed;
        DropControl control;
        control.done = [&](size_t, DropResult res) {
            if (!res.finds) {
                listed.push_back(res.finds.error().message());
                return;
            }
            for (const Hit& h : *res.finds) {
                listed.push_back(relative(h.Path));
            }
        };
        scanDrop(std::vector<std::string>{pad}, DropOptions{.roots = r}, control);
        auto orphans = scanOrphans(r);
        EXPECT_TRUE(orphans.has_value());
        for (const OrphanFind& f : orphans.value_or(std::vector<OrphanFind>{})) {
            listed.push_back(relative(f.hit.Path));
        }
        return listed;
    };
    EXPECT_THAT(run({}), ::testing::IsSupersetOf(
                             {"Users/kim/Library/Preferences/com.acme.Pad.plist",
                              "Users/kim/Library/Application Support/Pad",
                              "Users/kim/Library/Preferences/com.gone.Old.plist",
                              "Users/kim/Library/Group Containers/group.com.gone.Old"}));
    EXPECT_THAT(run({{lib + "/Preferences/com.acme.Pad.plist", lib + "/Application Support/Pad"},
                     {"COM.GONE.OLD"}}),
                ::testing::ElementsAre("Applications/Pad.app",
                                       "Users/kim/Library/Caches/com.acme.Pad",
                                       "Users/kim/Library/Preferences/com.gone.Other.plist"));
    EXPECT_THAT(run({{}, {"com.acme.pad"}}),
                ::testing::Contains("the app com.acme.Pad is never listed: " +
                                           errNeverListed.message()));
}

// velkin-scan takes the window's settings file unless told another, and lists everything,
// saying why, when the file cannot be taken.
TEST_F(NeverListedScanTest, VelkinScanReadsTheWindowsSettings)
{
    const std::string pad = apps + "/Pad.app";
    makeApp(pad, "Pad", "com.acme.Pad");
    makeDirs(sys);
    const std::string prefs = lib + "/Preferences/com.acme.Pad.plist";
    writeSized(prefs, 10);
    const auto scan = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"--root", t.path(), "--home", home, "--library", sys,
                                         "--applications", apps};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(pad);
        return testutil::runTool(VELKIN_SCAN_BIN, args);
    };
    const auto window = defaultSettingsPath();
    ASSERT_TRUE(window.has_value());
    ASSERT_FALSE(updateSettings(*window, [&](Exclusions& ex) { ex.items = {prefs}; }));
    const auto cleanUp = std::shared_ptr<void>(nullptr, [&](void*) { ::unlink(window->c_str()); });

    testutil::ToolRun run = scan({});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, ::testing::Not(HasSubstr(prefs)));
    EXPECT_EQ(run.err, "");

    const std::string fifo = t / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    run = scan({"--settings", fifo});
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.out, HasSubstr(prefs));
    EXPECT_THAT(run.err, HasSubstr("not a regular file; nothing is kept off the list"));
}

}  // namespace
}  // namespace velkin
