#include "sandboxfs/bookmarks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "core/fs/sysfs.h"
#include "sandboxfs/base64.h"
#include "sandboxfs/registry.h"
#include "support.h"

namespace velkin::sandboxfs {
namespace {

using namespace testsupport;

std::vector<unsigned char> bytes(std::string_view s)
{
    return {s.begin(), s.end()};
}

TEST(Base64Test, StandardAlphabetWithPadding)
{
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xfe", "+//+"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(bytes(plain)), encoded);
        EXPECT_EQ(base64Decode(encoded), bytes(plain)) << encoded;
    }
    EXPECT_EQ(base64Decode("Zm9v\r\nYmFy\n"), bytes("foobar"));
    for (const char* bad : {"Zg", "Zg=", "Zm9", "Z===", "Zm9v!A==", "Zg==Zg==", "Zm-_", "=Zg="}) {
        EXPECT_FALSE(base64Decode(bad)) << bad;
    }
}

class BookmarkStoreTest : public ::testing::Test {
protected:
    Sandbox box;
};

TEST_F(BookmarkStoreTest, FirstLookupMakesTheFolderButNoFile)
{
    EXPECT_TRUE(getBookmark("/a").empty());
    const std::string dir = box.configDir() + "/sandboxfs";
    EXPECT_EQ(lstatOf(dir).st_mode & 07777, 0755u);
    EXPECT_TRUE(listDir(dir).empty());
}

TEST_F(BookmarkStoreTest, FileFormIsExact)
{
    saveBookmark("/b", bytes("second"));
    saveBookmark("/a<b>&c", bytes("first"));
    saveBookmark("/q\"uote\\back", bytes("q"));
    saveBookmark("/ctl\x01\t\n", bytes("c"));
    saveBookmark("/sep\u2028\u2029", bytes("s"));
    saveBookmark("/bad\xff", bytes("x"));
    saveBookmark("/b", bytes("replaced"));
    saveBookmark("/\u00e9t\u00e9", bytes("\xff"));

    EXPECT_EQ(readFile(box.bookmarkFile()),
              "{\n"
              "  \"/a\\u003cb\\u003e\\u0026c\": \"Zmlyc3Q=\",\n"
              "  \"/b\": \"cmVwbGFjZWQ=\",\n"
              "  \"/bad\\ufffd\": \"eA==\",\n"
              "  \"/ctl\\u0001\\t\\n\": \"Yw==\",\n"
              "  \"/q\\\"uote\\\\back\": \"cQ==\",\n"
              "  \"/sep\\u2028\\u2029\": \"cw==\",\n"
              "  \"/\u00e9t\u00e9\": \"/w==\"\n"
              "}");
    EXPECT_EQ(lstatOf(box.bookmarkFile()).st_mode & 07777, 0600u);
    EXPECT_EQ(listDir(box.configDir() + "/sandboxfs"), std::vector<std::string>{"bookmarks.json"});

    // A later run reads back what it wrote.
    Sandbox::restart();
    EXPECT_EQ(getBookmark("/b"), bytes("replaced"));
    EXPECT_EQ(getBookmark("/a<b>&c"), bytes("first"));
    EXPECT_EQ(getBookmark("/sep\u2028\u2029"), bytes("s"));
    EXPECT_EQ(getBookmark("/ctl\x01\t\n"), bytes("c"));
}

TEST_F(BookmarkStoreTest, KeysAreExactAndBadValuesStayUntouched)
{
    makeDirs(box.configDir() + "/sandboxfs");
    writeFile(box.bookmarkFile(), R"({"/ok": "b2s=", "/bad": "not base64!", "/empty": ""})", 0640);
    EXPECT_EQ(getBookmark("/ok"), bytes("ok"));
    EXPECT_TRUE(getBookmark("/ok/").empty());
    EXPECT_TRUE(getBookmark("/OK").empty());
    EXPECT_TRUE(getBookmark("/bad").empty());
    EXPECT_TRUE(getBookmark("/empty").empty());

    saveBookmark("/new", bytes("n"));
    EXPECT_EQ(readFile(box.bookmarkFile()),
              "{\n  \"/bad\": \"not base64!\",\n  \"/empty\": \"\",\n  \"/new\": \"bg==\",\n"
              "  \"/ok\": \"b2s=\"\n}");
    EXPECT_EQ(lstatOf(box.bookmarkFile()).st_mode & 07777, 0640u)
        << "an existing file keeps its mode";
}

// Whatever the file holds, a bad one gives an empty store, stays as it is until the next save,
// and that save keeps only this run's grants.
TEST_F(BookmarkStoreTest, DamagedOrHostileFileLoadsEmpty)
{
    const std::string good = R"({"/a": "YQ=="})";
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"truncated", R"({"/a": "YQ==", "/b": "Yg)"},
        {"not JSON", "bookmarks"},
        {"empty", ""},
        {"text after the object", good + " {}"},
        {"invalid UTF-8", "{\"/a\": \"YQ==\", \"/\xc3\x28\": \"Yg==\"}"},
        {"number value", R"({"/a": "YQ==", "/b": 1})"},
        {"null value", R"({"/a": "YQ==", "/b": null})"},
        {"nested value", R"({"/a": "YQ==", "/b": {"c": "d"}})"},
        {"array", R"(["/a", "YQ=="])"},
        {"string", R"("YQ==")"},
        {"duplicate names", R"({"/a": "YQ==", "/a": "Yg=="})"},
        {"deep nesting",
         "{\"/a\": " + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}"},
        {"deep nesting, unclosed", std::string(5'000'000, '{')},
        {"10 MB", "{\"/a\": \"YQ==\", \"/b\": \"" + std::string(10 << 20, 'A')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox fresh;
        makeDirs(fresh.configDir() + "/sandboxfs");
        writeFile(fresh.bookmarkFile(), c.text, 0644);

        EXPECT_TRUE(getBookmark("/a").empty());
        EXPECT_TRUE(readFile(fresh.bookmarkFile()) == c.text) << "the load changed the file";

        saveBookmark("/new", bytes("n"));
        EXPECT_EQ(readFile(fresh.bookmarkFile()), "{\n  \"/new\": \"bg==\"\n}");
    }

