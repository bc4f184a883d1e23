// Folders that ignore case for real: ext4 with casefold on a loop file, `chattr +F` on an
// empty folder, as Linux offers what a Mac's volume does by default.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/fs/fsutil.h"
#include "core/library/layout.h"
#include "scan_test_util.h"

namespace velkin::testing {
namespace {

int run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// What is not a case-folding folder says so without blocking: a plain folder, a FIFO, a file,
// a path that is not there.
TEST(CaseFoldingTest, OnlyAFolderWithTheAttributeFoldsCase)
{
    TempDir t;
    makeDirs(t / "plain");
    ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);
    writeFile(t / "file", "x");
    for (const char* name : {"plain", "fifo", "file", "missing"}) {
        EXPECT_FALSE(folderFoldsCase(t / name)) << name;
        EXPECT_FALSE(volumeIgnoresCase(t / name)) << name;
    }
}

class CaseFoldingVolumeTest : public ::testing::Test {
protected:
    TempDir t;
    std::string mnt = t / "mnt";
    bool mounted = false;

    void SetUp() override
    {
        const std::string image = t / "casefold.img";
        makeDirs(mnt);
        if (run("truncate -s 32M '" + image + "'") != 0 ||
            run("mkfs.ext4 -q -F -O casefold '" + image + "'") != 0) {
            GTEST_SKIP() << "mkfs.ext4 cannot make a file system with casefold here";
        }
        if (run("mount -o loop '" + image + "' '" + mnt + "'") != 0) {
            GTEST_SKIP() << "this kernel cannot mount ext4 with casefold (it lacks "
                            "CONFIG_UNICODE): case-insensitive folders are checked through the "
                            "volume flags alone (LibraryLayoutTest)";
        }
        mounted = true;
    }

    void TearDown() override
    {
        if (mounted) {
            // Lazily, so that a descriptor a failed test left open cannot keep it mounted.
            run("umount -l '" + mnt + "'");
        }
    }
};

// A home in a case-folding folder: `~/library` is `~/Library` there, and the protected list
// says so, as it does on a Mac's volume.
TEST_F(CaseFoldingVolumeTest, AHomeInACaseFoldingFolderKeepsItsFoldersInAnyCase)
{
    const std::string users = mnt + "/Users";
    makeDirs(users);
    ASSERT_EQ(run("chattr +F '" + users + "'"), 0);
    const std::string home = users + "/kim";
    makeDirs(home + "/Library/Preferences");
    makeDirs(home + "/Documents");
    ASSERT_TRUE(folderFoldsCase(home)) << "a folder made in one inherits the attribute";
    EXPECT_FALSE(folderFoldsCase(mnt));
    EXPECT_TRUE(volumeIgnoresCase(home));

    struct stat st {};
    ASSERT_EQ(::stat((home + "/library/PREFERENCES").c_str(), &st), 0);
    const ProtectedRoots roots{mnt, home, volumeIgnoresCase(mnt), volumeIgnoresCase(home)};
    for (const char* rel : {"library", "LIBRARY/preferences", "documents", "Library/caches"}) {
        EXPECT_TRUE(isProtectedPath(roots, home + "/" + rel)) << rel;
    }
    EXPECT_FALSE(isProtectedPath(roots, home + "/library/Preferences/com.example.plist"));
}

}  // namespace
}  // namespace velkin::testing
