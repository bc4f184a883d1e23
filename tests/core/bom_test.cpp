// The bill-of-materials reader: real layouts written at test time, and one hostile file per
// bound it checks.

#include "core/receipts/bom.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bom_writer.h"
#include "core/fs/sysfs.h"
#include "scan_test_util.h"

namespace velkin {
namespace {

using test::BomRecord;
using test::BomWriter;
using test::bomRecords;
using test::setBe32;
using test::writeBom;

std::expected<std::vector<BomPath>, Error> parse(const std::string& bytes)
{
    return parseBom(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

std::vector<std::string> pathsOf(const std::vector<BomPath>& paths)
{
    std::vector<std::string> out;
    for (const BomPath& p : paths) {
        out.push_back(p.path + (p.type == BomType::Folder ? "/" : ""));
    }
    return out;
}

TEST(BomTest, FollowsTheLeafChainAndBuildsEveryPathFromItsParents)
{
    const std::vector<std::string> paths = {
        "Applications/Zoom.app/Contents/Info.plist",
        "Library/LaunchDaemons/us.zoom.daemon.plist",
        "Library/Application Support/zoom/",
        "usr/local/bin/zoomctl",
    };
    for (const size_t perLeaf : {1, 2, 3, 100}) {
        auto bom = parse(writeBom(paths, perLeaf));
        ASSERT_TRUE(bom) << perLeaf << ": " << bom.error().message();
        EXPECT_THAT(pathsOf(*bom),
                    ::testing::ElementsAre(
                        "Applications/", "Applications/Zoom.app/", "Applications/Zoom.app/Contents/",
                        "Applications/Zoom.app/Contents/Info.plist", "Library/",
                        "Library/LaunchDaemons/", "Library/LaunchDaemons/us.zoom.daemon.plist",
                        "Library/Application Support/", "Library/Application Support/zoom/",
                        "usr/", "usr/local/", "usr/local/bin/", "usr/local/bin/zoomctl"))
            << perLeaf;
    }
    // A child listed before its parent still comes out where the leaves list it.
    BomWriter w;
    w.addTree("Paths", {{1, 0, ".", 2}, {4, 3, "c", 1}, {3, 2, "b", 2}, {2, 1, "a", 2}}, 2);
    auto bom = parse(w.bytes());
    ASSERT_TRUE(bom) << bom.error().message();
    EXPECT_THAT(pathsOf(*bom), ::testing::ElementsAre("a/b/c", "a/b/", "a/"));
}

TEST(BomTest, ReadsATreeWhoseRootIsItsOnlyLeafAndOneWithoutSize64)
{
    BomWriter w;
    w.addTree("Paths", bomRecords({"a/b"}), 10, false);
    auto bom = parse(w.bytes());
    ASSERT_TRUE(bom) << bom.error().message();
    EXPECT_THAT(pathsOf(*bom), ::testing::ElementsAre("a/", "a/b"));
}

TEST(BomTest, GivesOnlyTheTopOfAPayloadWhenAskedAndStillChecksTheRest)
{
    const std::string bytes = writeBom({"a/b/c/d", "e"});
    auto top = parseBom(std::as_bytes(std::span(bytes.data(), bytes.size())), 2);
    ASSERT_TRUE(top) << top.error().message();
    EXPECT_THAT(pathsOf(*top), ::testing::ElementsAre("a/", "a/b/", "e"));

    std::vector<BomRecord> cycle = {{1, 0, ".", 2}, {2, 1, "a", 2}, {3, 4, "x", 2}, {4, 3, "y", 2}};
    BomWriter w;
    w.addTree("Paths", cycle, 2);
    const std::string bad = w.bytes();
    EXPECT_FALSE(parseBom(std::as_bytes(std::span(bad.data(), bad.size())), 1));
}

TEST(BomTest, WalksDownOnlyWhereItIsAskedToAndStillChecksTheRest)
{
    const std::string bytes =
        writeBom({"Library/LaunchDaemons/x.plist", "Library/Application Support/Big/1/f",
                  "Applications/Big.app/Contents/Info.plist", "usr/bin/x"});
    const auto span = std::as_bytes(std::span(bytes.data(), bytes.size()));
    std::vector<std::string> asked;
    auto top = parseBomTop(span, [&](std::string_view p) {
        asked.emplace_back(p);
        return p == "Library" || p == "Library/Application Support";
    });
    ASSERT_TRUE(top) << top.error().message();
    EXPECT_THAT(
        pathsOf(*top),
        ::testing::ElementsAre("Library/", "Library/LaunchDaemons/", "Library/Application Support/",
                               "Library/Application Support/Big/", "Applications/", "usr/"));
    EXPECT_EQ(asked.size(), top->size());  // each path built once, and nothing below

    std::vector<BomRecord> cycle = {{1, 0, ".", 2}, {2, 1, "a", 2}, {3, 4, "x", 2}, {4, 3, "y", 2}};
    BomWriter w;
    w.addTree("Paths", cycle, 2);
    const std::string bad = w.bytes();
    auto refused = parseBomTop(std::as_bytes(std::span(bad.data(), bad.size())),
                               [](std::string_view) { return false; });
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().message(), ::testing::HasSubstr("parents in a cycle"));
}

// A file of over a megabyte is read a window at a time: the same answer as the bytes in
// memory, in few reads when each tree's records lie together, and in a bounded number when
// its leaves send the reader all over the file (it is then read whole).
TEST(BomTest, ReadsALargeFileAWindowAtATimeAsItReadsTheBytes)
{
    testutil::TempDir t;
    std::vector<std::string> paths;
    for (int i = 0; i < 30000; ++i) {
        paths.push_back("Library/Application Support/Big/" + std::to_string(i / 500) + "/f" +
                        std::to_string(i));
    }
    BomWriter w;
    BomWriter::Tree tree = w.addTree("Paths", bomRecords(paths), 64);
    w.addTree("Size64", {}, 1, false);
    const std::string together = w.bytes();
    // The same records, their leaf entries dealt out at random among the leaves.
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    for (size_t i = 0; i < tree.pathRecords.size(); ++i) {
        entries.emplace_back(tree.pathRecords[i], tree.fileRecords[i]);
    }
    std::mt19937 random(23);
    std::shuffle(entries.begin(), entries.end(), random);
    size_t next = 0;
    for (const uint32_t leaf : tree.leaves) {
        std::string& node = w.block(leaf);
        for (size_t at = 12; at + 8 <= node.size(); at += 8) {
            setBe32(node, at, entries[next].first);
            setBe32(node, at + 4, entries[next++].second);
        }
    }
    const std::string scattered = w.bytes();
    const auto inBig = [](std::string_view p) {
        return p == "Library" || p == "Library/Application Support" ||
               p == "Library/Application Support/Big";
    };
    const struct {
        const char* layout;
        const std::string& bytes;
    } rows[] = {{"records together", together}, {"leaves scattered", scattered}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.layout);
        ASSERT_GT(row.bytes.size(), 1024u * 1024u);
        const std::string file = t / "big.bom";
        testing::writeFile(file, row.bytes);
        const auto span = std::as_bytes(std::span(row.bytes.data(), row.bytes.size()));
        const auto whole = parseBom(span);
        const auto top = parseBomTop(span, inBig);
        ASSERT_TRUE(whole && top);
        ASSERT_EQ(top->size(), 3u + 60u);  // down to the folders in Big

        sysfs::testing::reset();
        const auto fromFile = readBom(file);
        const int reads = sysfs::testing::callCount(sysfs::testing::Call::Pread, file);
        const auto topFromFile = readBomTop(file, inBig);
        sysfs::testing::reset();
        ASSERT_TRUE(fromFile) << fromFile.error().message();
        ASSERT_TRUE(topFromFile) << topFromFile.error().message();
        EXPECT_EQ(pathsOf(*fromFile), pathsOf(*whole));
        EXPECT_EQ(pathsOf(*topFromFile), pathsOf(*top));
        std::vector<std::string> sorted = pathsOf(*whole);
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted.size(), bomRecords(paths).size() - 1);  // all but the top "."
        EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
        const int windows = static_cast<int>(row.bytes.size() / (64 * 1024)) + 1;
        EXPECT_LE(reads,
                  row.layout == std::string("records together") ? 3 * windows : 4 * windows + 9);
    }

