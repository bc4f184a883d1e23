#include "support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/trash/journal_runs.h"
#include "core/trash/run_journal.h"
#include "core/trash/trash.h"
#include "sandboxfs/bookmarks.h"
#include "sandboxfs/chooser.h"
#include "sandboxfs/registry.h"

namespace velkin::testsupport {

namespace fs = std::filesystem;

Sandbox::Sandbox() : home_("HOME", home()), xdg_("XDG_CONFIG_HOME", configDir())
{
    makeDirs(home());
    oldMask_ = ::umask(022);
    restart();
    sysfs::testing::reset();
    sandboxfs::setFolderChooser(nullptr);
}

Sandbox::~Sandbox()
{
    sysfs::testing::reset();
    sandboxfs::setFolderChooser(nullptr);
    ::umask(oldMask_);
}

void Sandbox::restart()
{
    sandboxfs::resetBookmarksForTesting();
    sandboxfs::resetRegistryForTesting();
}

void StandInChooser::install()
{
    sandboxfs::setFolderChooser(
        [this](std::string_view message, std::string_view startDir) -> std::optional<std::string> {
            ++shown;
            messages.emplace_back(message);
            startDirs.emplace_back(startDir);
            if (beforeAnswer) {
                beforeAnswer();
            }
            switch (answer) {
                case Answer::Pick:
                    return pick;
                case Answer::Empty:
                    return std::string();
                case Answer::Cancel:
                    break;
            }
            return std::nullopt;
        });
}

std::vector<Bridge> flowBridges()
{
#if defined(__APPLE__)
    return {Bridge::AppleLike};
#else
    return {Bridge::Built, Bridge::AppleLike};
#endif
}

std::string bridgeName(const ::testing::TestParamInfo<Bridge>& info)
{
    return info.param == Bridge::Built ? "Built" : "AppleLike";
}

BridgeUnderTest::BridgeUnderTest(Bridge bridge)
{
    if (bridge == Bridge::AppleLike) {
        queue_.emplace();
        apple_.emplace(AppleLikeBridge::registeredChooserOn(*queue_));
    }
}

void writeFile(const std::string& path, const std::string& content, mode_t mode)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out) {
            throw std::runtime_error("cannot write " + path);
        }
    }
    ::chmod(path.c_str(), mode);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

struct stat lstatOf(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        throw std::runtime_error("lstat " + path);
    }
    return st;
}

std::vector<std::string> listDir(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void makeDirs(const std::string& path)
{
    fs::create_directories(path);
}

std::vector<JournalRecord> moveRecorded(const std::vector<std::string>& paths,
                                        const JournalFile& journal)
{
    std::vector<MoveItem> items;
    for (const std::string& p : paths) {
        items.push_back(MoveItem{.path = p, .kind = "Support", .scope = "User", .sizeBytes = lstatOf(p).st_size});
    }
    RunJournal run(journal);
    const MoveOutcome out = moveToTrash(items, MoveOptions{.journal = &run});
    if (out.ended || out.recordRefused) {
        throw std::runtime_error((out.ended ? out.ended : out.recordRefused).message());
    }
    if (out.moved != paths || out.journalError) {
        throw std::runtime_error("not every item moved and was recorded: " +
                                 out.journalError.message());
    }
    auto runs = readRuns(journal);
    const JournalRun* recorded = runs ? runs->find(run.run()) : nullptr;
    if (recorded == nullptr || recorded->items.size() != paths.size()) {
        throw std::runtime_error("the run is not in the journal as moved");
    }
    return recorded->items;
}

std::map<std::string, std::string> snapshot(const std::string& root)
{
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string path = it->path().string();
        const struct stat st = lstatOf(path);
        std::string what = std::to_string(st.st_mode) + " ";
        if (S_ISLNK(st.st_mode)) {
            what += "-> " + fs::read_symlink(path).string();
        } else if (S_ISREG(st.st_mode)) {
            what += readFile(path);
        }
        out[path.substr(root.size())] = what;
    }
    return out;
}

ToolRun runRestore(const std::vector<std::string>& args)
{
    return testutil::runTool(VELKIN_RESTORE_BIN, args);
}

namespace {

// The command's exit status, its output left in the test's log.
int run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

std::string shellWord(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

}  // namespace

ScratchMount ScratchMount::tmpfs(const std::string& dir, size_t kib)
{
    ScratchMount m;
    m.dir_ = dir;
    makeDirs(dir);
    if (::geteuid() != 0) {
        m.why_ = "not root";
    } else if (run("mount -t tmpfs -o size=" + std::to_string(kib) + "k,mode=0755 tmpfs " +
                   shellWord(dir)) != 0) {
        m.why_ = "mount -t tmpfs failed";
    } else {
        m.mounted_ = true;
    }
    return m;
}

ScratchMount ScratchMount::ext4WithoutBirthTimes(const std::string& dir, const std::string& image)
{
    ScratchMount m;
    m.dir_ = dir;
    makeDirs(dir);
    if (::geteuid() != 0) {
        m.why_ = "not root";
    } else if (run("truncate -s 8M " + shellWord(image)) != 0 ||
               run("mkfs.ext4 -q -F -I 128 " + shellWord(image)) != 0) {
        m.why_ = "mkfs.ext4 -I 128 failed";
    } else if (run("mount -o loop " + shellWord(image) + " " + shellWord(dir)) != 0) {
        m.why_ = "mount -o loop failed";
    } else {
        m.mounted_ = true;
    }
    return m;
}

ScratchMount::ScratchMount(ScratchMount&& other) noexcept
    : dir_(std::move(other.dir_)), why_(std::move(other.why_)), mounted_(other.mounted_)
{
    other.mounted_ = false;
}

ScratchMount::~ScratchMount()
{
    if (mounted_) {
        // Lazily, so that a descriptor a failed test left open cannot keep it mounted.
        run("umount -l " + shellWord(dir_));
    }
}

}  // namespace velkin::testsupport
