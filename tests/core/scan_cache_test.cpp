// A cache kept across scans must never hide a change: each row changes what one drop's scan
// depends on between two drops over the same cache, and the second drop must list exactly what
// a drop without a cache lists, which differs from what the first listed.

#include "core/scan/scan_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "core/fs/fsutil.h"
#include "core/fs/leading_resolver.h"
#include "core/scan/orphan_owners.h"
#include "core/scan/orphans.h"
#include "scan_test_util.h"

namespace velkin::testing {
namespace {

namespace fs = std::filesystem;

// Nothing counts as changed too recently: every entry is reused while its stamps hold, so a
// change is seen only through them. Each change below alters a size or an identity (an inode),
// which no file system tick hides.
ScanCache::Options trustAtOnce()
{
    return {.settleNs = -1'000'000'000'000};
}

class ScanCacheTest : public ScanFixture {
protected:
    std::string pad = apps + "/Pad.app";
    std::string other = apps + "/Other.app";
    std::string agent = lib + "/LaunchAgents/com.example.agent.plist";

    void SetUp() override
    {
        makeApp(pad, "Pad", "com.example.Pad", stringMember("CFBundleExecutable", "Pad"));
        makeApp(other, "Other", "com.other.Other");
        writeSized(lib + "/Preferences/com.example.Pad.plist", 10);
        writeSized(lib + "/Caches/com.example.Pad/c", 10);
        makeDirs(lib + "/Application Support/Pad");
        writeJob(agent, pad + "/Contents/MacOS/agent");
    }

    static void writeJob(const std::string& path, const std::string& program)
    {
        writeFile(path, xmlPlist(stringMember("Label", "com.example.agent") +
                                 stringMember("Program", program)));
    }

    // Every hit as "path ticked|unticked: reason".
    std::vector<std::string> dropWith(const std::shared_ptr<ScanCache>& cache)
    {
        ScanRoots r = roots({apps});
        r.cache = cache;
        std::vector<std::string> out;
        DropControl control;
        control.done = [&](size_t, DropResult result) {
            const auto& hits = result.finds;
            ASSERT_TRUE(hits) << hits.error().message();
            for (const Hit& h : *hits) {
                out.push_back(relative(h.Path) + (h.Selected ? " ticked: " : " unticked: ") +
                              h.Reason);
            }
        };
        EXPECT_FALSE(scanDrop(std::vector<std::string>{pad}, DropOptions{.roots = r}, control));
        return out;
    }

