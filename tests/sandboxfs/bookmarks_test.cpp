#include "sandboxfs/bookmarks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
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

// What the store keeps in its folder: the file and the lock that serialises saves.
const std::vector<std::string> kStoreFiles = {"bookmarks.json", "bookmarks.json.lock"};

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
    EXPECT_EQ(listDir(box.configDir() + "/sandboxfs"), kStoreFiles);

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
    EXPECT_EQ(lstatOf(box.bookmarkFile()).st_mode & 07777, 0600u) << "never looser than 0600";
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
        {"deep nesting, unclosed", std::string(3'000'000, '{')},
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
        EXPECT_EQ(listDir(dir), kStoreFiles);
        EXPECT_EQ(getBookmark("/new"), bytes("n"));
    }

    // For real: the name is taken by a folder that cannot be replaced.
    ASSERT_EQ(::unlink(box.bookmarkFile().c_str()), 0);
    makeDirs(box.bookmarkFile() + "/inside");
    Sandbox::restart();
    saveBookmark("/new", bytes("n"));
    EXPECT_EQ(listDir(dir), kStoreFiles);
    EXPECT_EQ(listDir(box.bookmarkFile()), std::vector<std::string>{"inside"});
    EXPECT_EQ(getBookmark("/new"), bytes("n"));
}

// Bytes that are not UTF-8 are written as U+FFFD, so a path saved in one run comes back in
// another form in the next; saved again, it must still be one member, or the file would name it
// twice and no later run could read any grant.
TEST_F(BookmarkStoreTest, PathsWrittenAlikeStayOneMember)
{
    saveBookmark("/bad\xff", bytes("1"));
    Sandbox::restart();
    saveBookmark("/bad\xff", bytes("2"));
    saveBookmark("/ok", bytes("ok"));
    EXPECT_EQ(readFile(box.bookmarkFile()),
              "{\n  \"/bad\\ufffd\": \"Mg==\",\n  \"/ok\": \"b2s=\"\n}");
    EXPECT_EQ(getBookmark("/bad\xff"), bytes("2"));

    Sandbox::restart();
    EXPECT_EQ(getBookmark("/bad\ufffd"), bytes("2"));
    EXPECT_EQ(getBookmark("/ok"), bytes("ok"));
}

// A file that is no regular file or is larger than the cap is not read at all (a link to
// /dev/zero once took the process down), loads as an empty store, and no save replaces it: it may
// hold grants this run cannot see. The grants of the run are kept in memory.
TEST_F(BookmarkStoreTest, FileRefusedForSizeOrTypeIsNeverReplaced)
{
    std::string atCap = R"({"/a": "YQ==", "/pad": ")";
    atCap += std::string(kBookmarkFileMaxBytes - atCap.size() - 2, 'A') + "\"}";
    ASSERT_EQ(atCap.size(), kBookmarkFileMaxBytes);
    {
        Sandbox fresh;
        makeDirs(fresh.configDir() + "/sandboxfs");
        writeFile(fresh.bookmarkFile(), atCap);
        EXPECT_EQ(getBookmark("/a"), bytes("a")) << "a file of exactly the cap is read";
    }

    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        {"link to /dev/zero",
         [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); }},
        {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"one byte over the cap", [&](const std::string& p) { writeFile(p, atCap + " ", 0600); }},
        {"10 MB",
         [](const std::string& p) {
             writeFile(p, "{\"/a\": \"YQ==\", \"/b\": \"" + std::string(10 << 20, 'A'), 0600);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox fresh;
        const std::string dir = fresh.configDir() + "/sandboxfs";
        makeDirs(dir);
        c.make(fresh.bookmarkFile());
        const struct stat before = lstatOf(fresh.bookmarkFile());
        const std::string content =
            S_ISREG(before.st_mode) ? readFile(fresh.bookmarkFile()) : std::string();

        EXPECT_TRUE(getBookmark("/a").empty());
        saveBookmark("/new", bytes("n"));
        EXPECT_EQ(getBookmark("/new"), bytes("n"));

        const struct stat after = lstatOf(fresh.bookmarkFile());
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (S_ISREG(after.st_mode)) {
            EXPECT_TRUE(readFile(fresh.bookmarkFile()) == content) << "the file was changed";
        }
        EXPECT_EQ(listDir(dir), kStoreFiles);
    }
}

// The file holds access grants: a save never leaves it open to others, whatever the file it
// replaces, or a link's target, allowed. A stricter mode is kept.
TEST_F(BookmarkStoreTest, FileIsNeverLooserThan0600)
{
    struct Case {
        const char* name;
        mode_t before;
        bool viaLink;
        mode_t after;
    };
    const Case cases[] = {
        {"0666 file", 0666, false, 0600},
        {"0640 file", 0640, false, 0600},
        {"0400 file", 0400, false, 0400},
        {"link to a 0666 file", 0666, true, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox fresh;
        makeDirs(fresh.configDir() + "/sandboxfs");
        const std::string target = c.viaLink ? fresh.root / "elsewhere.json" : fresh.bookmarkFile();
        writeFile(target, R"({"/old": "b2xk"})", c.before);
        if (c.viaLink) {
            ASSERT_EQ(::symlink(target.c_str(), fresh.bookmarkFile().c_str()), 0);
        }

        saveBookmark("/a", bytes("a"));
        const struct stat st = lstatOf(fresh.bookmarkFile());
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, c.after);
        EXPECT_EQ(readFile(fresh.bookmarkFile()),
                  "{\n  \"/a\": \"YQ==\",\n  \"/old\": \"b2xk\"\n}");
        if (c.viaLink) {
            EXPECT_EQ(lstatOf(target).st_mode & 07777, c.before) << "the target is not touched";
        }
    }
}

