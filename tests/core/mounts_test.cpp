#include "core/fs/mounts.h"

#include <gtest/gtest.h>

namespace velkin {
namespace {

// The kernel escapes space, tab, newline and backslash in a mount point; a mount point that is
// not an absolute, clean path is no folder we may look into.
TEST(MountsTest, MountPointsAsTheKernelWritesThem)
{
    const std::string text =
        "/dev/vda / ext4 rw,relatime 0 0\n"
        "tmpfs /Volumes/Back\\040Up tmpfs rw 0 0\n"
        "tmpfs /mnt/a\\134b\\011c tmpfs rw 0 0\n"
        "odd relative/mount tmpfs rw 0 0\n"
        "odd /mnt/../etc tmpfs rw 0 0\n"
        "tmpfs /mnt/cut\\04 tmpfs rw 0 0\n"
        "nofields\n"
        "tmpfs /mnt/last";
    EXPECT_EQ(parseMounts(text),
              (std::vector<std::string>{"/", "/Volumes/Back Up", "/mnt/a\\b\tc", "/mnt/cut\\04",
                                        "/mnt/last"}));
}

}  // namespace
}  // namespace velkin
