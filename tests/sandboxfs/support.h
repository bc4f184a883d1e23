#pragma once

#include <sys/stat.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apple_like_bridge.h"
#include "common/privilege.h"
#include "common/run_tool.h"
#include "common/temp_dir.h"
#include "core/trash/journal_file.h"
#include "core/trash/journal_lines.h"

namespace velkin::testsupport {

// A fresh folder under the build tree (a real disk, where chattr works), removed afterwards.
class TempDir : public testutil::TempDir {
public:
    TempDir() : testutil::TempDir(VELKIN_TEST_TMPDIR) {}
};

// Points HOME and XDG_CONFIG_HOME into `root`, resets the stores, the registry, the fault seam
// and the chooser, and sets the umask to 022; restores the environment when it goes.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();

    TempDir root;
    std::string home() const { return root / "home"; }
    std::string trash() const { return root / "home/.Trash"; }
    std::string configDir() const { return root / "config"; }
    std::string bookmarkFile() const { return root / "config/sandboxfs/bookmarks.json"; }

    // The next run of the program: stores forgotten, the file loaded again on first use.
    static void restart();

private:
    testutil::ScopedEnv home_;
    testutil::ScopedEnv xdg_;
    mode_t oldMask_;
};

// Stands in for the user at the folder chooser and counts how often it was shown.
struct StandInChooser {
    enum class Answer { Pick, Cancel, Empty };
    Answer answer = Answer::Pick;
    std::string pick;
    std::function<void()> beforeAnswer;  // e.g. the user fixing permissions meanwhile
    int shown = 0;
    std::vector<std::string> messages;
    std::vector<std::string> startDirs;

    // Registers this chooser; it must outlive its use.
    void install();
};

// The folder bridge a test of the folder-access flow runs against: the one built, or the
// Apple-like stand-in answering with the registered chooser on a main queue of its own.
enum class Bridge { Built, AppleLike };
// The Apple-like stand-in on every build; the built one where it is the portable bridge, since
// the Apple one shows the system's panel.
std::vector<Bridge> flowBridges();
std::string bridgeName(const ::testing::TestParamInfo<Bridge>& info);

class BridgeUnderTest {
public:
    explicit BridgeUnderTest(Bridge bridge);
    // The stand-in, or null for the built bridge.
    AppleLikeBridge* apple() { return apple_ ? &*apple_ : nullptr; }

private:
    std::optional<MainQueueThread> queue_;
    std::optional<AppleLikeBridge> apple_;
};

void writeFile(const std::string& path, const std::string& content, mode_t mode = 0644);
std::string readFile(const std::string& path);
bool exists(const std::string& path);  // without following links
struct stat lstatOf(const std::string& path);
std::vector<std::string> listDir(const std::string& dir);  // sorted names
void makeDirs(const std::string& path);

// Moves the paths into the Trash as one run of the mover, recorded in `journal`, as the window
// does: each listed as kind "Support", scope "User", with its size. Throws unless every item
// moved and was recorded. Returns the run's records, in input order.
std::vector<JournalRecord> moveRecorded(const std::vector<std::string>& paths,
                                        const JournalFile& journal);

// Every entry below `root` (links not followed): relative path, type and permission bits,
// contents or link target; for comparing a tree before and after.
std::map<std::string, std::string> snapshot(const std::string& root);

using testutil::ToolRun;
// Runs velkin-restore with `args` in this process's environment (HOME, XDG_CONFIG_HOME).
ToolRun runRestore(const std::vector<std::string>& args);

// A file system mounted by the test (as root) on a folder of its own, unmounted when it goes,
// also when the test fails. Empty, with `why`, where mounting is impossible here.
class ScratchMount {
public:
    // A tmpfs of `kib` KiB.
    static ScratchMount tmpfs(const std::string& dir, size_t kib);
    // ext4 without times of birth (128-byte inodes), on a loop device over `image`.
    static ScratchMount ext4WithoutBirthTimes(const std::string& dir, const std::string& image);
    ScratchMount(ScratchMount&& other) noexcept;
    ~ScratchMount();

    explicit operator bool() const { return mounted_; }
    const std::string& why() const { return why_; }

private:
    ScratchMount() = default;
    std::string dir_;
    std::string why_;
    bool mounted_ = false;
};

// What a test that needs a mount does when it cannot have one: fail in CI, skip elsewhere.
#define VELKIN_REQUIRE_MOUNT(mount)                                                   \
    do {                                                                              \
        if (!(mount)) {                                                               \
            if (::velkin::testutil::mustFailWhenPrivileged()) {                       \
                FAIL() << "cannot mount: " << (mount).why() << "; NOT tested";        \
            }                                                                         \
            GTEST_SKIP() << "cannot mount: " << (mount).why();                        \
        }                                                                             \
    } while (0)

using testutil::bypassesPermissions;
using testutil::mustFailWhenPrivileged;
using testutil::setImmutable;

}  // namespace velkin::testsupport
