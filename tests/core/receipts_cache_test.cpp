// Package receipts kept across drops (ScanCache::receipts): a later drop over the same cache
// reads no receipt or bill of materials that did not change, and lists exactly what a drop
// without a cache lists after each change to the receipts between two drops.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bom_writer.h"
#include "core/scan/scan_cache.h"
#include "scan_test_util.h"

namespace velkin::testing {
namespace {

namespace fs = std::filesystem;

// Drops one fixture app, once with a shared cache and once with none, and compares the listings as
// plain strings. SetUp lays out the bundle, two Library files and a receipt that names the bundle
// and one of those files; receipt() writes more packages or overwrites one. dropWith() turns a
// scan into strings, so equal vectors mean the same hits, ticks, reasons, order and origin. One
// test then checks the read counters, the other changes the receipts between two drops over one
// cache.
class ReceiptsCacheTest : public ScanFixture {
protected:
    std::string pad = apps + "/Pad.app";

    void SetUp() override
    {
        makeApp(pad, "Pad", "com.example.Pad");
        writeSized(t / "Library/LaunchDaemons/com.example.padd.plist", 3);
        // Left out of the first receipt, so that a row below can make a difference by listing it.
        writeSized(t / "Library/Application Support/PadData/a", 3);
        receipt("com.example.pad.pkg", {"Applications/Pad.app/Contents/Info.plist",
                                        "Library/LaunchDaemons/com.example.padd.plist"});
    }

    // Both files take their name from the id, so a second call with the same id replaces that
    // package instead of adding one.
    void receipt(const std::string& id, const std::vector<std::string>& paths,
                 const std::string& prefix = "/")
    {
        writeFile(t / ("var/db/receipts/" + id + ".plist"),
                  xmlPlist(stringMember("PackageIdentifier", id) +
                           stringMember("InstallPrefixPath", prefix)));
        writeFile(t / ("var/db/receipts/" + id + ".bom"), test::writeBom(paths, 2));
    }

    // Every hit of a drop of Pad as "path ticked|unticked: reason", and its origin.
    std::vector<std::string> dropWith(const std::shared_ptr<ScanCache>& cache)
    {
        // The machine's Library is the one under the temporary folder, which is also the system
        // root: a receipt's "Library/LaunchDaemons/..." with prefix "/" then names the file SetUp
        // wrote.
        ScanRoots r{home, t / "Library", {apps}};
        r.systemRoot = t.path();
        r.cache = cache;
        std::vector<std::string> out;
        DropControl control;
        control.done = [&](size_t, DropResult result) {
            // A failed ASSERT leaves just this lambda; dropWith still returns, with an empty list.
            ASSERT_TRUE(result.finds) << result.finds.error().message();
            for (const Hit& h : *result.finds) {
                out.push_back(relative(h.Path) + (h.Selected ? " ticked: " : " unticked: ") +
                              h.Reason);
            }
            out.push_back("origin: " + result.origin.text());
        };
        EXPECT_FALSE(scanDrop(std::vector<std::string>{pad}, DropOptions{.roots = r}, control));
        return out;
    }
};

// Nothing counts as changed too recently: every entry is reused while its stamps hold.
ScanCache::Options trustAtOnce()
{
    return {.settleNs = -1'000'000'000'000};
}

TEST_F(ReceiptsCacheTest, WhatDidNotChangeIsNotReadAgain)
{
    receipt("com.other.fonts.pkg", {"Library/Fonts/Other.otf"});
    auto cache = std::make_shared<ScanCache>(trustAtOnce());
    const auto first = dropWith(cache);
    // A copy taken before the second drop, so the later comparisons are against the old counts.
    const ReceiptsCache::Reads read = cache->receipts().reads();
    // SetUp's package and the fonts' one.
    EXPECT_EQ(read.receipts, 2u);
    EXPECT_EQ(read.payloads, 1u);  // Pad's package alone, the fonts' only meet nothing of it
    EXPECT_EQ(dropWith(cache), first);
    EXPECT_EQ(cache->receipts().reads().receipts, read.receipts);
    EXPECT_EQ(cache->receipts().reads().payloads, read.payloads);
    EXPECT_EQ(first, dropWith(nullptr));
}

TEST_F(ReceiptsCacheTest, EveryChangeToTheReceiptsBetweenDropsIsSeen)
{
    const struct {
        const char* change;
        std::function<void()> apply;
    } rows[] = {
        {"the bill of materials lists one more path",
         [this] {
             receipt("com.example.pad.pkg", {"Applications/Pad.app/Contents/Info.plist",
                                             "Library/LaunchDaemons/com.example.padd.plist",
                                             "Library/Application Support/PadData/a"});
         }},
        {"the receipt removed",
         [this] {
             fs::remove(t / "var/db/receipts/com.example.pad.pkg.plist");
             fs::remove(t / "var/db/receipts/com.example.pad.pkg.bom");
         }},
        {"another package holding the app added",
         [this] {
             receipt("com.example.pad.helper.pkg", {"Applications/Pad.app/Contents/Info.plist",
                                                    "Library/Application Support/PadData/a"});
         }},
        {"the receipt's prefix changed",
         [this] {
             // The bill of materials stays as it was, so the change has to be noticed by the
             // property list, which grows by the 7 bytes of "Library".
             writeFile(t / "var/db/receipts/com.example.pad.pkg.plist",
                       xmlPlist(stringMember("PackageIdentifier", "com.example.pad.pkg") +
                                stringMember("InstallPrefixPath", "/Library")));
         }},
        {"the bill of materials replaced by a link to another",
         [this] {
             writeFile(t / "elsewhere.bom",
                       test::writeBom({"Applications/Pad.app/Contents/Info.plist",
                                       "Library/Application Support/PadData/"}));
             // The old file goes first, since create_symlink fails on a path that exists.
             fs::remove(t / "var/db/receipts/com.example.pad.pkg.bom");
             fs::create_symlink(t / "elsewhere.bom", t / "var/db/receipts/com.example.pad.pkg.bom");
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.change);
        // Rows start from the same tree and a new cache, so one row's change can't leak into the
        // next; SetUp is therefore called by hand.
        fs::remove_all(t.path());
        makeDirs(t.path());
        SetUp();
        auto cache = std::make_shared<ScanCache>(trustAtOnce());
        const auto before = dropWith(cache);
        row.apply();
        const auto fresh = dropWith(nullptr);
        // Without a difference here, a cache that missed the change would still pass the next
        // check.
        EXPECT_NE(before, fresh) << "the change makes no difference to the drop";
        EXPECT_EQ(dropWith(cache), fresh);
    }
}

}  // namespace
}  // namespace velkin::testing
