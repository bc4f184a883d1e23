// A breadcrumb forged to aim at another user's folder that anyone may write into (1777): the
// system would let the rename through, so only the rule about whose folder it is keeps it out.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/trash/breadcrumb.h"
#include "core/trash/put_back.h"
#include "permission_fixture.h"

namespace velkin {
namespace {

using namespace testsupport;

TEST_F(PermissionTest, BreadcrumbPutsNothingIntoAnotherUsersOpenFolder)
{
    const std::string shared = box.home() + "/Library/Shared";
    makeDirs(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chown(shared.c_str(), 12345, 12345), 0);
    makeDirs(box.trash());
    const std::string planted = box.trash() + "/planted";
    writeFile(planted, "planted");
    ASSERT_TRUE(leaveBreadcrumb(sysfs::At{AT_FDCWD, planted, planted},
                                Breadcrumb{shared + "/planted", "2026-01-01T00-00-00Z-x"}));

    const std::vector<JournalRecord> records = recordsFromBreadcrumbs(box.trash());
    ASSERT_EQ(records.size(), 1u);
    const PutBackOutcome out = putBack(records, nullptr, {});
    ASSERT_EQ(out.results.size(), 1u);
    EXPECT_EQ(out.results[0].status, PutBackStatus::Failed);
    EXPECT_NE(out.results[0].error.message().find("its folder belongs to someone else"),
              std::string::npos)
        << out.results[0].error.message();
    EXPECT_TRUE(listDir(shared).empty());
    EXPECT_EQ(readFile(planted), "planted");
}

}  // namespace
}  // namespace velkin
