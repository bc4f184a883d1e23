// The bill-of-materials reader: real layouts written at test time, and one hostile file per
// bound it checks.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bom_writer.h"
#include "core/receipts/bom.h"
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
