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

// A Library folder privacy protection refuses (EPERM) may hold what says a find is another
// app's: what the app has in that Library starts unticked, saying where Velkin could not look;
// the bundle and the other Library stay ticked.
class PrivacyRefusedTest : public testing::ScanFixture {
protected:
    void TearDown() override { seam::reset(); }
};

TEST_F(PrivacyRefusedTest, WhatARefusedFolderMightHoldStartsUnticked)
{
    struct Case {
        std::string refused;  // relative to the temporary folder; empty: none
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {"",
         {"App  Applications/Sketch Pad.app",
          "Prefs User Users/kim/Library/Preferences/com.example.SketchPad.plist",
          "Container User Users/kim/Library/Containers/com.example.SketchPad",
          "Cache User Users/kim/Library/Caches/com.example.SketchPad",
          "Cache System SystemLibrary/Caches/com.example.SketchPad"}},
        // A sibling folder of the user's Library: every find of that Library is undecided.
        {"Users/kim/Library/Group Containers",
         {"App  Applications/Sketch Pad.app",
          "Prefs User Users/kim/Library/Preferences/com.example.SketchPad.plist [ ]",
          "Container User Users/kim/Library/Containers/com.example.SketchPad [ ]",
          "Cache User Users/kim/Library/Caches/com.example.SketchPad [ ]",
          "Cache System SystemLibrary/Caches/com.example.SketchPad"}},
        // The folder that holds the container: what it holds is not seen (the notice says so),
        // the rest of that Library is undecided.
        {"Users/kim/Library/Containers",
         {"App  Applications/Sketch Pad.app",
          "Prefs User Users/kim/Library/Preferences/com.example.SketchPad.plist [ ]",
          "Cache User Users/kim/Library/Caches/com.example.SketchPad [ ]",
          "Cache System SystemLibrary/Caches/com.example.SketchPad"}},
        // The machine's Library: only its finds.
        {"SystemLibrary/Application Support",
         {"App  Applications/Sketch Pad.app",
          "Prefs User Users/kim/Library/Preferences/com.example.SketchPad.plist",
          "Container User Users/kim/Library/Containers/com.example.SketchPad",
          "Cache User Users/kim/Library/Caches/com.example.SketchPad",
          "Cache System SystemLibrary/Caches/com.example.SketchPad [ ]"}},
    };
    const std::string app = apps + "/Sketch Pad.app";
    testing::makeApp(app, "Sketch Pad", "com.example.SketchPad");
    testing::writeSized(lib + "/Preferences/com.example.SketchPad.plist", 1);
    testing::makeDirs(lib + "/Containers/com.example.SketchPad");
    testing::makeDirs(lib + "/Group Containers");
    testing::writeSized(lib + "/Caches/com.example.SketchPad/c", 1);
    testing::writeSized(sys + "/Caches/com.example.SketchPad/c", 1);
    testing::makeDirs(sys + "/Application Support");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        seam::reset();
        if (!c.refused.empty()) {
            seam::injectFault(seam::Call::OpenDirAt, EPERM, seam::kAlways, t / c.refused);
        }
        const auto hits = scan(app);
        EXPECT_EQ(rows(hits), c.rows);
        for (const Hit& h : hits) {
            EXPECT_EQ(h.Reason.ends_with("; Velkin could not look in " + (t / c.refused) +
                                         ": check first; unticked"),
                      !h.Selected)
                << h.Path << ": " << h.Reason;
        }
    }
}

}  // namespace
}  // namespace velkin
