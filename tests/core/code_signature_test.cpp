#include "core/scan/code_signature.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/fs/sysfs.h"
#include "macho_writer.h"
#include "scan_test_util.h"

namespace velkin {
namespace {

using test::asBytes;
using test::MachO;
using test::poke32;
using test::poke64;
using test::SignatureSpec;
using test::thinMachO;
using test::ThinSpec;
using test::universal;
using testing::TempDir;
using testing::writeFile;

std::expected<CodeSignature, Error> parse(const std::string& bytes)
{
    return parseCodeSignature(asBytes(bytes));
}

std::string thin(SignatureSpec sig, bool is64 = true, bool bigEndian = false)
{
    return thinMachO(ThinSpec{.is64 = is64, .bigEndian = bigEndian, .signature = sig}).bytes();
}

std::string unsignedThin()
{
    return thinMachO(ThinSpec{.signature = std::nullopt}).bytes();
}

const SignatureSpec kFoo{};
const CodeSignature kFooRead{"com.example.Foo", "ABCDE12345",
                             test::entitlementsXml({"ABCDE12345.com.example.shared"})};

TEST(CodeSignatureTest, ReadsThinAndUniversalLayouts)
{
    const SignatureSpec bar{.identifier = "com.example.Bar", .team = "ZYXWV98765"};
    // The first slice that carries a signature speaks for the file.
    const std::vector<std::string> slices = {unsignedThin(), thin(kFoo, false, true),
                                             thin(bar, true, false)};
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"thin 64 little-endian", thin(kFoo, true, false)},
        {"thin 64 big-endian", thin(kFoo, true, true)},
        {"thin 32 little-endian", thin(kFoo, false, false)},
        {"thin 32 big-endian", thin(kFoo, false, true)},
        {"fat", universal(slices).bytes},
        {"fat written little-endian", universal(slices, {.littleEndian = true}).bytes},
        {"fat64", universal(slices, {.wide = true}).bytes},
        {"fat64 written little-endian",
         universal(slices, {.wide = true, .littleEndian = true}).bytes},
    };
    for (const Case& c : cases) {
        const auto got = parse(c.bytes);
        ASSERT_TRUE(got) << c.name << ": " << got.error().message();
        EXPECT_EQ(*got, kFooRead) << c.name;
    }
}

TEST(CodeSignatureTest, ReadsWhatTheSignatureHolds)
{
    const std::string xml = test::entitlementsXml({"group.com.example"});
    struct Case {
        const char* name;
        std::string bytes;
        CodeSignature want;
    };
    auto noIdentifier = thinMachO();
    std::string noIdentifierBytes = noIdentifier.bytes();
    poke32(noIdentifierBytes,
           noIdentifier.signatureOffset + noIdentifier.signature.codeDirectory + 20, 0);
    const Case cases[] = {
        {"ad-hoc, no entitlements",
         thin({.team = "", .entitlements = std::nullopt}),
         {"com.example.Foo", "", ""}},
        {"no team field before 0x20200",
         thin({.version = 0x20100}),
         {"com.example.Foo", "", kFooRead.entitlements}},
        {"earliest version",
         thin({.entitlements = std::nullopt, .version = 0x20001}),
         {"com.example.Foo", "", ""}},
        {"first version with team", thin({.version = 0x20200}), kFooRead},
        {"a later minor version", thin({.version = 0x20600}), kFooRead},
        {"identifier offset 0 means none",
         noIdentifierBytes,
         {"", "ABCDE12345", kFooRead.entitlements}},
        {"empty entitlements", thin({.entitlements = ""}), {"com.example.Foo", "ABCDE12345", ""}},
        {"NUL counted into the entitlements",
         thin({.entitlements = xml + '\0'}),
         {"com.example.Foo", "ABCDE12345", xml}},
        {"byte-order mark and blank lines before the XML",
         thin({.entitlements = "\xEF\xBB\xBF\n\n" + xml}),
         {"com.example.Foo", "ABCDE12345", "\xEF\xBB\xBF\n\n" + xml}},
        {"Unicode identifier",
         thin({.identifier = "com.exämple.日本"}),
         {"com.exämple.日本", "ABCDE12345", kFooRead.entitlements}},
    };
    for (const Case& c : cases) {
        const auto got = parse(c.bytes);
        ASSERT_TRUE(got) << c.name << ": " << got.error().message();
        EXPECT_EQ(got->identifier, c.want.identifier) << c.name;
        EXPECT_EQ(got->teamIdentifier, c.want.teamIdentifier) << c.name;
        EXPECT_EQ(got->entitlements, c.want.entitlements) << c.name;
    }
}