    // A bundle at `path` whose identifier is `id`, put in place of the one there by renames,
    // so that it is another folder (inode) under the same path.
    void replaceBundle(const std::string& path, const std::string& id)
    {
        const std::string fresh = t / "fresh.app";
        makeApp(fresh, "Other", id);
        fs::rename(path, t / "old.app");
        fs::rename(fresh, path);
        fs::remove_all(t / "old.app");
    }
};

TEST_F(ScanCacheTest, EveryChangeBetweenDropsIsSeen)
{
    const struct {
        const char* change;
        std::function<void()> apply;
        std::function<void()> before = [] {};
    } rows[] = {
        {"a copy of the app installed",
         [this] { makeApp(apps + "/Pad 2.app", "Pad", "com.example.Pad"); }},
        {"the copy removed", [this] { fs::remove_all(apps + "/Pad Copy.app"); },
         [this] { makeApp(apps + "/Pad Copy.app", "Pad", "com.example.Pad"); }},
        {"a bundle replaced in place by a copy",
         [this] { replaceBundle(other, "com.example.Pad"); }},
        {"an installed bundle's Info.plist rewritten in place",
         [this] {
             std::ofstream(other + "/Contents/Info.plist", std::ios::trunc)
                 << xmlPlist(stringMember("CFBundleName", "Other") +
                             stringMember("CFBundleIdentifier", "com.example.Pad") +
                             stringMember("CFBundleExecutable", "Other"));
         }},
        {"a login item embedded in an installed bundle",
         [this] {
             makeApp(other + "/Contents/Library/LoginItems/Pad.app", "Pad", "com.example.Pad");
         }},
        // What a bundle lacks is checked by the folder it would be in: here that folder was
        // there, empty, and the item missing from it is made in it.
        {"a login item made in a folder that was empty",
         [this] {
             makeApp(other + "/Contents/Library/LoginItems/Pad.app", "Pad", "com.example.Pad");
         },
         [this] { makeDirs(other + "/Contents/Library"); }},
        // A link that led nowhere is something in the folder: where it leads is checked itself.
        {"a login item made where a dangling link leads",
         [this] { makeApp(t / "items/Pad.app", "Pad", "com.example.Pad"); },
         [this] {
             makeDirs(other + "/Contents/Library");
             fs::create_symlink(t / "items", other + "/Contents/Library/LoginItems");
         }},
        {"a launchd job added",
         [this] { writeJob(sys + "/LaunchDaemons/helper.plist", pad + "/Contents/MacOS/d"); }},
        {"a launchd job changed in place",
         [this] { writeJob(agent, "/usr/libexec" + pad + "/agent"); }},
        {"a launchd job removed", [this] { fs::remove(agent); }},
        {"a launchd job replaced by a link to another",
         [this] {
             writeJob(t / "elsewhere.plist", "/usr/libexec/agent");
             fs::remove(agent);
             fs::create_symlink(t / "elsewhere.plist", agent);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.change);
        fs::remove_all(t.path());
        makeDirs(t.path());
        SetUp();
        row.before();
        auto cache = std::make_shared<ScanCache>(trustAtOnce());
        const auto before = dropWith(cache);
        row.apply();
        const auto fresh = dropWith(nullptr);
        EXPECT_NE(before, fresh) << "the change makes no difference to the drop";
        EXPECT_EQ(dropWith(cache), fresh);
    }
}

TEST_F(ScanCacheTest, WhatDidNotChangeIsNotReadAgain)
{
    auto cache = std::make_shared<ScanCache>(trustAtOnce());
    const auto first = dropWith(cache);
    const ScanCache::Reads read = cache->reads();
    EXPECT_EQ(read.identities, 2u);  // Pad and Other, as installed apps
    EXPECT_EQ(read.jobFiles, 1u);
    EXPECT_EQ(dropWith(cache), first);
    EXPECT_EQ(cache->reads().identities, read.identities);
    EXPECT_EQ(cache->reads().jobFiles, read.jobFiles);
}

// Changed just before it was read, a file may change again within the same tick of its times:
// what the cache cannot tell apart it reads again, here a rewrite of the same size.
TEST_F(ScanCacheTest, WhatChangedTooRecentlyToTellIsReadAgain)
{
    auto cache = std::make_shared<ScanCache>();
    const std::string near = pad + "/Contents/MacOS/agent";
    const std::string away(near.size(), 'x');
    writeJob(agent, near);
    const auto before = dropWith(cache);
    writeJob(agent, "/" + away.substr(1));
    const auto after = dropWith(cache);
    EXPECT_NE(before, after);
    EXPECT_EQ(after, dropWith(nullptr));
}

TEST_F(ScanCacheTest, TheOrphanScanSeesAnAppRemoved)
{
    ScanRoots r = roots({apps});
    r.cache = std::make_shared<ScanCache>(trustAtOnce());
    const auto count = [&](const ScanRoots& roots) {
        auto finds = scanOrphans(roots);
        EXPECT_TRUE(finds) << finds.error().message();
        return finds ? finds->size() : 0;
    };
    const size_t before = count(r);
    fs::remove_all(pad);
    EXPECT_GT(count(r), before);
    EXPECT_EQ(count(r), count(roots({apps})));
}

// The orphan scan keeps its index of the installed apps in the cache: whatever changes between
// two scans over it, the second lists what a scan without a cache lists.
TEST_F(ScanCacheTest, EveryChangeBetweenOrphanScansIsSeen)
{
    std::vector<std::string> folders = {apps};
    const auto scan = [&](const std::shared_ptr<ScanCache>& cache) {
        ScanRoots r = roots(folders);
        r.cache = cache;
        std::vector<std::string> out;
        auto finds = scanOrphans(r);
        EXPECT_TRUE(finds) << finds.error().message();
        for (const OrphanFind& f : finds ? *finds : std::vector<OrphanFind>{}) {
            out.push_back(relative(f.hit.Path) + (f.hit.Selected ? " ticked: " : " unticked: ") +
                          f.hit.Reason);
        }
        return out;
    };
    const std::string gone = lib + "/Caches/com.example.Gone";
    const struct {
        const char* change;
        std::function<void()> apply;
    } rows[] = {
        {"an installed app removed", [&] { fs::remove_all(pad); }},
        {"an app installed two folders down",
         [&] { makeApp(apps + "/Vendor/Sub/Gone.app", "Gone", "com.example.Gone"); }},
        {"an installed bundle's Info.plist rewritten in place",
         [&] {
             std::ofstream(other + "/Contents/Info.plist", std::ios::trunc)
                 << xmlPlist(stringMember("CFBundleName", "Other") +
                             stringMember("CFBundleIdentifier", "com.example.Gone"));
         }},
        {"a bundle replaced in place by another app",
         [&] { replaceBundle(pad, "com.other.Thing"); }},
        {"another folder of apps looked in", [&] { folders = {t / "Elsewhere"}; }},
        {"a removed app's leftover made", [&] { writeSized(lib + "/Caches/com.gone.New/c", 10); }},
        {"a leftover removed", [&] { fs::remove_all(gone); }},
        {"a leftover renamed", [&] { fs::rename(gone, lib + "/Caches/com.gone.Renamed"); }},
        {"a Library folder replaced by a link to another",
         [&] {
             writeSized(t / "Caches/com.gone.Linked/c", 10);
             fs::remove_all(lib + "/Caches");
             fs::create_symlink(t / "Caches", lib + "/Caches");
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.change);
        fs::remove_all(t.path());
        makeDirs(t.path());
        SetUp();
        folders = {apps};
        writeSized(gone + "/c", 10);
        auto cache = std::make_shared<ScanCache>(trustAtOnce());
        const auto before = scan(cache);
        const auto kept = cache->orphanIndex();
        const size_t listed = cache->reads().folders;
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(scan(cache), before);
        EXPECT_EQ(cache->orphanIndex(), kept) << "nothing changed, yet the index was made again";
        EXPECT_EQ(cache->reads().folders, listed) << "nothing changed, yet a folder was listed";
        row.apply();
        const auto fresh = scan(nullptr);
        EXPECT_NE(before, fresh) << "the change makes no difference to the scan";
        EXPECT_EQ(scan(cache), fresh);
    }
}

// One resolver over many paths gives what resolvedLeading gives each alone.
TEST(LeadingResolverTest, ResolvesAsEachPathAlone)
{
    TempDir t;
    const std::string real = t / "real";
    makeDirs(real + "/a/b");
    writeSized(real + "/a/file", 1);
    fs::create_symlink(real, t / "abs");         // absolute
    fs::create_symlink("real/a", t / "rel");     // relative
    fs::create_symlink(t / "rel", t / "chain");  // a link to a link
    fs::create_symlink(t / "gone", t / "dangling");
    fs::create_symlink(real + "/a/file", t / "tofile");
    fs::create_symlink(t / "loop2", t / "loop1");
    fs::create_symlink(t / "loop1", t / "loop2");
    const std::string paths[] = {
        real + "/a/b",        real + "/a/b/missing/deeper",
        t / "abs/a/b/x",      t / "rel/b",
        t / "rel/missing/x",  t / "chain/b/y",
        t / "dangling/x",     t / "tofile",
        t / "tofile/x",       real + "/a/file/x",
        t / "loop1/x",        "/",
        "/nonexistent-top/x", "relative/path",
    };
    LeadingResolver resolver;
    for (int pass = 0; pass < 2; ++pass) {  // the second from what the first learnt
        for (const std::string& p : paths) {
            EXPECT_EQ(resolver.resolve(p), resolvedLeading(p)) << p;
        }
    }
}

}  // namespace
}  // namespace velkin::testing
