#include <gtest/gtest.h>

#include <cerrno>

#include "core/fs/sysfs.h"
#include "core/trash/trash.h"
#include "sandboxfs/registry.h"
#include "sandboxfs/sandboxfs.h"
#include "support.h"
#include "common/move_paths.h"

namespace velkin {
namespace {

using sysfs::testing::Call;
using sysfs::testing::injectFault;
using namespace testsupport;

// The access request the application hands to the mover.
const FolderAccessRequest appRequest = [](const std::string& dir) {
    return sandboxfs::WithFolderWriteAccess(dir, dir, [](const std::string&) { return Error{}; });
};

class MoveFlowTest : public ::testing::TestWithParam<Bridge> {
protected:
    Sandbox box;
    BridgeUnderTest bridge{GetParam()};
};

TEST_P(MoveFlowTest, RefusalIsFollowedByGrantsAndOneRetry)
{
    StandInChooser chooser;
    chooser.install();
    const std::string dir = box.root / "lib";
    makeDirs(dir);
    writeFile(dir + "/item", "x");
    injectFault(Call::RenameNoReplace, EACCES, 1, dir + "/item");

    auto failed = moveToTrash({dir + "/item"}, appRequest);
    ASSERT_TRUE(failed) << failed.error().message();
    EXPECT_TRUE(failed->empty());
    EXPECT_EQ(readFile(box.trash() + "/item"), "x");
    // Both folders passed the probe, so nobody was asked.
    EXPECT_EQ(chooser.shown, 0);
    EXPECT_TRUE(sandboxfs::isAllowed(dir));
    EXPECT_TRUE(sandboxfs::isAllowed(box.trash()));
}

// A cancelled chooser is the user's answer: no question about the Trash, no retry.
TEST_P(MoveFlowTest, CancelledChooserIsTheAnswer)
{
    StandInChooser chooser;
    chooser.answer = StandInChooser::Answer::Cancel;
    chooser.install();
    const std::string dir = box.root / "lib";
    makeDirs(dir);
    writeFile(dir + "/item", "x");
    injectFault(Call::RenameNoReplace, EPERM, 2, dir + "/item");
    injectFault(Call::Open, EACCES, sysfs::testing::kAlways, dir + "/.sandboxfs_write_test");

    auto failed = moveToTrash({dir + "/item"}, appRequest);
    ASSERT_TRUE(failed) << failed.error().message();
    EXPECT_EQ(*failed, std::vector<std::string>{dir + "/item"});
    EXPECT_EQ(chooser.shown, 1);
    EXPECT_EQ(chooser.startDirs, std::vector<std::string>{dir});
    EXPECT_EQ(sysfs::testing::callCount(Call::RenameNoReplace), 1);
}

INSTANTIATE_TEST_SUITE_P(Bridges, MoveFlowTest, ::testing::ValuesIn(flowBridges()), bridgeName);

}  // namespace
}  // namespace velkin
