/*
 * Checks decodePlist on the binary, XML and OpenStep forms of a property list, first with files
 * from the fixture folder and then with documents built in memory. Helpers turn a text or a file
 * into bytes, and the decoded result is read in two ways: through the flat map of the root's
 * string members, and through the tree of values that starts at the root. Binary documents are
 * written as a list of objects in which an object's place in the list is the number others refer
 * to it by, so inserting one shifts every later reference. The tests share no state. Size and
 * depth limits come from the constants the decoder is built with, but a few documents have fixed
 * sizes that suit only a certain range of those limits.
 */
#include "core/plist/plist.h"

#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bplist_writer.h"

namespace velkin {
namespace {

using test::ascii;
using test::beUInt;
using test::bplist;
using test::container;
using test::marker;

// Passes the characters on as bytes without a terminating zero. A view made from a plain literal
// ends at its first zero byte, so documents that contain zeros, such as UTF-16 or binary ones, go
// to decodePlist as byte vectors instead.
std::expected<PlistDict, Error> decodeText(std::string_view text)
{
    return decodePlist(std::as_bytes(std::span(text.data(), text.size())));
}

// Reads a whole fixture, named relative to the plist folder. A file that can't be opened is
// recorded as a failure but doesn't stop the test: the result is then empty. That record matters
// most for files expected to be invalid, because empty input is rejected too and a missing fixture
// would otherwise look like a pass.
std::vector<std::byte> fixture(const std::string& rel)
{
    // The build has to define the folder macro as a string. Binary mode keeps every byte as
    // stored, with no translation of line endings, which offsets in the binary form depend on.
    std::ifstream in(std::string(VELKIN_FIXTURES_DIR) + "/plist/" + rel, std::ios::binary);
    EXPECT_TRUE(in) << rel;
    const std::string s((std::istreambuf_iterator<char>(in)), {});
    const auto* p = reinterpret_cast<const std::byte*>(s.data());
    return {p, p + s.size()};
}

// Looks a key up among the root's string members. Nothing is returned when the key has no string
// value, which keeps that apart from an empty string: in XML, <string/> gives "", while
// <integer>1</integer> gives no entry.
std::optional<std::string> member(const PlistDict& d, const std::string& key)
{
    const auto it = d.strings.find(key);
    return it == d.strings.end() ? std::nullopt : std::optional(it->second);
}

// Having the type of std::nullopt itself, this converts to an optional of any kind, so the tables
// below can use it in every optional column.
constexpr std::nullopt_t absent = std::nullopt;

// The real files, with the values their provenance notes give.
TEST(PlistFixturesTest, RealFilesDecodeInTheirForm)
{
    using F = PlistForm;
    // The three optional columns are compared with the map of string members. An absent one
    // therefore says only that the root has no string under that key, not that the key is missing
    // from the file.
    struct Case {
        const char* file;
        PlistForm form;
        std::optional<std::string> displayName, name, identifier;
    };
    // Placeholders such as ${PRODUCT_NAME} are expected exactly as written, since decoding
    // substitutes nothing. Rows with three absent columns still check that the file decodes and
    // which form it is recognised as.
    const Case cases[] = {
        {"binary/nbp-utf16.bplist", F::Binary, "sellStuff", "sellStuff", "com.sellStuff.iphone"},
        // Both names are one shared object.
        {"binary/nbp-utf16_chinese.plist", F::Binary, "天翼阅读", "天翼阅读",
         "cn.189read.tianyishujia"},
        // UTF-8 inside an ASCII-typed string elsewhere in the file must not spoil the rest.
        {"binary/nbp-sample1.bplist", F::Binary, absent, "MyDictionary",
         "com.apple.dictionary.MySample"},
        {"binary/nbp-iTunes-small.bplist", F::Binary, absent, absent, absent},
        {"binary/nbp-int64.bplist", F::Binary, absent, absent, absent},
        {"binary/cpy-testdata_binary.plist", F::Binary, absent, absent, absent},
        {"binary/ddp-issue22-emoji.plist", F::Binary, absent, absent, absent},
        {"binary/rsp-utf16_bplist.plist", F::Binary, absent, absent, absent},
        {"binary/lpl-off3bytes.bplist", F::Binary, absent, absent, absent},
        {"xml/hda-Info.plist", F::Xml, absent, "HDA-Verb-Fix", "com.Bean6754.HDA-Verb-Fix.app"},
        {"xml/apm-Info.plist", F::Xml, "Airpods Connection To Mac", "Airpods To Mac",
         "airpods.ben-ami.amit"},
        {"xml/mty-Info.plist", F::Xml, absent, absent, absent},
        {"xml/mcb-Installer-Info.plist", F::Xml, absent, "${PRODUCT_NAME}",
         "$(PRODUCT_BUNDLE_IDENTIFIER)"},
        {"xml/omt-Info.plist.cmake", F::Xml, "${PROJECT_NAME}", "${PROJECT_NAME}",
         "de.openmittsu.openmittsu"},
        {"xml/brw-Info.plist.in", F::Xml, absent, "@CONFIG_APPLICATION_NAME_UC@",
         "com.brewken.Brewken"},
        {"xml/iok-Info.plist", F::Xml, absent, "System Resource Extension",
         "com.apple.OSSystemResources"},
        {"xml/ddp-test-xml-utf-16le-bom.plist", F::Xml, absent, absent, absent},
        {"xml/ddp-test-xml-utf-16be.plist", F::Xml, absent, absent, absent},
        // A comment before the XML declaration: Apple's reader accepts it, and so do we.
        {"xml/hqt-comments.plist", F::Xml, absent, absent, absent},
        {"xml/lpl-entities.plist", F::Xml, absent, absent, absent},
        {"xml/lpl-cdata.plist", F::Xml, absent, absent, absent},
        {"openstep/mcb-InfoPlist.strings", F::OpenStep, "小麥注音", "小麥注音", absent},
        {"openstep/caf-InfoPlist.strings", F::OpenStep, absent, absent, absent},
        {"openstep/iok-IODescription.strings", F::OpenStep, absent, absent, absent},
        {"openstep/gws-GWorkspaceInfo.plist", F::OpenStep, absent, absent,
         "org.gnustep.GWorkspace"},
        {"openstep/spf-SystemPreferencesInfo.plist", F::OpenStep, absent, absent,
         "org.gnustep.SystemPreferences"},
        {"openstep/wna-CustomInfo.plist", F::OpenStep, absent, absent, absent},
        {"openstep/lpl-o2.ostep", F::OpenStep, absent, absent, absent},
        {"openstep/ddp-test1-ascii.plist", F::OpenStep, absent, absent, absent},
        {"openstep/rsp-ascii-sample.plist", F::OpenStep, absent, absent, absent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto d = decodePlist(fixture(c.file));
        // Leaves the whole test at the first file that fails to decode, so later rows aren't
        // tried. Going on would dereference an expected that holds no value.
        ASSERT_TRUE(d) << d.error().message();
        EXPECT_EQ(d->form, c.form);
        EXPECT_EQ(member(*d, "CFBundleDisplayName"), c.displayName);
        EXPECT_EQ(member(*d, "CFBundleName"), c.name);
        EXPECT_EQ(member(*d, "CFBundleIdentifier"), c.identifier);
    }
}

// Escapes, entities, CDATA, UTF-16 and surrogate pairs come out as the notes give them.
TEST(PlistFixturesTest, TextSurvivesEveryEncoding)
{
    // The value is required to be present, unlike the optional columns of the test above: each row
    // names a string that must survive decoding, written here in UTF-8 whatever encoding the file
    // uses.
    struct Case {
        const char* file;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"binary/nbp-utf16.bplist", "NSHumanReadableCopyright", "©2008-2012, sellStuff, Inc."},
        {"binary/nbp-sample1.bplist", "DCSDictionaryCopyright", "Copyright © 2007 Apple Inc."},
        {"binary/ddp-issue22-emoji.plist", "emojiString", "Test Test, 😰❔👍👎🔥"},
        {"binary/rsp-utf16_bplist.plist", "name", "★ or better"},
        {"binary/cpy-testdata_binary.plist", "Åbenraa", "That was a unicode key."},
        {"binary/lpl-off3bytes.bplist", "A", "B"},
        {"xml/ddp-test-xml-utf-16le-bom.plist", "key&B", "value&B ✅"},
        {"xml/ddp-test-xml-utf-16be.plist", "key&B", "value&B ✅"},
        {"xml/lpl-cdata.plist", "cdata&key",
         "string with cdata content:  !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
         "[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~ !!!"},
        {"openstep/caf-InfoPlist.strings", "NSHumanReadableCopyright",
         "© IntelliScape Computer Solutions, 2018-2025\n© Lighthead Software, 2006-2011"},
        {"openstep/ddp-test1-ascii.plist", "key&B", "value&B"},  // octal and \U escapes
        {"openstep/lpl-o2.ostep", "Keys & \"entities\"", "hello world & others <nodes> are fun!?'"},
        {"openstep/lpl-o2.ostep", "Some Int", "32434543632"},  // unquoted numbers are strings
        {"openstep/lpl-o2.ostep", "Some String with Unicode entity", "Yeah check this: \u1234 !!!"},
        {"openstep/rsp-ascii-sample.plist", "KeyName1", "Value1"},
        {"openstep/wna-CustomInfo.plist", "NSHumanReadableShortName", "WordNet App"},
    };
    // Each row decodes its file afresh, so several rows can name one file to look at different
    // keys. The trace carries the key as well as the file to tell such rows apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.key);
        const auto d = decodePlist(fixture(c.file));
        ASSERT_TRUE(d) << d.error().message();
        EXPECT_EQ(member(*d, c.key), c.value);
    }
}

// Rejection has two parts here: no document comes back, and the error has a message that can be
// shown to somebody.
TEST(PlistFixturesTest, InvalidFilesAreRejected)
{
    const char* files[] = {
        "invalid/lpl-malformed_dict.bplist",  // a dictionary used as a key
        "invalid/lpl-recursion.bplist",
        // An integer key: CF-Lite would take it, macOS takes only string keys, as do we.
        "invalid/hqt-key-type-int.plist",
        "invalid/rsp-binary_zero_offset_size.plist",
        "invalid/lpl-clusterfuzz-testcase-5421965105954816",
        "invalid/lpl-crash-da39a3ee5e6b4b0d3255bfef95601890afd80709",  // empty
        "invalid/rsp-xml_error.plist",
        "invalid/hqt-doctype-lowercase.plist",
        "invalid/lpl-j1.json",
        "invalid/lpl-signedunsigned.bplist",  // top level is an array
        "invalid/lpl-signedunsigned.plist",
        "invalid/lpl-o3.ostep",
        // `c++` is no unquoted string in Apple's grammar; GNUstep's reader alone takes it.
        "invalid/pc-Info-gnustep.plist",
    };
    for (const char* f : files) {
        const auto d = decodePlist(fixture(f));
        EXPECT_FALSE(d) << f;
        // The check above doesn't stop the loop, and reading the error of an expected that holds a
        // value is undefined, so the message is looked at only after a real failure.
        if (!d) {
            EXPECT_FALSE(d.error().message().empty()) << f;
        }
    }
}

// Cutting a file short anywhere must give an error, never a crash or a partial result.
TEST(PlistFixturesTest, TruncatedFilesAreRejected)
{
    // One file for each form. An OpenStep file chosen here must be enclosed in braces and begin
    // with its opening brace: white space or a comment alone reads as an empty dictionary, and a
    // .strings file cut after a ";" is still complete, so cuts of either kind would decode without
    // error.
    for (const char* f : {"binary/nbp-utf16_chinese.plist", "xml/apm-Info.plist",
                          "openstep/spf-SystemPreferencesInfo.plist"}) {
        const std::vector<std::byte> whole = fixture(f);
        // The text forms may end in white space that the document does not need.
        size_t needed = whole.size();
        // A byte converts to 0 to 255, the range std::isspace accepts, whereas a negative char
        // would be undefined. The loop runs on the binary file as well, where a last byte that
        // happened to equal a white space character would only mean fewer cuts are tried.
        while (needed > 0 && std::isspace(static_cast<int>(whole[needed - 1]))) {
            --needed;
        }
        // Starts at length 0, so empty input is covered, and stops one byte before the end of the
        // needed part. Each cut is decoded from its beginning, so the work grows with the square
        // of the file size; keep the fixtures small.
        for (size_t n = 0; n < needed; ++n) {
            EXPECT_FALSE(decodePlist(std::span(whole).first(n))) << f << " cut at " << n;
        }
    }
}

// Nested members of the real files, as their provenance notes give them.
TEST(PlistFixturesTest, NestedValues)
{
    const auto url = decodePlist(fixture("binary/nbp-utf16.bplist"));
    ASSERT_TRUE(url) << url.error().message();
    EXPECT_EQ(url->root.get("CFBundleURLTypes").at(0).get("CFBundleURLSchemes").stringItems(),
              (std::vector<std::string>{"sellStuff", "fb267453465127"}));
    // The item exists but is no string, array or dictionary, and such values have the type Other
    // rather than Missing.
    EXPECT_EQ(url->root.get("UIDeviceFamily").at(0).type(), PlistType::Other);

    const auto data = decodePlist(fixture("binary/cpy-testdata_binary.plist"));
    ASSERT_TRUE(data) << data.error().message();
    // Kept by value from a chain of temporaries, so a PlistValue has to remain usable after the
    // one it was reached from is gone. The document itself lives to the end of the test.
    const PlistValue deeper = data->root.get("aDict").get("deeperDict");
    EXPECT_EQ(deeper.get("c").at(2).string(), "text");
    EXPECT_EQ(data->root.get("aDict").get("aUnicodeValue").string(), "Mässig, Maß");
    EXPECT_EQ(data->root.get("aList").stringItems(), (std::vector<std::string>{"A", "B"}));
    // An empty array has to keep its type, so that a caller can tell it from a key that isn't
    // there, which gives Missing.
    EXPECT_EQ(data->root.get("anEmptyList").type(), PlistType::Array);
    EXPECT_EQ(data->root.get("anEmptyDict").size(), 0u);

    const auto ascii = decodePlist(fixture("openstep/rsp-ascii-sample.plist"));
    ASSERT_TRUE(ascii) << ascii.error().message();
    EXPECT_EQ(ascii->root.get("Something").stringItems(),
              (std::vector<std::string>{"ArrayItem1", "ArrayItem2", "ArrayItem3"}));
    EXPECT_EQ(ascii->root.get("KeyFive").get("AnotherKey").string(), "Somethingelse");
}

// One launchd-style document in each form: the members a caller needs, last value for a
// repeated key, and look-ups of the wrong type that come back Missing.
TEST(PlistValueTest, SameDocumentInEveryForm)
{
    // Label comes first and last with different values, to show which one wins. The helper keys
    // are written as com.x.helper, then com.x.b, the reverse of the order they are expected in
    // later.
    const std::string xml =
        "<plist><dict><key>Label</key><string>com.x.agent</string>"
        "<key>ProgramArguments</key><array><string>/A.app/run</string><integer>1</integer>"
        "<string>-v</string></array>"
        "<key>SMPrivilegedExecutables</key><dict><key>com.x.helper</key><string>req</string>"
        "<key>com.x.b</key><dict/></dict>"
        "<key>Label</key><string>com.x.last</string></dict></plist>";
    // The middle argument is the data <01>, not a number, because an unquoted 1 is a string in
    // this form. That way it has the type Other, as the integers in the other two documents do,
    // and one set of checks fits all three.
    const std::string openStep =
        "{ Label = com.x.agent; ProgramArguments = (\"/A.app/run\", <01>, \"-v\");"
        " SMPrivilegedExecutables = { com.x.helper = req; com.x.b = {}; };"
        " Label = com.x.last; }";
    using test::bplist;
    // A dictionary lists all its key references first and then all its values in the same order.
    // The root's keys 1, 2, 3, 1 thus pair with values 4, 5, 6, 7: Label is object 4 and later
    // object 7, and the later one must win. The last argument of container is the width of a
    // reference in bytes.
    const std::vector<std::byte> binary = bplist({
        container(0xD, {1, 2, 3, 1, 4, 5, 6, 7}, 1),  // 0: root, Label repeated
        ascii("Label"),                               // 1
        ascii("ProgramArguments"),                    // 2
        ascii("SMPrivilegedExecutables"),             // 3
        ascii("com.x.agent"),                         // 4
        container(0xA, {8, 9, 10}, 1),                // 5
        container(0xD, {11, 12, 13, 14}, 1),          // 6
        ascii("com.x.last"),                          // 7
        ascii("/A.app/run"),                          // 8
        "\x10\x01",                                   // 9
        ascii("-v"),                                  // 10
        ascii("com.x.helper"),                        // 11
        ascii("com.x.b"),                             // 12
        ascii("req"),                                 // 13
        "\xD0",                                       // 14: empty dictionary
    });
    const std::vector<std::byte> docs[] = {
        {reinterpret_cast<const std::byte*>(xml.data()),
         reinterpret_cast<const std::byte*>(xml.data()) + xml.size()},
        {reinterpret_cast<const std::byte*>(openStep.data()),
         reinterpret_cast<const std::byte*>(openStep.data()) + openStep.size()},
        binary,
    };
    // The same checks run on all three documents, so a form that differs from the others fails
    // here. The trace shows the form as its number.
    for (const auto& doc : docs) {
        const auto d = decodePlist(doc);
        ASSERT_TRUE(d) << d.error().message();
        SCOPED_TRACE(static_cast<int>(d->form));
        const PlistValue& root = d->root;
        EXPECT_EQ(root.get("Label").string(), "com.x.last");
        // The map of string members has to agree with the tree about a repeated key.
        EXPECT_EQ(member(*d, "Label"), "com.x.last");
        const PlistValue args = root.get("ProgramArguments");
        // The size counts every item, including the one that is no string, while stringItems below
        // leaves that one out and keeps the order of the rest: three items, two strings.
        ASSERT_EQ(args.size(), 3u);
        EXPECT_EQ(args.at(0).string(), "/A.app/run");
        EXPECT_EQ(args.at(1).type(), PlistType::Other);
        EXPECT_EQ(args.stringItems(), (std::vector<std::string>{"/A.app/run", "-v"}));
        const PlistValue helpers = root.get("SMPrivilegedExecutables");
        ASSERT_EQ(helpers.size(), 2u);
        EXPECT_EQ(helpers.keyAt(0), "com.x.b");  // keys in byte order
        EXPECT_EQ(helpers.keyAt(1), "com.x.helper");
        EXPECT_EQ(helpers.valueAt(0).type(), PlistType::Dict);
        EXPECT_EQ(helpers.get("com.x.helper").string(), "req");

        // Wrong types and absent members give Missing, and Missing gives Missing.
        EXPECT_EQ(args.get("x").type(), PlistType::Missing);
        // Positions given to at count array items only, so on a dictionary even 0 gives Missing;
        // its members are reached by get, or by keyAt and valueAt.
        EXPECT_EQ(helpers.at(0).type(), PlistType::Missing);
        // The array has items 0 to 2, so 3 is the first position past its end.
        EXPECT_EQ(args.at(3).type(), PlistType::Missing);
        // Each step after the first runs on a Missing value, which lets callers chain look-ups and
        // test only the last result.
        EXPECT_EQ(root.get("Nope").get("a").at(0).string(), std::nullopt);
        EXPECT_TRUE(root.get("Label").stringItems().empty());
        EXPECT_EQ(root.get("Label").keyAt(0), "");
    }
}

// Integers and the binary form's UIDs keep their numbers; what is no number has none.
TEST(PlistValueTest, IntegersAndUidsKeepTheirNumbers)
{
    // Spaces around a number and hexadecimal digits are accepted, as 0x1F for 31, and both ends of
    // the signed 64-bit range fit. An exponent or an empty element still decodes, but as a value
    // without a number. A string of digits and a real are no integers either.
    const std::string xml =
        "<plist><dict><key>a</key><array><integer>42</integer><integer> -7 </integer>"
        "<integer>0x1F</integer><integer>9223372036854775807</integer>"
        "<integer>-9223372036854775808</integer><integer>1e3</integer><integer/>"
        "<string>5</string><real>1</real></array></dict></plist>";
    const auto x = decodePlist(std::as_bytes(std::span(xml.data(), xml.size())));
    ASSERT_TRUE(x) << x.error().message();
    const PlistValue a = x->root.get("a");
    // Matched with the array by position, so an item added above needs its result added here at
    // the same place.
    const std::vector<std::optional<int64_t>> want = {
        42, -7, 31, INT64_MAX, INT64_MIN, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    ASSERT_EQ(a.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(a.at(i).integer(), want[i]) << i;
        EXPECT_EQ(a.at(i).uid(), std::nullopt) << i;
    }

    using test::bplist;
    // The low half of an integer's marker is the power of two of its size: 0x10 has one byte, 0x11
    // two and 0x13 eight. For a UID it is the size less one, so 0x81 has two. Strings with a zero
    // byte get an explicit length, as a bare literal would end there: 01 00 must arrive whole to
    // give 256.
    const std::vector<std::byte> binary = bplist({
        container(0xD, {1, 2}, 1),               // 0
        ascii("a"),                              // 1
        container(0xA, {3, 4, 5, 6, 7, 8}, 1),   // 2
        "\x10\xFF",                              // 3: one byte, unsigned
        std::string("\x11\x01\x00", 3),          // 4: two bytes
        "\x13" + test::beUInt(uint64_t(-5), 8),  // 5: eight bytes, signed
        "\x80\x07",                              // 6: UID 7
        std::string("\x81\x01\x00", 3),          // 7: UID 256
        ascii("7"),                              // 8
    });
    const auto b = decodePlist(binary);
    ASSERT_TRUE(b) << b.error().message();
    const PlistValue items = b->root.get("a");
    // FF has to give 255, not -1: only the eight-byte size is read as signed here, which is how
    // the next but one item comes back as -5.
    EXPECT_EQ(items.at(0).integer(), 255);
    EXPECT_EQ(items.at(1).integer(), 256);
    EXPECT_EQ(items.at(2).integer(), -5);
    EXPECT_EQ(items.at(3).uid(), 7u);
    // A UID and an integer are separate kinds, and neither look-up answers for the other, although
    // the type of both is Other.
    EXPECT_EQ(items.at(3).integer(), std::nullopt);
    EXPECT_EQ(items.at(4).uid(), 256u);
    EXPECT_EQ(items.at(5).uid(), std::nullopt);
    EXPECT_EQ(items.at(3).type(), PlistType::Other);
}

// Dates keep their moment in both forms (receipts' InstallDate); text that is no date of
// Apple's writer, and a binary date far beyond any real one, keep none.
TEST(PlistValueTest, DatesKeepTheirMoment)
{
    // White space around a date is ignored and a leap day is valid. The form must otherwise be
    // exact: a space instead of "T" without the closing "Z", a month 13 and an empty element all
    // decode, but as values with no moment. The last item is the first date's own number as an
    // integer, which must not pass for a date.
    const std::string xml =
        "<plist><dict><key>a</key><array><date>2024-05-01T12:00:03Z</date>"
        "<date> 1970-01-01T00:00:00Z </date><date>2000-02-29T23:59:59Z</date>"
        "<date>2024-05-01 12:00:03</date><date>2024-13-01T00:00:00Z</date><date/>"
        "<integer>1714564803</integer></array></dict></plist>";
    const auto x = decodePlist(std::as_bytes(std::span(xml.data(), xml.size())));
    ASSERT_TRUE(x) << x.error().message();
    // Seconds since 1970-01-01 UTC. The third is one second before 2000-03-01, which starts at
    // 951,868,800.
    const std::vector<std::optional<int64_t>> want = {
        1'714'564'803, 0, 951'868'799, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    const PlistValue a = x->root.get("a");
    ASSERT_EQ(a.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(a.at(i).date(), want[i]) << i;
    }
    // The reverse of the last item above: a date doesn't answer as an integer.
    EXPECT_EQ(a.at(0).integer(), std::nullopt);

    // Seconds since 2001-01-01 as a big-endian double.
    const auto real = [](double v) { return "\x33" + test::beUInt(std::bit_cast<uint64_t>(v), 8); };
    // Binary dates count from 2001, which is 978,307,200 seconds after 1970: 736,257,603.5 +
    // 978,307,200 = 1,714,564,803.5, and the half second is dropped. The other two can't be held
    // in 64 bits. Converting such a double to an integer is undefined in C++, so the range has to
    // be checked before the conversion.
    const std::vector<std::byte> binary = bplist({
        container(0xD, {1, 2}, 1),     // 0
        ascii("a"),                    // 1
        container(0xA, {3, 4, 5}, 1),  // 2
        real(736'257'603.5),           // 3: 2024-05-01T12:00:03.5Z
        real(1e300),                   // 4
        real(std::nan("")),            // 5
    });
    const auto b = decodePlist(binary);
    ASSERT_TRUE(b) << b.error().message();
    const PlistValue items = b->root.get("a");
    EXPECT_EQ(items.at(0).date(), 1'714'564'803);
    EXPECT_EQ(items.at(1).date(), std::nullopt);
    EXPECT_EQ(items.at(2).date(), std::nullopt);
}

// Values of the binary form that many parents share are built once: the 2^200 paths of
// SharedReferencesAndCycles cost one value per object, and the document stays whole.
TEST(PlistValueTest, SharedObjectsAreBuiltOnce)
{
    // Object 0 is the root, 1 its key and 2 the first array, so the array made in step i is object
    // 2 + i and points twice at 3 + i. The last, with i = 199, points at 202, where the leaf is
    // added. References are one byte wide, which allows at most 253 levels, and the depth limit
    // has to admit the root and all 200 arrays.
    std::vector<std::string> objects = {container(0xD, {1, 2}, 1), ascii("k")};
    constexpr int levels = 200;
    for (int i = 0; i < levels; ++i) {
        const uint64_t next = 3 + uint64_t(i);
        objects.push_back(container(0xA, {next, next}, 1));
    }
    objects.push_back(ascii("leaf"));
    const auto d = decodePlist(bplist(objects));
    ASSERT_TRUE(d) << d.error().message();
    PlistValue v = d->root.get("k");
    for (int i = 0; i < levels; ++i) {
        ASSERT_EQ(v.size(), 2u);
        // Equal strings or sizes wouldn't prove sharing; the same node behind both items does.
        EXPECT_EQ(v.at(0).node(), v.at(1).node());
        // Follows just one of the two equal items, so the walk takes 200 steps rather than one for
        // each path.
        v = v.at(1);
    }
    EXPECT_EQ(v.string(), "leaf");
}

// A document of more values than any real one holds is refused, in every form, before it
// costs many times its size; the limit counts references to shared objects too.
TEST(PlistValueTest, TooManyValuesAreRefused)
{
    // Ten past the limit, so the refusal doesn't depend on whether the root, the key or the array
    // itself is counted.
    const size_t n = kMaxPlistValues + 10;
    std::string openStep = "{ k = (";
    for (size_t i = 0; i < n; ++i) {
        openStep += "a,";
    }
    openStep += "); }";
    const auto o = decodeText(openStep);
    ASSERT_FALSE(o);
    // The wording is fixed here for the OpenStep form, which shows that the count was the reason
    // for the refusal; changing the message means changing this line. The other two forms are
    // checked for refusal alone.
    EXPECT_EQ(o.error().message(), "property list holds too many values");

    std::string xml = "<plist><dict><key>k</key><array>";
    for (size_t i = 0; i < n; ++i) {
        xml += "<true/>";
    }
    EXPECT_FALSE(decodeText(xml + "</array></dict></plist>"));

    // One array of a million references to one string: few objects, many values.
    std::string refs = marker(0xA, n);
    // Builds the array by hand: after the marker with the count comes the same one-byte reference
    // n times, each to object 2, the string "v". The root pairs key 1 with object 3, this array,
    // so four objects stand for more than the allowed number of values.
    for (size_t i = 0; i < n; ++i) {
        refs += '\x02';
    }
    EXPECT_FALSE(decodePlist(bplist({container(0xD, {1, 3}, 1), ascii("k"), ascii("v"), refs})));

    // Just below the limit is fine.
    std::string fits = "{ k = (";
    for (size_t i = 0; i < kMaxPlistValues / 2 - 10; ++i) {
        fits += "a,";
    }
    EXPECT_TRUE(decodeText(fits + "); }"));
}

// One row of a grammar table for the text forms. With a key but no value, the text must decode and
// yet leave no string under that key, which is not the same as being rejected. The text is a plain
// C string, so it can't contain a zero byte.
struct TextCase {
    const char* text;
    const char* key;  // nullptr: the text must be rejected
    std::optional<std::string> value;
};

// Decodes each row and checks the form, then one member. Only one key is looked at per row, so a
// text with several interesting members appears in several rows.
void checkTextCases(std::span<const TextCase> cases, PlistForm form)
{
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto d = decodeText(c.text);
        // The form isn't compared for rejected rows, because there is no document to ask. The
        // value column has no effect on them.
        if (c.key == nullptr) {
            EXPECT_FALSE(d);
            continue;
        }
        // Returns from this helper only, leaving the remaining rows of the table untried.
        ASSERT_TRUE(d) << d.error().message();
        EXPECT_EQ(d->form, form);
        EXPECT_EQ(member(*d, c.key), c.value);
    }
}

TEST(PlistOldStyleTest, Grammar)
{
    // Escapes are doubled for C++, so the decoder sees \101\60: octal 101 is 65, "A", and 60 is
    // 48, "0". Octal 341 is 225, which NeXTSTEP's table makes Æ where Latin-1 would have á. D83D
    // and DE00 join as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. One comma may follow the last
    // item of an array, but a comma without an item is an error.
    const TextCase cases[] = {
        {"{ a = \"x\\ty\\n\\\"q\\\\\"; }", "a", "x\ty\n\"q\\"},
        {"{ a = 'single \"quoted\"'; }", "a", "single \"quoted\""},
        {"{ a = \"\\101\\60\"; }", "a", "A0"},  // octal
        {"{ a = \"\\341\"; }", "a", "Æ"},       // octal above 127 is NeXTSTEP
        {"{ a = \"\\U00e9\\UD83D\\UDE00\"; }", "a", "é😀"},
        {"{ a = \"\\UD83D\"; }", nullptr, absent},  // unpaired surrogate
        {"{ a = \"\\UDE00x\"; }", nullptr, absent},
        {"{ a = org.x/y:z_$-1.0; }", "a", "org.x/y:z_$-1.0"},
        {"{ a = b+c; }", nullptr, absent},  // "+" is no unquoted character
        {"{ a = b }", nullptr, absent},     // missing ";"
        {"{ a = ; }", nullptr, absent},
        {"{ a b; }", nullptr, absent},
        {"{ a = b; ", nullptr, absent},
        {"{ a = \"b; }", nullptr, absent},  // unterminated string
        {"// lead\n/* block = x; */ { a /* c */ = // d\n b; } // trail", "a", "b"},
        {"{ a = b; } junk", nullptr, absent},
        {"{ a = (1, {b = c;}, <0a0B ff>, (),); s = x; }", "a", absent},
        {"{ a = (1, {b = c;}, <0a0B ff>, (),); s = x; }", "s", "x"},
        {"{ a = (,); }", nullptr, absent},
        {"{ a = (1 2); }", nullptr, absent},
        {"{ a = <abc>; }", nullptr, absent},  // odd number of hex digits
        {"{ a = <ag>; }", nullptr, absent},
        {"{ \"a\"; }", "a", "a"},  // a key alone stands for itself
        // The last value for a key counts, and a non-string last value leaves the key absent.
        {"{ a = x; a = (y); }", "a", absent},
        {"{ a = (y); a = x; }", "a", "x"},
        // .strings files: a dictionary's content without braces.
        {"\"a\" = \"b\";\nc = d;", "a", "b"},
        {"\"a\" = \"b\";\nc = d;", "c", "d"},
        {"/* only */ k;", "k", "k"},
        {"\"a\" = \"b\"", nullptr, absent},
        {"\"a\" = \"b\"; }", nullptr, absent},
        // Apple reads white space and comments alone as an empty dictionary.
        {" \n/* nothing */ ", "CFBundleName", absent},
        {"(a, b)", nullptr, absent},  // not a dictionary
        {"abc", nullptr, absent},
        {"<0a0b>", nullptr, absent},
    };
    // The form is checked for every accepted row, so text made of nothing but white space and a
    // comment must also be reported as OpenStep.
    checkTextCases(cases, PlistForm::OpenStep);
}

// Covers what may be left out or put in between: the plist element around the root, an XML
// declaration, a document type with its own declarations, and comments.
TEST(PlistXmlTest, Grammar)
{
    // Text inside a string is joined across comments and CDATA: x, y and <& give xy<&. An empty
    // string element gives "", while an integer or a later array under the same key leaves no
    // string. Character references to a lone surrogate or to zero are refused although they are
    // well-formed numbers, and so is a byte that is no UTF-8.
    const TextCase cases[] = {
        {"<plist><dict><key>a</key><string>x &lt;&amp;&gt; &#233;&#x1F600;</string></dict></plist>",
         "a", "x <&> é😀"},
        {"<dict><key>a</key><string>bare root</string></dict>", "a", "bare root"},
        {"  <?xml version=\"1.0\"?>\n<!DOCTYPE plist [ <!ENTITY x \"y\"> ]>\n"
         "<plist version='1.0'><dict><key>a</key><string/></dict></plist>",
         "a", ""},
        {"<plist><dict><key>a</key><!-- c --><string>x<!-- c -->y<![CDATA[<&]]></string>"
         "</dict></plist>",
         "a", "xy<&"},
        {"<plist><dict><key>a</key><integer>1</integer></dict></plist>", "a", absent},
        {"<plist><dict><key>a</key><true/><key>b</key><false></false>"
         "<key>c</key><array><real>1</real><date>2020-01-01T00:00:00Z</date><data>AA==</data>"
         "<dict/></array><key>d</key><string>y</string></dict></plist>",
         "d", "y"},
        {"<plist><dict><key>a</key><string>x</string><key>a</key><array/></dict></plist>", "a",
         absent},
        {"<plist><dict><key>a</key><string>x</dict></plist>", nullptr, absent},
        {"<plist><dict><key>a</key><string>x</string></dict>", nullptr, absent},
        {"<plist><dict>junk<key>a</key><string>x</string></dict></plist>", nullptr, absent},
        {"<plist><dict><string>x</string></dict></plist>", nullptr, absent},
        {"<plist><dict><key>a</key></dict></plist>", nullptr, absent},
        {"<plist><dict><key>a</key><strong>x</strong></dict></plist>", nullptr, absent},
        {"<plist><dict><key>a</key><string>&nbsp;</string></dict></plist>", nullptr, absent},
        {"<plist><dict><key>a</key><string>&#xD800;</string></dict></plist>", nullptr, absent},
        {"<plist><dict><key>a</key><string>&#0;</string></dict></plist>", nullptr, absent},
        {"<plist><dict><key>a</key><string>a & b</string></dict></plist>", nullptr, absent},
        {"<plist><dict><key>a</key><true>x</true></dict></plist>", nullptr, absent},
        {"<plist><dict><!-- open </dict></plist>", nullptr, absent},
        {"<plist/>", nullptr, absent},
        {"<plist><array/></plist>", nullptr, absent},  // not a dictionary
        {"<plist><string>x</string></plist>", nullptr, absent},
        {"<plist><dict><key>a</key><string>\xff</string></dict></plist>", nullptr, absent},
    };
    checkTextCases(cases, PlistForm::Xml);
}

// UTF-16 is recognised by its byte-order mark, or for XML by the zero beside the first "<".
TEST(PlistXmlTest, Utf16Text)
{
    // Widens each character to a two-byte unit by putting a zero beside it, before it for
    // big-endian and after it for little-endian. That is right for ASCII input only. The
    // byte-order mark is U+FEFF in the same order: FE FF or FF FE.
    auto utf16 = [](std::string_view ascii, bool bigEndian, bool bom) {
        std::vector<std::byte> out;
        if (bom) {
            out = bigEndian ? std::vector{std::byte{0xFE}, std::byte{0xFF}}
                            : std::vector{std::byte{0xFF}, std::byte{0xFE}};
        }
        for (const char c : ascii) {
            const std::byte unit[2] = {bigEndian ? std::byte{0} : std::byte(c),
                                       bigEndian ? std::byte(c) : std::byte{0}};
            out.insert(out.end(), unit, unit + 2);
        }
        return out;
    };
    const std::string xml = "<plist><dict><key>a</key><string>b</string></dict></plist>";
    // All four combinations of byte order and mark. Without a mark, the zero's side of the first
    // "<" is all that tells the orders apart.
    for (const bool be : {true, false}) {
        for (const bool bom : {true, false}) {
            const auto d = decodePlist(utf16(xml, be, bom));
            ASSERT_TRUE(d) << be << bom;
            EXPECT_EQ(d->form, PlistForm::Xml);
            EXPECT_EQ(member(*d, "a"), "b");
        }
    }
    // The mark is needed here, since this text starts with a quote and not with the "<" that would
    // reveal unmarked XML.
    const auto strings = decodePlist(utf16("\"a\" = \"b\";", false, true));
    ASSERT_TRUE(strings);
    EXPECT_EQ(strings->form, PlistForm::OpenStep);
    EXPECT_EQ(member(*strings, "a"), "b");

    auto odd = utf16(xml, true, true);
    // Leaves half a unit at the end, which must be an error and not be dropped silently.
    odd.pop_back();
    EXPECT_FALSE(decodePlist(odd));
    auto lone = utf16(xml, true, true);
    // Skips the two bytes of the mark and 33 units to reach the "b" between the string tags. In
    // big-endian order its first byte is the high one, so 0062 becomes D862, and the "<" after it
    // is no low surrogate. Any change to the XML text ahead of the value moves this position.
    lone[2 + 2 * 33] = std::byte{0xD8};  // "b" becomes a high surrogate
    EXPECT_FALSE(decodePlist(lone));
}

// Makes the smallest document with one member: the root is object 0, the key object 1 and the
// value object 2. The value is raw bytes and goes in unchecked, so malformed objects can be placed
// there; references inside it may only use 0 to 2 to be valid.
std::vector<std::byte> dictOf(const std::string& key, const std::string& valueObject)
{
    return bplist({container(0xD, {1, 2}, 1), ascii(key), valueObject});
}

TEST(PlistBinaryTest, Objects)
{
    // Rows that must be rejected set ok to false; the default lets valid rows leave it out. The
    // data is a finished document, so a row can also change bytes outside the value.
    struct Case {
        const char* what;
        std::vector<std::byte> data;
        std::optional<std::string> a;  // value of "a"; unset with ok false
        bool ok = true;
    };
    // A low half of F in a marker means that the count follows as an integer object, which is how
    // the huge counts are written. They are chosen to overflow: a dictionary of 2^63 pairs needs
    // 2^64 references, which wraps to 0 in 64 bits, so the count has to be checked before it is
    // multiplied. A length stored in 16 bytes is refused even when it is zero. The string that
    // claims 40 characters brings just two.
    const Case cases[] = {
        {"ascii", dictOf("a", ascii("plain")), "plain"},
        {"utf-16", dictOf("a", marker(0x6, 1) + std::string("\x00\xE9", 2)), "é"},
        {"surrogate pair", dictOf("a", marker(0x6, 2) + std::string("\xD8\x3D\xDE\x00", 4)), "😀"},
        {"long string", dictOf("a", ascii(std::string(300, 'x'))), std::string(300, 'x')},
        {"integer value", dictOf("a", "\x10\x05"), absent},
        {"16-byte integer", dictOf("a", "\x14" + std::string(16, '\x01')), absent},
        {"date", dictOf("a", "\x33" + std::string(8, '\0')), absent},
        {"uid", dictOf("a", "\x80\x01"), absent},
        {"empty data", dictOf("a", "\x40"), absent},
        {"lone surrogate", dictOf("a", marker(0x6, 1) + std::string("\xD8\x3D", 2)), absent, false},
        {"ascii-typed bytes that are no UTF-8", dictOf("a", "\x51\xFF"), absent, false},
        {"string past the objects", dictOf("a", marker(0x5, 40) + "ab"), absent, false},
        {"huge string count", dictOf("a", "\x5F\x13" + beUInt(~0ull, 8)), absent, false},
        {"16-byte length", dictOf("a", "\x5F\x14" + std::string(16, '\0')), absent, false},
        {"huge array count", dictOf("a", "\xAF\x13" + beUInt(1ull << 62, 8)), absent, false},
        {"huge dict count", dictOf("a", "\xDF\x13" + beUInt(1ull << 63, 8)), absent, false},
        {"reference out of range", dictOf("a", container(0xA, {9}, 1)), absent, false},
        {"unknown marker", dictOf("a", "\x70"), absent, false},
        {"bad simple marker", dictOf("a", "\x05"), absent, false},
        {"bad integer size", dictOf("a", "\x15" + std::string(32, '\0')), absent, false},
        {"bad date marker", dictOf("a", "\x32" + std::string(8, '\0')), absent, false},
        {"integer key", bplist({container(0xD, {1, 2}, 1), "\x10\x05", ascii("v")}), absent, false},
        {"nested non-string key",
         bplist({container(0xD, {1, 2}, 1), ascii("a"), container(0xD, {3, 1}, 1), "\x10\x05"}),
         absent, false},
        {"array root", bplist({container(0xA, {1}, 1), ascii("x")}), absent, false},
        {"wrong version", [] {
             auto d = dictOf("a", ascii("x"));
             // The header is "bplist00", and byte 6 is the first digit of its version, so the
             // document now claims to be version 10.
             d[6] = std::byte{'1'};
             return d;
         }(),
         absent, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto d = decodePlist(c.data);
        // Compares success with what the row expects, so both a wrong refusal and a wrong
        // acceptance fail. The error is read only when there is one.
        ASSERT_EQ(bool(d), c.ok) << (d ? "" : d.error().message());
        if (d) {
            EXPECT_EQ(d->form, PlistForm::Binary);
            EXPECT_EQ(member(*d, "a"), c.a);
        }
    }
}

TEST(PlistBinaryTest, TrailerIsChecked)
{
    // Three objects, numbered 0 to 2. The rows below depend on that number: 3 is the first invalid
    // top object, and a count of 4 is one more than the table has entries for.
    const std::vector<std::string> objects = {container(0xD, {1, 2}, 1), ascii("a"), ascii("b")};
    struct Case {
        const char* what;
        test::BplistTrailer trailer;
    };
    // Each row sets a single field of the trailer by name and leaves the others at their defaults,
    // so a refusal can be put down to that field.
    const Case bad[] = {
        {"offset size 0", {.offsetSize = 0}},
        {"offset size 9", {.offsetSize = 9}},
        {"ref size 0", {.refSize = 0}},
        {"no objects", {.numObjects = 0}},
        {"top object past the count", {.top = 3}},
        {"count larger than the table", {.numObjects = 4}},
        {"huge count", {.numObjects = int64_t(1) << 62}},
        {"table inside the header", {.tableOffset = 4}},
        {"table past the end", {.tableOffset = 1 << 20}},
    };
    // The same objects with the default trailer must decode; otherwise every refusal below could
    // have another cause.
    ASSERT_TRUE(decodePlist(bplist(objects)));
    for (const Case& c : bad) {
        EXPECT_FALSE(decodePlist(bplist(objects, c.trailer))) << c.what;
    }
    // An offset that points outside the object area.
    auto data = bplist(objects);
    // The last 32 bytes are the trailer, and the offset table ends just before it. Going back four
    // more bytes reaches the start of the last offset because offsets are four bytes wide by
    // default here. They are big-endian, so 7F in the first byte puts object 2 about two billion
    // bytes into a tiny document.
    data[data.size() - 32 - 4] = std::byte{0x7F};  // first byte of object 2's offset
    EXPECT_FALSE(decodePlist(data));
    // The header alone, with no room for a trailer. The length 8 leaves out the literal's
    // terminating zero.
    EXPECT_FALSE(decodePlist(std::as_bytes(std::span("bplist00", 8))));
}

// Objects referenced from many places are checked once, so sharing costs nothing and a
// cycle is caught rather than followed.
TEST(PlistBinaryTest, SharedReferencesAndCycles)
{
    // 200 levels, each an array referring twice to the next: 2^200 paths, 201 objects.
    std::vector<std::string> objects = {container(0xD, {1, 2}, 1), ascii("k")};
    constexpr int levels = 200;
    // Numbered so that each array points at the one added after it, and the last at the leaf,
    // object 202.
    for (int i = 0; i < levels; ++i) {
        const uint64_t next = 3 + uint64_t(i);
        objects.push_back(container(0xA, {next, next}, 1));
    }
    objects.push_back(ascii("leaf"));
    // Checking every path separately would never finish, so the test ending at all is part of what
    // it shows.
    EXPECT_TRUE(decodePlist(bplist(objects)));

    // Root {k: [root]} and a two-object cycle below the root.
    EXPECT_FALSE(
        decodePlist(bplist({container(0xD, {1, 2}, 1), ascii("k"), container(0xA, {0}, 1)})));
    // Objects 2 and 3 refer to each other and neither to the root, so looking only for a way back
    // to the root wouldn't find this cycle.
    EXPECT_FALSE(decodePlist(bplist(
        {container(0xD, {1, 2}, 1), ascii("k"), container(0xA, {3}, 1), container(0xA, {2}, 1)})));
    // A dictionary whose key is itself.
    EXPECT_FALSE(
        decodePlist(bplist({container(0xD, {1, 2}, 1), ascii("k"), container(0xD, {2, 1}, 1)})));
}

// Nesting up to kMaxPlistDepth (the root counts) is read in every form; one more is refused.
TEST(PlistDepthTest, LimitIsTheSameInEveryForm)
{
    // Writes the root dictionary and depth - 1 arrays within it, so that depth counts the root.
    // The depth must be at least 2 in all three builders: with 1, the key k would be left without
    // a value.
    auto xml = [](int depth) {
        std::string s = "<plist><dict><key>k</key>";
        for (int i = 1; i < depth; ++i)
            s += "<array>";
        for (int i = 1; i < depth; ++i)
            s += "</array>";
        return s + "<key>s</key><string>v</string></dict></plist>";
    };
    auto openStep = [](int depth) {
        return "{ k = " + std::string(depth - 1, '(') + std::string(depth - 1, ')') + "; s = v; }";
    };
    // Binary: the root, then depth - 1 arrays, each referring to the next, the last empty.
    auto binary = [](int depth) {
        // References are two bytes wide, so object numbers may exceed 255.
        std::vector<std::string> o = {container(0xD, {1, 2}, 2), ascii("k")};
        for (int i = 1; i < depth; ++i) {
            // The array being added gets the number o.size(), so the next one will be o.size() +
            // 1. The last has no next and is written as A0, an array of no items.
            o.push_back(i + 1 < depth ? container(0xA, {uint64_t(o.size()) + 1}, 2) : "\xA0");
        }
        // The width stated in the trailer has to match the one given to container above, or the
        // references would be read at the wrong places.
        return bplist(o, {.refSize = 2});
    };
    auto text = [](const std::string& s) {
        const auto* p = reinterpret_cast<const std::byte*>(s.data());
        return std::vector<std::byte>(p, p + s.size());
    };
    // The deepest nesting allowed and one level more, so a limit that is off by one in any form
    // fails on one side or the other.
    for (const int depth : {kMaxPlistDepth, kMaxPlistDepth + 1}) {
        SCOPED_TRACE(depth);
        const bool ok = depth <= kMaxPlistDepth;
        EXPECT_EQ(bool(decodePlist(text(xml(depth)))), ok);
        EXPECT_EQ(bool(decodePlist(text(openStep(depth)))), ok);
        EXPECT_EQ(bool(decodePlist(binary(depth))), ok);
    }
    // The root's string members are read whatever sits beside them.
    const auto d = decodePlist(text(xml(kMaxPlistDepth)));
    ASSERT_TRUE(d);
    EXPECT_EQ(member(*d, "s"), "v");
}

// A deep object already checked through a short path must still count its full depth when it is
// reached again through a long one.
TEST(PlistDepthTest, SharedObjectReachedDeepLater)
{
    // Root {a: X, b: chain}; X is a chain of 10 arrays; chain is 250 arrays ending in X.
    const uint64_t x = 3;
    // Objects 3 to 12 are X, so the chain starts at 13 and runs to 262, too high for one-byte
    // references.
    const uint64_t chain = x + 10;
    // Key "a" with X comes before key "b" with the chain, so in stored order X is first met at a
    // depth of only 2.
    std::vector<std::string> o = {container(0xD, {1, 2, x, chain}, 2), ascii("a"), ascii("b")};
    for (int i = 0; i < 10; ++i) {
        o.push_back(i < 9 ? container(0xA, {x + uint64_t(i) + 1}, 2) : "\xA0");
    }
    for (int i = 0; i < 250; ++i) {
        // The last array of the chain points back to X, object 3. Through the chain the depth is 1
        // + 250 + 10 = 261, against 11 by the short path. The test proves its point only with a
        // limit from 251 to 260: below that the chain is too deep by itself, and above it the
        // document is valid.
        o.push_back(container(0xA, {i < 249 ? chain + uint64_t(i) + 1 : x}, 2));
    }
    EXPECT_FALSE(decodePlist(bplist(o, {.refSize = 2})));
}

// Hostile sizes: clean errors without exhausting the stack, the time or the memory.
TEST(PlistDepthTest, HostileNestingIsRefused)
{
    // The elements are never closed, so this must fail in any case; what counts is that it fails
    // without using up the stack.
    std::string xml = "<plist>";
    for (int i = 0; i < 500'000; ++i)
        xml += "<array>";
    EXPECT_FALSE(decodeText(xml));
    // Now each array is closed and the document is well formed, which leaves the nesting itself as
    // the reason to refuse it.
    xml = "<plist><dict><key>k</key>";
    for (int i = 0; i < 500'000; ++i)
        xml += "<array>";
    for (int i = 0; i < 500'000; ++i)
        xml += "</array>";
    EXPECT_FALSE(decodeText(xml + "</dict></plist>"));

    // The same balanced nesting in the OpenStep form, with parentheses for arrays.
    EXPECT_FALSE(
        decodeText("{ k = " + std::string(500'000, '(') + std::string(500'000, ')') + "; }"));
    EXPECT_FALSE(decodeText(std::string(500'000, '{')));

    // References chained 100,000 deep; the last refers back to the first as well.
    std::vector<std::string> o = {container(0xD, {1, 2}, 3), ascii("k")};
    constexpr uint64_t depth = 100'000;
    for (uint64_t i = 0; i < depth; ++i) {
        // Array i is object 2 + i and points at 3 + i, except for the last, which points at object
        // 2 and closes a cycle. Numbers go up to 100,001, more than two bytes can hold, hence the
        // three-byte references.
        o.push_back(container(0xA, {i + 1 < depth ? 3 + i : 2}, 3));
    }
    EXPECT_FALSE(decodePlist(bplist(o, {.refSize = 3})));

    // Spaces alone would decode as an empty dictionary, so only the size limit can refuse this
    // text, which is a single byte over it.
    const std::string huge(kMaxPlistBytes + 1, ' ');
    EXPECT_FALSE(decodeText(huge));
}

}  // namespace
}  // namespace velkin