    const std::string file = t / "big.bom";
    sysfs::testing::injectFault(sysfs::testing::Call::Pread, EIO, 1, file);
    const auto failed = readBomTop(file, inBig);
    sysfs::testing::reset();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), EIO);
    EXPECT_EQ(failed.error().message(), "read " + file + ": " + errnoText(EIO));
}

TEST(BomTest, ReadsAFileAndNamesItInErrors)
{
    testutil::TempDir t;
    testing::writeFile(t / "ok.bom", writeBom({"x/y"}));
    testing::writeFile(t / "bad.bom", "BOMStore");
    auto ok = readBom(t / "ok.bom");
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_EQ(ok->size(), 2u);
    auto bad = readBom(t / "bad.bom");
    ASSERT_FALSE(bad);
    EXPECT_THAT(bad.error().message(), ::testing::StartsWith(t / "bad.bom: "));
    ASSERT_EQ(::mkfifo((t / "fifo.bom").c_str(), 0644), 0);
    auto fifo = readBom(t / "fifo.bom");
    ASSERT_FALSE(fifo);
    EXPECT_THAT(fifo.error().message(), ::testing::HasSubstr("not a regular file"));
}

// One well-formed file, broken in one place.
struct Hostile {
    const char* name;
    std::function<std::string()> bytes;
    const char* says;
};