// Another process may have saved since this run loaded the file: a save reads it again and keeps
// what it finds, and a grant saved in this run wins for its folder.
TEST_F(BookmarkStoreTest, SaveMergesTheFileAsItIsNow)
{
    makeDirs(box.configDir() + "/sandboxfs");
    writeFile(box.bookmarkFile(), R"({"/a": "YTA=", "/b": "YjA="})");
    saveBookmark("/a", bytes("a1"));

    writeFile(box.bookmarkFile(), R"({"/a": "YTI=", "/b": "YjI=", "/c": "YzI="})");
    saveBookmark("/d", bytes("d1"));
    EXPECT_EQ(readFile(box.bookmarkFile()),
              "{\n  \"/a\": \"YTE=\",\n  \"/b\": \"YjI=\",\n  \"/c\": \"YzI=\",\n"
              "  \"/d\": \"ZDE=\"\n}");
    EXPECT_EQ(getBookmark("/a"), bytes("a1"));
    EXPECT_EQ(getBookmark("/b"), bytes("b2"));
    EXPECT_EQ(getBookmark("/c"), bytes("c2"));
}

// Separate processes saving at the same time each keep every grant the others saved.
TEST_F(BookmarkStoreTest, ConcurrentSavesOfSeparateProcessesLoseNothing)
{
    constexpr int kProcesses = 4;
    constexpr int kGrants = 40;
    const auto key = [](int p, int i) {
        return "/p" + std::to_string(p) + "/" + std::to_string(i);
    };
    makeDirs(box.configDir() + "/sandboxfs");
    writeFile(box.bookmarkFile(), R"({"/seed": "cw=="})");

    // Every child waits at the gate until the parent closes it, so that all start at once.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(gate[1]);
            char c;
            while (::read(gate[0], &c, 1) < 0 && errno == EINTR) {
            }
            Sandbox::restart();
            for (int i = 0; i < kGrants; ++i) {
                saveBookmark(key(p, i), bytes(key(p, i)));
            }
            ::_exit(0);
        }
        EXPECT_GT(pid, 0) << "fork failed";
        if (pid > 0) {
            children.push_back(pid);
        }
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    Sandbox::restart();
    int missing = 0;
    for (int p = 0; p < kProcesses; ++p) {
        for (int i = 0; i < kGrants; ++i) {
            missing += getBookmark(key(p, i)) != bytes(key(p, i));
        }
    }
    EXPECT_EQ(missing, 0) << "of " << kProcesses * kGrants;
    EXPECT_EQ(getBookmark("/seed"), bytes("s"));
    EXPECT_EQ(listDir(box.configDir() + "/sandboxfs"), kStoreFiles);
}

// A save killed before its rename leaves its temporary file behind. The next save removes such
// files, and nothing else; without the lock another save may be writing one, so they stay.
TEST_F(BookmarkStoreTest, NextSaveRemovesTempFilesOfKilledSaves)
{
    const std::string dir = box.configDir() + "/sandboxfs";
    makeDirs(dir);
    const std::vector<std::string> stale = {".bookmarks.json.Ab3dE9", ".bookmarks.json.000000"};
    for (const std::string& name : stale) {
        writeFile(dir + "/" + name, std::string(1 << 20, '{'), 0600);
    }
    std::vector<std::string> kept = {".bookmarks.json.Ab3dE", ".bookmarks.json.Ab3dE9x",
                                     ".bookmarks.json.Ab-dE9", ".other.json.Ab3dE9", "notes"};
    for (const std::string& name : kept) {
        writeFile(dir + "/" + name, "the user's");
    }
    makeDirs(dir + "/.bookmarks.json.Folder");
    writeFile(box.root / "target", "the user's");
    ASSERT_EQ(::symlink((box.root / "target").c_str(), (dir + "/.bookmarks.json.Link00").c_str()),
              0);
    kept.insert(kept.end(), {".bookmarks.json.Folder", ".bookmarks.json.Link00"});
    kept.insert(kept.end(), kStoreFiles.begin(), kStoreFiles.end());
    std::sort(kept.begin(), kept.end());

    sysfs::testing::injectFault(sysfs::testing::Call::Open, ENOLCK, 1,
                                dir + "/bookmarks.json.lock");
    saveBookmark("/a", bytes("a"));
    EXPECT_EQ(readFile(box.bookmarkFile()), "{\n  \"/a\": \"YQ==\"\n}") << "saved without the lock";
    for (const std::string& name : stale) {
        EXPECT_TRUE(exists(dir + "/" + name)) << name;
    }

    saveBookmark("/b", bytes("b"));
    std::vector<std::string> left = listDir(dir);
    EXPECT_EQ(left, kept);
    EXPECT_EQ(readFile(dir + "/notes"), "the user's");
    EXPECT_EQ(readFile(box.root / "target"), "the user's");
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
    EXPECT_EQ(listDir(box.configDir() + "/sandboxfs"), kStoreFiles);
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
