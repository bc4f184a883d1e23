#include "core/fs/privacy_access.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "core/fs/sysfs.h"
#include "core/scan/folder_listing.h"
#include "scan_test_util.h"

namespace velkin {
namespace {

namespace seam = sysfs::testing;

class PrivacyAccessTest : public ::testing::Test {
protected:
    void TearDown() override { seam::reset(); }
    testing::TempDir home_;
};

TEST_F(PrivacyAccessTest, TellsFullDiskAccessByTheTrashThenSafariAndSeesItGivenLater)
{
    const std::string trash = home_.path() + "/.Trash";
    const std::string safari = home_.path() + "/Library/Safari";
    // Neither place there: nothing tells.
    EXPECT_EQ(fullDiskAccess(home_.path()), FullDiskAccess::Unknown);

    std::filesystem::create_directories(safari);
    EXPECT_EQ(fullDiskAccess(home_.path()), FullDiskAccess::Granted);
    seam::injectFault(seam::Call::OpenDirAt, EPERM, seam::kAlways, safari);
    EXPECT_EQ(fullDiskAccess(home_.path()), FullDiskAccess::Refused);

    // The Trash is asked first; another refusal than privacy's tells nothing.
    std::filesystem::create_directories(trash);
    seam::injectFault(seam::Call::OpenDirAt, EPERM, seam::kAlways, trash);
    EXPECT_EQ(fullDiskAccess(home_.path()), FullDiskAccess::Refused);
    seam::reset();
    seam::injectFault(seam::Call::OpenDirAt, EACCES, seam::kAlways, trash);
    EXPECT_EQ(fullDiskAccess(home_.path()), FullDiskAccess::Granted);

    // Given meanwhile (the re-check when the app is active again): seen at once.
    seam::reset();
    EXPECT_EQ(fullDiskAccess(home_.path()), FullDiskAccess::Granted);
}

TEST_F(PrivacyAccessTest, ListingsNoteTheFoldersPrivacyRefusesOnceEach)
{
    const std::string containers = home_.path() + "/Library/Containers";
    const std::string prefs = home_.path() + "/Library/Preferences";
    std::filesystem::create_directories(containers + "/com.example.App");
    std::filesystem::create_directories(prefs);
    seam::injectFault(seam::Call::OpenDirAt, EPERM, seam::kAlways, containers);
    FolderListings listings;
    EXPECT_TRUE(listings.of(containers).names.empty());
    listings.of(containers);
    listings.of(prefs);
    EXPECT_EQ(listings.refused(), std::vector<std::string>{containers});
}

}  // namespace
}  // namespace velkin
