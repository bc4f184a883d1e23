#include <gtest/gtest.h>

#include <cerrno>

#include "core/error.h"
#include "core/fs/paths.h"
#include "core/unicode.h"

namespace velkin {
namespace {

TEST(ErrorTest, WrapKeepsCauseAndKind)
{
    const Error fixed = Error::make("fixed");
    const Error wrapped = fixed.wrap("outer").wrap("top");
    EXPECT_EQ(wrapped.message(), "top: outer: fixed");
    EXPECT_TRUE(wrapped.is(fixed));
    EXPECT_FALSE(Error::make("fixed").is(fixed));  // same text, different value

    const Error denied = Error::fromErrno(EACCES, "open", "/x").wrap("save");
    EXPECT_EQ(denied.message(), "save: open /x: permission denied");
    EXPECT_TRUE(denied.isPermission());
    EXPECT_FALSE(denied.isNotFound());
    EXPECT_EQ(denied.cause().message(), "open /x: permission denied");
    EXPECT_TRUE(Error::fromErrno(ENOENT, "stat", "/y").isNotFound());
    EXPECT_TRUE(Error::fromErrno(EPERM, "rename", "/a", "/b").isPermission());
    EXPECT_FALSE(Error());
}

TEST(PathsTest, CleanJoinBaseParent)
{
    struct Case {
        const char* in;
        const char* clean;
        const char* base;
        const char* parent;
    };
    const Case cases[] = {
        {"/Users/kim/Library//Caches/", "/Users/kim/Library/Caches", "Caches",
         "/Users/kim/Library"},
        {"/a/./b/../c", "/a/c", "c", "/a/b/.."},
        {"/", "/", "/", "/"},
        {"///", "/", "/", "/"},
        {".", ".", ".", "."},
        {"", ".", ".", "."},
        {"rel/x", "rel/x", "x", "rel"},
        {"/x", "/x", "x", "/"},
        {"/../x", "/x", "x", "/.."},
        {"/Users/ann/.", "/Users/ann", ".", "/Users/ann"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cleanPath(c.in), c.clean) << c.in;
        EXPECT_EQ(baseName(c.in), c.base) << c.in;
    }
    EXPECT_EQ(parentDir("/Users/ann/Documents/Report.pdf"), "/Users/ann/Documents");
    EXPECT_EQ(parentDir("/x"), "/");
    EXPECT_EQ(parentDir("x"), ".");
    EXPECT_EQ(joinPath("/Users/kim", "Library", "Caches"), "/Users/kim/Library/Caches");
    EXPECT_EQ(joinPath("/a/", "/b/"), "/a/b");
    EXPECT_EQ(extension("archive.tar.gz"), ".gz");
    EXPECT_EQ(extension("README"), "");
    EXPECT_EQ(extension(".hidden"), ".hidden");
}

TEST(UnicodeTest, LowerFoldAndSpace)
{
    EXPECT_EQ(toLowerSimple("Über Tool"), "über tool");
    EXPECT_EQ(toLowerSimple("ΣΊΣΥΦΟΣ"), "σίσυφοσ");  // simple mapping: no final sigma
    EXPECT_EQ(toLowerSimple("İ"), "i");  // simple mapping: one code point, no combining dot
    EXPECT_TRUE(equalFold("ΣΊΣΥΦΟΣ", "σίσυφος"));  // ς and σ fold alike
    EXPECT_TRUE(equalFold("Über", "üBER"));
    EXPECT_FALSE(equalFold("Straße", "STRASSE"));  // full folding is not simple folding
    // ASCII against ASCII is lower-cased in place; a letter beyond ASCII that folds into it
    // still matches, and the bytes that differ only in bit 5 outside the letters do not.
    EXPECT_TRUE(equalFold("com.Acme.K", "COM.acme.\u212a"));  // KELVIN SIGN folds to k
    EXPECT_FALSE(equalFold("@[", "`{"));
    EXPECT_FALSE(equalFold("com.acme.tool", "com.acme.tool3"));
    EXPECT_EQ(toLowerSimple("ABC\u00dcX"), "abc\u00fcx");
    EXPECT_EQ(trimSpace("\u00a0 Sketch\u2003Pad \u3000"), "Sketch\u2003Pad");
    const auto fields = splitFields("\u00a0Sketch \u00a0 Pad\u2029");
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[1], "Pad");
    EXPECT_TRUE(splitFields(" \t ").empty());
    EXPECT_EQ(toLowerSimple("A\xFF"
                            "B"),
              "a\xFF"
              "b");  // invalid bytes kept
}

// One key for a name however the disk spells it: case, composed or decomposed accents.
TEST(UnicodeTest, NameKey)
{
    EXPECT_EQ(nameKey("Sketch Pad"), "sketch pad");
    EXPECT_EQ(nameKey("\u00dcber Notes"), "\u00fcber notes");
    EXPECT_EQ(nameKey("U\u0308ber Notes"), "\u00fcber notes");  // decomposed, as HFS+ stores it
    EXPECT_EQ(nameKey("\u03a3\u038a\u03a3\u03a5\u03a6\u039f\u03a3"),
              nameKey("\u03c3\u03af\u03c3\u03c5\u03c6\u03bf\u03c2"));  // final sigma folds
    EXPECT_EQ(nameKey("Stra\u00dfe"), "stra\u00dfe");  // simple folding keeps \u00df
    EXPECT_EQ(nameKey("U\u0308\xff"), "u\u0308\xff");  // not UTF-8: folded only
}

TEST(UnicodeTest, QuoteUnprintable)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"/Users/kim/Library/Application Support/Über Notes",
         "/Users/kim/Library/Application Support/Über Notes"},
        {"it's \\ fine", "it's \\ fine"},  // printable: unchanged, quotes and all
        {"a\nb", "$'a\\nb'"},
        {"tab\there's", "$'tab\\there\\'s'"},
        {"esc\x1b[2J\x7f", "$'esc\\x1b[2J\\x7f'"},
        {"bad\xff\xc3", "$'bad\\xff\\xc3'"},                  // not UTF-8
        {"rtl\u202egnp.exe", "$'rtl\\u202egnp.exe'"},         // bidirectional override
        {"line\u2028sep\u0085", "$'line\\u2028sep\\u0085'"},  // separators, C1 control
        {"priv\U000F0000", "$'priv\\U000f0000'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quoteUnprintable(c.in), c.out) << c.in;
    }
}

}  // namespace
}  // namespace velkin
