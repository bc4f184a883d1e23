#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <thread>

#include "core/fs/sysfs.h"
#include "core/trash/trash.h"
#include "support.h"
#include "common/move_paths.h"

namespace velkin {
namespace {

using namespace testsupport;

std::string candidate(int n)
{
    return n == 0 ? "item.txt" : "item (" + std::to_string(n) + ").txt";
}

// While items are moved, another thread keeps claiming the very names the mover is after.
// Nothing it created may be replaced, and every moved item must land under a name of its own:
// with the no-replace rename, and where the file system lacks it (link, then unlink).
class TrashRaceTest : public ::testing::TestWithParam<bool> {};

TEST_P(TrashRaceTest, NamesClaimedMeanwhileAreNeverReplaced)
{
    Sandbox box;
    if (GetParam()) {
        sysfs::testing::injectFault(sysfs::testing::Call::RenameNoReplace, EINVAL,
                                    sysfs::testing::kAlways);
    }
    makeDirs(box.trash());
    constexpr int kItems = 60;
    constexpr int kMaxClaims = 3000;

    std::vector<std::string> paths;
    std::map<ino_t, std::string> movedContent;
    for (int i = 0; i < kItems; ++i) {
        const std::string dir = box.root / ("src/" + std::to_string(i));
        makeDirs(dir);
        paths.push_back(dir + "/item.txt");
        writeFile(paths.back(), "moved " + std::to_string(i));
        movedContent[lstatOf(paths.back()).st_ino] = "moved " + std::to_string(i);
    }

    std::atomic<bool> stop{false};
    std::map<std::string, ino_t> claimed;  // written by the racer only, read after join
    std::thread racer([&] {
        for (int n = 0; n < kMaxClaims && !stop.load(); ++n) {
            const std::string name = candidate(n);
            const std::string path = box.trash() + "/" + name;
            const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
            if (fd < 0) {
                continue;  // the mover got there first
            }
            const std::string content = "claimed " + name;
            EXPECT_EQ(::write(fd, content.data(), content.size()),
                      static_cast<ssize_t>(content.size()));
            struct stat st;
            ::fstat(fd, &st);
            ::close(fd);
            claimed[name] = st.st_ino;
        }
    });
    auto failed = moveToTrash(paths, nullptr);
    stop = true;
    racer.join();

    ASSERT_TRUE(failed) << failed.error().message();
    EXPECT_TRUE(failed->empty());
    for (const auto& [name, ino] : claimed) {
        const std::string path = box.trash() + "/" + name;
        ASSERT_TRUE(exists(path)) << name;
        EXPECT_EQ(lstatOf(path).st_ino, ino) << name << " was replaced";
        EXPECT_EQ(readFile(path), "claimed " + name);
    }
    std::map<ino_t, std::string> landed;
    for (const std::string& name : listDir(box.trash())) {
        const ino_t ino = lstatOf(box.trash() + "/" + name).st_ino;
        if (movedContent.contains(ino)) {
            EXPECT_EQ(readFile(box.trash() + "/" + name), movedContent[ino]) << name;
            landed[ino] = name;
        }
    }
    EXPECT_EQ(landed.size(), movedContent.size()) << "a moved item was lost or overwritten";
    EXPECT_EQ(listDir(box.trash()).size(), claimed.size() + movedContent.size());
}

INSTANTIATE_TEST_SUITE_P(, TrashRaceTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Fallback" : "NoReplace"; });

}  // namespace
}  // namespace velkin
