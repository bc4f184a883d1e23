// Apps in a Trash: found in the home's and a volume's, scanned as a drop of them.
#include "core/scan/trashed_apps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "common/run_tool.h"
#include "core/trash/volume_trash.h"
#include "scan_test_util.h"

namespace velkin {
namespace {

using ::testing::HasSubstr;
using testing::makeApp;
using testing::makeDirs;
using testing::writeSized;

// "path selected reason" of each line velkin-scan prints with --json.
std::vector<std::string> jsonLines(const std::string& out)
{
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos;
         start = end + 1) {
        const auto line = nlohmann::json::parse(out.substr(start, end - start));
        lines.push_back(line["path"].get<std::string>() + " " +
                        (line["selected"].get<bool>() ? "[x] " : "[ ] ") +
                        line["reason"].get<std::string>());
    }
    return lines;
}

class TrashedAppsTest : public testing::ScanFixture {
protected:
    void SetUp() override
    {
        makeDirs(sys);
        volume = t / "Volume";
        makeDirs(volume);
        if (::mount("velkin-test", volume.c_str(), "tmpfs", 0, "size=4m") != 0) {
            GTEST_SKIP() << "mounting a tmpfs needs root";
        }
        mounted = true;
        ASSERT_TRUE(openVolumeTrash(volume, ::getuid()).has_value());
        volumeTrash = volumeTrashPath(volume, ::getuid());
    }
    void TearDown() override
    {
        if (mounted) {
            ::umount2(volume.c_str(), MNT_DETACH);
        }
    }

    std::vector<std::string> args(std::vector<std::string> more) const
    {
        std::vector<std::string> out = {"--json", "--home",         home, "--library",
                                        sys,      "--applications", apps};
        out.insert(out.end(), more.begin(), more.end());
        return out;
    }

    std::string volume;
    std::string volumeTrash;
    bool mounted = false;
};

TEST_F(TrashedAppsTest, AppsInTheHomesAndAVolumesTrashAreScannedAsADropOfThem)
{
    // Just dragged to the Trash, one in the home's and one on the volume.
    const std::string spot = home + "/.Trash/Spot.app";
    makeApp(spot, "Spot", "com.spot.Spot");
    writeSized(lib + "/Caches/com.spot.Spot/Cache.db", 100);
    writeSized(lib + "/Preferences/com.spot.Spot.plist", 10);
    const std::string kite = volumeTrash + "/Kite.app";
    makeApp(kite, "Kite", "org.kite.Kite");
    writeSized(lib + "/Application Support/Kite/data", 10);
    // An update: the old copy went to the Trash, the new one is installed.
    const std::string old = home + "/.Trash/Editor 1.app";
    makeApp(old, "Editor", "com.tool.Editor");
    makeApp(apps + "/Tools/Editor.app", "Editor", "com.tool.Editor");
    writeSized(lib + "/Caches/com.tool.Editor/Cache.db", 10);
    // No app: left alone.
    makeDirs(home + "/.Trash/Notes");

    const auto found = trashedApps({home + "/.Trash", volumeTrash}, roots({apps}));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].path, old);
    EXPECT_EQ(found[0].copyInstalled, apps + "/Tools/Editor.app");
    EXPECT_EQ(found[1].path, spot);
    EXPECT_EQ(found[1].copyInstalled, "");
    EXPECT_EQ(found[2].path, kite);

    const testutil::ToolRun trashed = testutil::runTool(VELKIN_SCAN_BIN, args({"--trashed"}));
    ASSERT_EQ(trashed.status, 0) << trashed.err;
    const std::vector<std::string> lines = jsonLines(trashed.out);

    // Spot and Kite exactly as a drop of them: the drop's own lines, in order, but for the
    // bundles themselves, which are in the Trash already.
    const testutil::ToolRun dropped = testutil::runTool(VELKIN_SCAN_BIN, args({spot, kite}));
    ASSERT_EQ(dropped.status, 0) << dropped.err;
    std::vector<std::string> expected = jsonLines(dropped.out);
    std::erase_if(expected, [&](const std::string& l) {
        return l.starts_with(spot + " ") || l.starts_with(kite + " ");
    });
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.starts_with(spot + " ") || l.starts_with(kite + " ") || l.starts_with(old + " ");
    }));
    ASSERT_GE(lines.size(), expected.size());
    const std::vector<std::string> tail(lines.end() - static_cast<long>(expected.size()),
                                        lines.end());
    EXPECT_EQ(tail, expected);
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [&](const std::string& l) {
        return l.starts_with(lib + "/Caches/com.spot.Spot [x]");
    }));

    // The old Editor: listed, nothing ticked, and why.
    const std::vector<std::string> editor(lines.begin(),
                                          lines.end() - static_cast<long>(expected.size()));
    ASSERT_FALSE(editor.empty());
    for (const std::string& l : editor) {
        EXPECT_THAT(l, HasSubstr(" [ ] "));
        EXPECT_THAT(l, HasSubstr("; another copy is installed: " + apps + "/Tools/Editor.app"));
    }
}

}  // namespace
}  // namespace velkin