// Every number in the file is hostile. Each case breaks one and must be refused for that very
// reason (the message says which check caught it), never read past its container or loop.
TEST(CodeSignatureTest, RefusesHostileInput)
{
    const MachO m = thinMachO();
    const std::string good = m.bytes();
    const size_t sig = m.signatureOffset;
    const size_t cd = sig + m.signature.codeDirectory;
    const size_t ents = sig + m.signature.entitlements;
    const size_t cmd = m.signatureCommand;
    const size_t index0 = sig + test::SignatureBlob::indexEntry(0);
    const size_t index1 = sig + test::SignatureBlob::indexEntry(1);
    const uint32_t superLength = static_cast<uint32_t>(m.signature.bytes.size());
    const auto edit = [&](std::function<void(std::string&)> change, const std::string& from = {}) {
        std::string bytes = from.empty() ? good : from;
        change(bytes);
        return bytes;
    };
    const auto le = [&](size_t at, uint32_t v) {
        return edit([=](std::string& b) { poke32(b, at, v, false); });
    };
    const auto be = [&](size_t at, uint32_t v) {
        return edit([=](std::string& b) { poke32(b, at, v, true); });
    };
    const std::string fatOne = universal({good}).bytes;
    const auto fat64One = universal({good}, {.wide = true});

    enum Want { NotMachO, NoSignature, Malformed };
    struct Case {
        const char* name;
        std::string bytes;
        Want want;
        const char* says = "";
    };
    const Case cases[] = {
        // Not a Mach-O at all.
        {"empty file", "", NotMachO},
        {"shorter than a magic", "\xCF\xFA\xED", NotMachO},
        {"shell script", "#!/bin/sh\nexec true\n", NotMachO},
        {"Java class file", std::string("\xCA\xFE\xBA\xBE\x00\x00\x00\x41", 8) + "rest", NotMachO},
        {"universal with no slices", std::string("\xCA\xFE\xBA\xBE\0\0\0\0", 8), NotMachO},
        {"huge slice count", edit([](std::string& b) { poke32(b, 4, 0xFFFFFFFF); }, fatOne),
         NotMachO},
        {"huge slice count, written little-endian",
         std::string("\xBE\xBA\xFE\xCA\xFF\xFF\xFF\x7F", 8) + std::string(64, '\0'), NotMachO},
        {"unsigned", unsignedThin(), NoSignature},
        {"no slice signed", universal({unsignedThin(), unsignedThin()}).bytes, NoSignature},

        // The universal header.
        {"architecture table past the end", std::string("\xCA\xFE\xBA\xBE\0\0\0\x03", 8) + "x",
         Malformed, "architecture table"},
        {"slice past the end", edit([](std::string& b) { poke32(b, 8 + 8, 0xFFFFFF00); }, fatOne),
         Malformed, "slice past the end"},
        {"slice size past the end",
         edit([](std::string& b) { poke32(b, 8 + 12, 0xFFFFFFFF); }, fatOne), Malformed,
         "slice past the end"},
        {"fat64 offset plus size wraps around",
         edit(
             [&](std::string& b) {
                 poke64(b, fat64One.arch(0) + 8, 0xFFFFFFFFFFFFFFF0);
                 poke64(b, fat64One.arch(0) + 16, 0x20);
             },
             fat64One.bytes),
         Malformed, "slice past the end"},
        {"slice is no Mach-O", edit([](std::string& b) { b[4096] = 'X'; }, fatOne), Malformed,
         "a slice is no Mach-O"},
        {"universal inside a universal", universal({fatOne}).bytes, Malformed,
         "a slice is no Mach-O"},

        // Header and load commands.
        {"header cut short", good.substr(0, 20), Malformed, "header past the end"},
        {"huge ncmds", le(m.ncmdsField, 0xFFFFFFFF), Malformed, "more load commands than fit"},
        {"huge sizeofcmds", le(m.ncmdsField + 4, 0xFFFFFFF0), Malformed, "load commands too large"},
        {"sizeofcmds past the end", le(m.ncmdsField + 4, 0x10000), Malformed,
         "load commands past the end"},
        {"command size 0", le(32 + 4, 0), Malformed, "load command size"},
        {"command size past the area", le(32 + 4, 0x1000), Malformed, "load command size"},
        {"commands run out before ncmds", le(m.ncmdsField, 3), Malformed,
         "load command past the end"},
        {"two code signature commands", le(32, 0x1D), Malformed, "two code signature commands"},
        {"code signature command too short", le(cmd + 4, 8), Malformed, "command too short"},
        {"dataoff past the end", le(cmd + 8, 0xFFFFFFF0), Malformed, "signature past the end"},
        {"dataoff plus datasize past the end", le(cmd + 12, 0xFFFFFFFF), Malformed,
         "signature past the end"},

        // The super blob.
        {"datasize below a super blob header", le(cmd + 12, 8), Malformed, "too short"},
        {"detached signature magic", be(sig, 0xFADE0CC1), Malformed, "no embedded signature"},
        {"length past datasize", be(sig + 4, 0x10000), Malformed, "length out of range"},
        {"length below its header", be(sig + 4, 4), Malformed, "length out of range"},
        {"length past the cap", edit([&](std::string& b) {
             const uint32_t huge = kMaxSuperBlobBytes + 16;
             b.resize(sig + huge, '\0');
             poke32(b, cmd + 12, huge, false);
             poke32(b, sig + 4, huge);
         }),
         Malformed, "too large"},
        {"huge blob count", be(sig + 8, 0xFFFFFFFF), Malformed, "too many blobs"},
        {"blob index past the length", be(sig + 8, 200), Malformed, "blob index past"},
        {"blob at the super blob header", be(index0 + 4, 0), Malformed, "blob offset"},
        {"blob inside the index", be(index0 + 4, 16), Malformed, "blob offset"},
        {"blob header past the length", be(index0 + 4, superLength - 4), Malformed, "blob offset"},
        {"blob offset huge", be(index0 + 4, 0xFFFFFFF8), Malformed, "blob offset"},
        {"no code directory", be(index0, 7), Malformed, "no code directory"},
        {"two code directories", be(index1, 0), Malformed, "listed twice"},
        {"two entitlements", edit([&](std::string& b) {
             poke32(b, index1, 5);
             poke32(b, index1 + 4, static_cast<uint32_t>(m.signature.entitlements));
         }),
         Malformed, "listed twice"},

        // The code directory.
        {"code directory magic", be(cd, 0xFADE0C01), Malformed, "code directory has the wrong"},
        {"code directory length past the super blob", be(cd + 4, 0xFFFFFFF0), Malformed,
         "code directory length"},
        {"code directory length below its header", be(cd + 4, 4), Malformed,
         "code directory length"},
        {"code directory shorter than its fields", be(cd + 4, 40), Malformed,
         "code directory too short"},
        {"code directory without room for the team field", be(cd + 4, 48), Malformed,
         "code directory too short"},
        {"version 1", be(cd + 8, 0x10000), Malformed, "unsupported code directory version"},
        {"version 3", be(cd + 8, 0x30000), Malformed, "unsupported code directory version"},
        {"identifier offset past the directory", be(cd + 20, 0xFFFFFFFF), Malformed,
         "identifier out of range"},
        {"identifier runs to the end of the directory", be(cd + 4, 88 + 4), Malformed,
         "identifier is not terminated"},
        {"identifier too long", thin({.identifier = std::string(5000, 'a')}), Malformed,
         "identifier is too long"},
        {"identifier not UTF-8", thin({.identifier = "com.\xFF\xFE"}), Malformed,
         "identifier is not UTF-8"},
        {"team offset past the directory", be(cd + 48, 0x7FFFFFFF), Malformed,
         "team identifier out of range"},

        // The entitlements.
        {"entitlements magic", be(ents, 0xFADE7172), Malformed, "entitlements has the wrong"},
        {"entitlements length past the super blob", be(ents + 4, 0xFFFFFFF0), Malformed,
         "entitlements length"},
        {"entitlements length below its header", be(ents + 4, 7), Malformed, "entitlements length"},
        {"entitlements no XML", thin({.entitlements = "com.apple.security.app-sandbox"}), Malformed,
         "no XML"},
        {"entitlements too large", thin({.entitlements = "<" + std::string(1 << 20, ' ')}),
         Malformed, "entitlements too large"},
    };
    for (const Case& c : cases) {
        const auto got = parse(c.bytes);
        ASSERT_FALSE(got) << c.name;
        const Error& err = got.error();
        switch (c.want) {
            case NotMachO:
                EXPECT_TRUE(err.is(errNotMachO)) << c.name << ": " << err.message();
                break;
            case NoSignature:
                EXPECT_TRUE(err.is(errNoCodeSignature)) << c.name << ": " << err.message();
                break;
            case Malformed:
                EXPECT_TRUE(err.message().starts_with("malformed "))
                    << c.name << ": " << err.message();
                EXPECT_NE(err.message().find(c.says), std::string::npos)
                    << c.name << ": " << err.message();
                break;
        }
    }
}

