#include "core/scan/matcher.h"

#include <gtest/gtest.h>

namespace velkin {
namespace {

TEST(SplitPathSegmentsTest, LowerCasedNonEmptyElements)
{
    EXPECT_EQ(splitPathSegments("/Users/Kim/Library//Caches/"),
              (std::vector<std::string>{"users", "kim", "library", "caches"}));
    EXPECT_EQ(splitPathSegments("\xc3\x9c"
                                "ber Tool/\xce\xa3\xce\x8a\xce\xa3"),
              (std::vector<std::string>{"\xc3\xbc"
                                        "ber tool",
                                        "\xcf\x83\xce\xaf\xcf\x83"}));
    EXPECT_TRUE(splitPathSegments("///").empty());
    EXPECT_TRUE(splitPathSegments("").empty());
}

struct MatchCase {
    const char* path;
    AppMeta meta;
    const char* base;
    bool match;
};

void expectCases(const std::vector<MatchCase>& cases)
{
    for (const MatchCase& c : cases) {
        EXPECT_EQ(matchesApp(c.path, c.meta, c.base), c.match)
            << c.path << " | name=" << c.meta.Name << " id=" << c.meta.BundleID
            << " base=" << c.base;
    }
}

TEST(MatchesAppTest, SketchPad)
{
    const AppMeta sp{"Sketch Pad", "com.example.SketchPad"};
    const char* base = "Sketch Pad";
    expectCases({
        {"/Users/kim/Library/Preferences/com.example.SketchPad.plist", sp, base, true},
        {"/Users/kim/Library/Application Support/Sketch Pad", sp, base, true},
        {"/Users/kim/Library/Preferences/Sketch Pad.settings", sp, base, true},
        {"/Users/kim/Library/Logs/com.example.sketchpad_crash", sp, base, true},
        {"/Users/kim/Library/Caches/com.example.pad-agent", sp, base, true},
        {"/Users/kim/Library/Containers/SketchPad", sp, base, true},
        {"/Users/kim/Library/Application Support/Sketch Pad Pro", sp, base, false},
        {"/Users/kim/Library/Preferences/com.example.sketchpadx.plist", sp, base, false},
        {"/Users/kim/Library/Caches/com.other.pad", sp, base, false},
        // Every element counts, so the home folder decides here; the scan therefore hands the
        // matcher only what lies below the searched folder.
        {"/Users/sketchpad/Library/Preferences/notes.plist", sp, base, true},
        {"notes.plist", sp, base, false},
        {"com.example.SketchPad-helper", sp, base, true},
        {"com.example.SketchPad~", sp, base, false},
        {"Sketch Pad.settingsbackup", sp, base, true},  // only a prefix is asked for
        {"com.example.pad", sp, base, true},
        {"com.example.padx", sp, base, false},
        {"sketchpad.plist", sp, base, false},  // the product part has no prefix form
    });
}

TEST(MatchesAppTest, IdentifierShapes)
{
    const char* base = "Sketch Pad";
    expectCases({
        // Vendor capitals are lowered; the vendor prefix always begins with "com.".
        {"com.example.pad-agent", {"Sketch Pad", "com.Example.SketchPad"}, base, true},
        {"com.example.pad-agent", {"Sketch Pad", "org.example.SketchPad"}, base, true},
        {"org.example.pad-agent", {"Sketch Pad", "org.example.SketchPad"}, base, false},
        // No "." at all: no vendor, the product part is the whole identifier.
        {"sketchpad", {"Sketch Pad", "sketchpad"}, base, true},
        {"com.example.pad", {"Sketch Pad", "sketchpad"}, base, false},
        // A trailing "." leaves the product part empty.
        {"x", {"Sketch Pad", "com.example."}, base, false},
        {"com.example.pad", {"Sketch Pad", "com.example."}, base, true},
        // Empty pieces count: "a..b" has an empty vendor, so no vendor test.
        {"com..pad", {"Sketch Pad", "a..b"}, base, false},
        {"b", {"Sketch Pad", "a..b"}, base, true},
        // Empty meta: only base and its last word.
        {"sketch pad", {}, base, true},
        {"com.example.pad", {}, base, false},
        {"pad", {}, base, false},
    });
}

TEST(MatchesAppTest, NameTokensAndLastWord)
{
    expectCases({
        // A display name apart from base adds a token, untrimmed; its last word is the name's.
        {"Sketch  Pad", {"Sketch  Pad", ""}, "Sketch Pad", true},
        {"com.example.pad", {"Sketch  Pad", "com.example.X"}, "Sketch Pad", true},
        {"com.example.tool", {"Tool", "com.example.X"}, "Other", true},
        {"com.example.other", {"Tool", "com.example.X"}, "Other", false},
        // Untrimmed tokens: a name with a trailing blank only equals itself.
        {"Tool", {"Tool ", ""}, "x", false},
        {"Tool ", {"Tool ", ""}, "x", true},
        // An application named "Library" accepts any path under a Library folder.
        {"/Users/kim/Library/Preferences/x.plist", {"Library", ""}, "Library", true},
        {"x.plist", {"Library", ""}, "Library", false},
    });
}

TEST(MatchesAppTest, Unicode)
{
    expectCases({
        {"/L/\xc3\xbc"
         "ber tool",
         {"\xc3\x9c"
          "ber Tool",
          ""},
         "\xc3\x9c"
         "ber Tool",
         true},
        {"\xc3\x9c"
         "BER TOOL.settings",
         {},
         "\xc3\x9c"
         "ber Tool",
         true},
        // Simple lower-casing gives σ for Σ, so a final ς in a name does not match it.
        {"\xcf\x83\xce\xaf\xcf\x83\xcf\x85\xcf\x86\xce\xbf\xcf\x83",
         {},
         "\xce\xa3\xce\x8a\xce\xa3\xce\xa5\xce\xa6\xce\x9f\xce\xa3",
         true},
        {"\xcf\x83\xce\xaf\xcf\x83\xcf\x85\xcf\x86\xce\xbf\xcf\x82",
         {},
         "\xce\xa3\xce\x8a\xce\xa3\xce\xa5\xce\xa6\xce\x9f\xce\xa3",
         false},
        // A no-break space separates words: the last word of "Sketch\u00a0Pad" is "pad".
        {"com.example.pad", {"Sketch\xc2\xa0Pad", "com.example.X"}, "x", true},
        {"sketch\xc2\xa0pad", {"Sketch\xc2\xa0Pad", ""}, "x", true},
        {"sketch pad", {"Sketch\xc2\xa0Pad", ""}, "x", false},
    });
}

}  // namespace
}  // namespace velkin