    // The literal null is an empty store too, and so is an empty object.
    for (const char* text : {"null", " null\n", "{}"}) {
        Sandbox fresh;
        makeDirs(fresh.configDir() + "/sandboxfs");
        writeFile(fresh.bookmarkFile(), text);
        EXPECT_TRUE(getBookmark("/a").empty());
        saveBookmark("/a", bytes("a"));
        EXPECT_EQ(getBookmark("/a"), bytes("a"));
    }
}

TEST_F(BookmarkStoreTest, WithoutConfigFolderTheStoreLivesInMemory)
{
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    saveBookmark("/a", bytes("a"));
    EXPECT_EQ(getBookmark("/a"), bytes("a"));
    Sandbox::restart();
    EXPECT_TRUE(getBookmark("/a").empty());
}

// The file is replaced whole or not at all: a failure at any step leaves the old file and no
// temporary file behind, and the grant still serves this run.
TEST_F(BookmarkStoreTest, FailedSaveLeavesTheOldFile)
{
    using sysfs::testing::Call;
    const std::string dir = box.configDir() + "/sandboxfs";
    makeDirs(dir);
    const std::string old = "{\n  \"/old\": \"b2xk\"\n}";
    writeFile(box.bookmarkFile(), old, 0600);

    const std::pair<Call, int> faults[] = {
        {Call::Open, EMFILE}, {Call::Write, ENOSPC}, {Call::Fsync, EIO}, {Call::Rename, EXDEV}};
    for (const auto& [call, err] : faults) {
        Sandbox::restart();
        sysfs::testing::injectFault(call, err, 1, dir + "/.bookmarks.json.");
        saveBookmark("/new", bytes("n"));
        EXPECT_EQ(readFile(box.bookmarkFile()), old);
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"bookmarks.json"});
        EXPECT_EQ(getBookmark("/new"), bytes("n"));
    }

    // For real: the name is taken by a folder that cannot be replaced.
    ASSERT_EQ(::unlink(box.bookmarkFile().c_str()), 0);
    makeDirs(box.bookmarkFile() + "/inside");
    Sandbox::restart();
    saveBookmark("/new", bytes("n"));
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"bookmarks.json"});
    EXPECT_EQ(listDir(box.bookmarkFile()), std::vector<std::string>{"inside"});
    EXPECT_EQ(getBookmark("/new"), bytes("n"));
}

TEST_F(BookmarkStoreTest, ConcurrentUseLoadsOnceAndKeepsTheFileWhole)
{
    makeDirs(box.configDir() + "/sandboxfs");
    writeFile(box.bookmarkFile(), R"({"/seed": "cw=="})");
    std::atomic<int> missing{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                const std::string key = "/t" + std::to_string(t) + "/" + std::to_string(i);
                saveBookmark(key, bytes(key));
                if (getBookmark(key) != bytes(key) || getBookmark("/seed") != bytes("s")) {
                    ++missing;
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(missing, 0);
    // Overlapping saves may land in any order, but each leaves a whole file.
    Sandbox::restart();
    EXPECT_EQ(getBookmark("/seed"), bytes("s"));
    EXPECT_EQ(listDir(box.configDir() + "/sandboxfs"), std::vector<std::string>{"bookmarks.json"});
}

TEST(RegistryTest, StartsEmptyAndOnlyGrows)
{
    Sandbox box;
    EXPECT_FALSE(isAllowed("/a"));
    markAllowed("/a");
    markAllowed("/a");
    EXPECT_TRUE(isAllowed("/a"));
    EXPECT_FALSE(isAllowed("/a/"));
    EXPECT_FALSE(isAllowed("/A"));
}

}  // namespace
}  // namespace velkin::sandboxfs
