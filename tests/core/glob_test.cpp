#include "core/fs/glob.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "scan_test_util.h"

namespace velkin {
namespace {

TEST(FilterNamesTest, Table)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*Pad*", "Sketch Pad", true},
        {"*Pad*", "Pad", true},          // empty runs
        {"*Pad*", "sketch pad", false},  // case counts
        {"*Pad*", ".Pad.plist", true},   // "*" takes a leading dot
        {"*", "", true},
        {"", "", true},
        {"", "x", false},
        {"a*b*c", "a_b_b_c", true},
        {"a*b*c", "a_b_b_", false},
        {"*aab", "aaaab", true},  // needs the star widened past a partial match
        {"?", "\xc3\x9c", true},  // "?" is one character, not one byte
        {"??", "\xc3\x9c", false},
        {"*\xce\xa3*", "\xce\xa3\xce\x8a\xce\xa3", true},  // Σ in ΣΊΣ
        {"[a-c]x", "bx", true},
        {"[a-c]x", "dx", false},
        {"[!a-c]x", "dx", true},
        {"[^a-c]x", "ax", false},
        {"[]]", "]", true},  // "]" first in a class is a member
        {"[a-]", "-", true},
        {"[\\]]", "]", true},
        {"[\xc3\x80-\xc3\x9f]", "\xc3\x9c", true},  // ranges are by code point
        {"*Sketch [Beta]*", "Sketch B", true},      // a name with brackets acts as a class
        {"*Sketch [Beta]*", "Sketch [Beta]", false},
        {"\\*x", "*x", true},
        {"\\*x", "ax", false},
        {"\\?", "?", true},
        {"a\\", "a", false},        // malformed: trailing escape
        {"*[abc*", "[abc", false},  // malformed: unclosed class
        {"[", "[", false},
        {"*\xff*", "a\xff", true},  // invalid bytes match themselves
        {"?", "\xff", true},
        {"[\xc3\x80-\xc3\x9f]", "\xff", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!filterNames({c.name}, c.pattern).empty(), c.match)
            << c.pattern << " ~ " << c.name;
    }
}

TEST(ListMatchingTest, DirectEntriesInByteOrder)
{
    testing::TempDir t;
    const std::string dir = t / "Caches";
    for (const char* name : {"b-Pad", "a-Pad", "Pad", ".Pad", "Pad-\xc3\x9c", "Zed-Pad", "pad"}) {
        testing::writeFile(dir + "/" + name, "");
    }
    testing::writeFile(dir + "/sub/inner-Pad", "");  // below an entry: never listed
    ASSERT_EQ(::symlink("nowhere", (dir + "/link-Pad").c_str()), 0);

    EXPECT_EQ(listMatching(dir, "*Pad*"), (std::vector<std::string>{
                                              dir + "/.Pad", dir + "/Pad", dir + "/Pad-\xc3\x9c",
                                              dir + "/Zed-Pad", dir + "/a-Pad", dir + "/b-Pad",
                                              dir + "/link-Pad",  // dangling links are listed
                                          }));
    EXPECT_EQ(listMatching(dir + "/", "s*"), std::vector<std::string>{dir + "/sub"});
    EXPECT_TRUE(listMatching(dir, "*[Pad*").empty());  // malformed
    EXPECT_TRUE(listMatching(t / "missing", "*").empty());
    EXPECT_TRUE(listMatching(dir + "/Pad", "*").empty());  // a file, not a folder
}

// One listing serves several patterns; the plain "*<text>*" shape takes a quicker path that must
// agree with the character-wise match (which "*<text>**", the same pattern, takes), invalid bytes
// included.
TEST(ListMatchingTest, FilterAgreesWithMatch)
{
    const std::vector<std::string> names = {
        "Sketch Pad", "\xc3\xa9t\xc3\xa9", "\xe2\xc3\xa9", "x\xa9y", "\xc3", "a*b", "", "Pad\xff",
    };
    for (const char* pattern :
         {"*Pad*", "*\xc3\xa9*", "*\xa9*", "*\xc3*", "*\xff*", "*a\\*b*", "**", "*[Pad*", "*"}) {
        EXPECT_EQ(filterNames(names, pattern), filterNames(names, std::string(pattern) + "*"))
            << pattern;
    }
    EXPECT_EQ(filterNames(names, "*\xa9*"), std::vector<std::string_view>{"x\xa9y"});
}

// The folder is taken as it is, never as a pattern: a home whose name holds pattern characters
// still lists.
TEST(ListMatchingTest, FolderNameIsLiteral)
{
    testing::TempDir t;
    const std::string dir = t / "Kim [x]*/Library";
    testing::writeFile(dir + "/Pad.plist", "");
    EXPECT_EQ(listMatching(dir, "*Pad*"), std::vector<std::string>{dir + "/Pad.plist"});
}

}  // namespace
}  // namespace velkin