// A file cut anywhere is refused: every part that matters lies inside what the headers
// declare, and the signature ends the file.
TEST(CodeSignatureTest, RefusesEveryTruncation)
{
    const std::string files[] = {thin(kFoo), universal({thin(kFoo, false), thin(kFoo)}).bytes};
    for (const std::string& file : files) {
        ASSERT_TRUE(parse(file));
        for (size_t n = 0; n < file.size(); ++n) {
            const auto got = parse(file.substr(0, n));
            ASSERT_FALSE(got) << "cut at " << n;
            EXPECT_FALSE(got.error().message().empty());
        }
    }
}

// What a real linker writes: ld64.lld signs every executable it links (ad hoc, identifier =
// file name), and llvm-lipo joins them. The build makes these when the tools are present.
TEST(CodeSignatureTest, ReadsRealLinkerOutput)
{
    const std::string dir = VELKIN_REAL_MACHO_DIR;
    if (dir.empty()) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") {
            FAIL() << "ld64.lld, llvm-lipo or clang is missing: run scripts/deps.sh";
        }
        GTEST_SKIP() << "ld64.lld, llvm-lipo or clang is missing: real Mach-O files not checked";
    }
    for (const char* name : {"hello-arm64", "hello-x86_64"}) {
        const auto got = readCodeSignature(dir + "/" + name);
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(*got, (CodeSignature{name, "", ""}));
    }
    // lipo puts x86_64 first, which is then the first signed slice.
    const auto fat = readCodeSignature(dir + "/hello-universal");
    ASSERT_TRUE(fat) << fat.error().message();
    EXPECT_EQ(*fat, (CodeSignature{"hello-x86_64", "", ""}));

    const auto object = readCodeSignature(dir + "/hello-arm64.o");
    ASSERT_FALSE(object);
    EXPECT_TRUE(object.error().is(errNoCodeSignature)) << object.error().message();
}