std::string withTree(const std::function<void(BomWriter&, BomWriter::Tree&)>& breakIt,
                     std::vector<BomRecord> records = bomRecords({"a/b/c", "a/d", "e"}))
{
    BomWriter w;
    BomWriter::Tree t = w.addTree("Paths", records, 2);
    breakIt(w, t);
    return w.bytes();
}

// What the installer wrote of each path: its mode with the type bits, its size, and where a
// link leads (the length the file gives counts the NUL after the target).
TEST(BomTest, ReadsEachPathsModeSizeAndLinkTarget)
{
    const std::string bytes =
        writeBom({"usr/local/bin/tool", "usr/local/bin/link"}, 2,
                 [](const std::string& path, BomRecord& r) {
                     if (path == "usr/local/bin/tool") {
                         r.mode = 0100755;
                         r.size = 123'456;
                     } else if (path == "usr/local/bin/link") {
                         r.type = 3;
                         r.mode = 0120755;
                         r.link = "/Applications/Tool.app/Contents/MacOS/tool";
                     }
                 });
    auto bom = parse(bytes);
    ASSERT_TRUE(bom) << bom.error().message();
    std::map<std::string, BomPath> by;
    for (BomPath& p : *bom) {
        by[p.path] = p;
    }
    EXPECT_EQ(by["usr/local/bin/tool"].mode, 0100755);
    EXPECT_EQ(by["usr/local/bin/tool"].size, 123'456u);
    EXPECT_TRUE(by["usr/local/bin/tool"].link.empty());
    EXPECT_EQ(by["usr/local/bin/link"].type, BomType::Link);
    EXPECT_EQ(by["usr/local/bin/link"].link, "/Applications/Tool.app/Contents/MacOS/tool");
    EXPECT_EQ(by["usr/local/bin/link"].mode, 0120755);
}

TEST(BomTest, RefusesEveryHostileFileWithItsReason)
{
    const std::string good = writeBom({"a/b", "c"});
    std::vector<BomRecord> deep = {{1, 0, ".", 2}};
    for (uint32_t i = 2; i < 2 + kMaxBomPathDepth + 1; ++i) {
        deep.push_back({i, i - 1, "d", 2});
    }
    std::vector<BomRecord> longName = {{1, 0, ".", 2}};
    for (uint32_t i = 2; i < 2 + 20; ++i) {
        longName.push_back({i, i - 1, std::string(250, 'n'), 2});
    }
    // Thousands of short records under one folder 4 KB deep: little in the file, a lot once built.
    std::vector<BomRecord> amplifying = {{1, 0, ".", 2}};
    for (uint32_t i = 2; i < 2 + 200; ++i) {
        amplifying.push_back({i, i - 1, std::string(19, 'a'), 2});
    }
    for (uint32_t i = 0; i < 20000; ++i) {
        amplifying.push_back({static_cast<uint32_t>(amplifying.size() + 1), 201, "f", 1});
    }
    const std::vector<Hostile> cases = {
        // Every link record shares one block naming a 4 KB target: little in the file, the
        // target copied out for each.
        {"links sharing one long target",
         [] {
             std::vector<BomRecord> links = {{1, 0, ".", 2}};
             for (uint32_t i = 2; i < 2 + 3000; ++i) {
                 links.push_back({i, 1, "l" + std::to_string(i), 3});
             }
             links[1].link = std::string(4000, 't');
             BomWriter w;
             BomWriter::Tree t = w.addTree("Paths", links, 500);
             const std::string shared = w.block(t.pathRecords[1]).substr(4, 4);
             for (size_t i = 2; i < t.pathRecords.size(); ++i) {
                 w.block(t.pathRecords[i]).replace(4, 4, shared);
             }
             return w.bytes();
         },
         "its paths would take more than"},
        {"empty", [] { return std::string(); }, "not a bill of materials"},
        {"truncated", [&] { return good.substr(0, good.size() / 2); }, "outside the file"},
        {"wrong version", [&] { std::string s = good; setBe32(s, 8, 2); return s; }, "version 2"},
        {"table count beyond table",
         [&] {
             std::string s = good;
             const auto off = static_cast<uint8_t>(s[16]) << 24 | static_cast<uint8_t>(s[17]) << 16 |
                              static_cast<uint8_t>(s[18]) << 8 | static_cast<uint8_t>(s[19]);
             setBe32(s, off, 0x7fffffff);
             return s;
         },
         "fewer blocks than it counts"},
        {"block outside the file",
         [] { return withTree([](BomWriter& w, BomWriter::Tree& t) {
              w.overrideEntry(t.fileRecords[1], 0xfffffff0, 64);
          }); },
         "lies outside the file"},
        {"block that does not exist",
         [] { return withTree([](BomWriter& w, BomWriter::Tree& t) {
              setBe32(w.block(t.leaves[0]), 12, 99999);
          }); },
         "does not exist"},
        {"null block",
         [] { return withTree([](BomWriter& w, BomWriter::Tree& t) {
              setBe32(w.block(t.leaves[1]), 16, 0);
          }); },
         "block 0 does not exist"},
        {"leaf counts more entries than it holds",
         [] { return withTree([](BomWriter& w, BomWriter::Tree& t) {
              w.block(t.leaves[0])[3] = 50;
          }); },
         "fewer entries than it counts"},
        {"leaf chain bent back",
         [] { return withTree([](BomWriter& w, BomWriter::Tree& t) {
              setBe32(w.block(t.leaves.back()), 4, t.leaves.front());
          }); },
         "leaf chain returns"},
        {"leaf chain into an inner node",
         [] { return withTree([](BomWriter& w, BomWriter::Tree& t) {
              setBe32(w.block(t.leaves.back()), 4, t.inner);
          }); },
         "reaches inner node"},
        {"inner node its own child",
         [] { return withTree([](BomWriter& w, BomWriter::Tree& t) {
              setBe32(w.block(t.inner), 12, t.inner);
          }); },
         "its own descendant"},
        {"inner node without children",
         [] { return withTree([](BomWriter& w, BomWriter::Tree& t) { w.block(t.inner)[3] = 0; }); },
         "has no children"},
        {"tree too deep",
         [] {
             BomWriter w;
             BomWriter::Tree t = w.addTree("Paths", bomRecords({"a"}), 2);
             uint32_t child = t.inner;
             for (int i = 0; i < kMaxBomTreeDepth; ++i) {
                 std::string node;
                 test::putBe16(node, 0);
                 test::putBe16(node, 1);
                 test::putBe32(node, 0);
                 test::putBe32(node, 0);
                 test::putBe32(node, child);
                 test::putBe32(node, t.fileRecords[0]);
                 child = w.addBlock(node);
             }
             setBe32(w.block(t.tree), 8, child);
             return w.bytes();
         },
         "tree deeper than"},
        {"parents in a cycle",
         [] { return withTree([](BomWriter&, BomWriter::Tree&) {},
                              {{1, 0, ".", 2}, {2, 3, "x", 2}, {3, 2, "y", 2}}); },
         "parents in a cycle"},
        {"unknown parent",
         [] { return withTree([](BomWriter&, BomWriter::Tree&) {}, {{1, 0, ".", 2}, {2, 7, "x", 1}}); },
         "parent id 7 is unknown"},
        {"id used twice",
         [] { return withTree([](BomWriter&, BomWriter::Tree&) {},
                              {{1, 0, ".", 2}, {2, 1, "x", 1}, {2, 1, "y", 1}}); },
         "used twice"},
        {"path too deep", [&] { return withTree([](BomWriter&, BomWriter::Tree&) {}, deep); },
         "256 elements"},
        {"path too long", [&] { return withTree([](BomWriter&, BomWriter::Tree&) {}, longName); },
         "path longer than"},
        {"paths far larger than the file",
         [&] { return withTree([](BomWriter&, BomWriter::Tree&) {}, amplifying); },
         "its paths would take more than"},
        {"name ..",
         [] { return withTree([](BomWriter&, BomWriter::Tree&) {}, {{1, 0, ".", 2}, {2, 1, "..", 2}}); },
         "path element \"..\""},
        {"name with a slash",
         [] { return withTree([](BomWriter&, BomWriter::Tree&) {},
                              {{1, 0, ".", 2}, {2, 1, "a/../../etc", 2}}); },
         "path element"},
        {"name without its end",
         [] { return withTree([](BomWriter& w, BomWriter::Tree& t) {
              w.block(t.fileRecords[1]).pop_back();
          }); },
         "has no end"},
        {"variables beyond their table",
         [&] {
             std::string s = good;
             const auto off = static_cast<uint8_t>(s[24]) << 24 | static_cast<uint8_t>(s[25]) << 16 |
                              static_cast<uint8_t>(s[26]) << 8 | static_cast<uint8_t>(s[27]);
             setBe32(s, off, 1000);
             return s;
         },
         "variables run past"},
        {"no Paths tree",
         [] { BomWriter w; w.addTree("Size64", {}, 1, false); return w.bytes(); },
         "no Paths tree"},
        {"Size64 chain bent back",
         [] {
             BomWriter w;
             w.addTree("Paths", bomRecords({"a"}), 2);
             BomWriter::Tree s = w.addTree("Size64", {}, 1, false);
             setBe32(w.block(s.leaves[0]), 4, s.leaves[0]);
             return w.bytes();
         },
         "Size64: malformed bill of materials: leaf chain returns"},
    };
    for (const Hostile& c : cases) {
        auto bom = parse(c.bytes());
        ASSERT_FALSE(bom) << c.name;
        EXPECT_THAT(bom.error().message(), ::testing::HasSubstr(c.says)) << c.name;
    }
}

}  // namespace
}  // namespace velkin