TEST(CodeSignatureFileTest, ReadsOnlyRegularFiles)
{
    TempDir t;
    writeFile(t / "Foo", thin(kFoo));
    writeFile(t / "script", "#!/bin/sh\n");
    ASSERT_EQ(::symlink("Foo", (t / "link").c_str()), 0);
    ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("/dev/zero", (t / "zero").c_str()), 0);

    EXPECT_EQ(readCodeSignature(t / "Foo").value_or(CodeSignature{}), kFooRead);
    EXPECT_EQ(readCodeSignature(t / "link").value_or(CodeSignature{}), kFooRead);

    const auto script = readCodeSignature(t / "script");
    ASSERT_FALSE(script);
    EXPECT_TRUE(script.error().is(errNotMachO));
    EXPECT_EQ(script.error().message(), t / "script" + ": not a Mach-O executable");

    struct Case {
        std::string path;
        const char* message;
        int code;
    };
    const Case cases[] = {
        {t / "fifo", ": not a regular file", EINVAL},  // would block without O_NONBLOCK
        {t / "zero", ": not a regular file", EINVAL},  // would never end
        {t.path(), ": not a regular file", EINVAL},
        {t / "missing", ": no such file or directory", ENOENT},
    };
    for (const Case& c : cases) {
        const auto got = readCodeSignature(c.path);
        ASSERT_FALSE(got) << c.path;
        EXPECT_TRUE(got.error().message().ends_with(c.message)) << got.error().message();
        EXPECT_EQ(got.error().code(), c.code) << c.path;
    }
}

// A 1 GiB executable with its signature at the end, laid out sparsely: the reader takes a few
// small pieces where the headers point, never the file.
TEST(CodeSignatureFileTest, ReadsAFewPiecesOfAHugeFile)
{
    TempDir t;
    const std::string path = t / "Huge";
    const MachO m = thinMachO(ThinSpec{.codeBytes = uint64_t(1) << 30});
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string& sig = m.signature.bytes;
        ASSERT_EQ(::pwrite(fd, m.head.data(), m.head.size(), 0), ssize_t(m.head.size()));
        ASSERT_EQ(::pwrite(fd, sig.data(), sig.size(), off_t(m.signatureOffset)),
                  ssize_t(sig.size()));
        ASSERT_EQ(::ftruncate(fd, off_t(m.size)), 0);
        ::close(fd);
    }
    sysfs::testing::reset();
    const auto got = readCodeSignature(path);
    const int pieces = sysfs::testing::callCount(sysfs::testing::Call::Pread, path);
    sysfs::testing::reset();
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, kFooRead);
    EXPECT_GT(pieces, 0);
    EXPECT_LE(pieces, 16);
}

TEST(CodeSignatureFileTest, ReportsReadErrors)
{
    TempDir t;
    writeFile(t / "Foo", thin(kFoo));
    sysfs::testing::reset();
    sysfs::testing::injectFault(sysfs::testing::Call::Pread, EIO, 1, t / "Foo");
    const auto got = readCodeSignature(t / "Foo");
    sysfs::testing::reset();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code(), EIO);
    EXPECT_EQ(got.error().message(), "read " + (t / "Foo") + ": " + errnoText(EIO));
}

}  // namespace
}  // namespace velkin
