// Items on another volume than the home go to that volume's own Trash, as macOS keeps it; where
// there is none that may be used, they stay, and the run goes on.

#include <fcntl.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/trash/breadcrumb.h"
#include "core/trash/journal_runs.h"
#include "core/trash/put_back.h"
#include "core/trash/run_journal.h"
#include "core/trash/trash.h"
#include "support.h"

namespace velkin {
namespace {

using namespace testsupport;

class VolumeTrashTest : public ::testing::Test {
protected:
    Sandbox box;
    JournalFile journal{box.configDir() + "/velkin/moves.jsonl"};
    const std::string uid = std::to_string(::geteuid());

    std::string item(const std::string& path, const std::string& content)
    {
        makeDirs(path.substr(0, path.rfind('/')));
        writeFile(path, content);
        return path;
    }
};

TEST_F(VolumeTrashTest, ItemOnAnotherVolumeGoesToItsTrashAndBack)
{
    const std::string vol = box.root / "vol";
    ScratchMount mount = ScratchMount::tmpfs(vol, 1024);
    VELKIN_REQUIRE_MOUNT(mount);
    const std::string there = item(vol + "/Library/Caches/com.example.App", "on the volume");
    const std::string here = item(box.home() + "/Library/Caches/com.example.App.db", "at home");

    const std::vector<JournalRecord> records = moveRecorded({there, here}, journal);
    const std::string volTrash = vol + "/.Trashes/" + uid;
    EXPECT_EQ(records[0].item.trashPath, volTrash + "/com.example.App");
    EXPECT_EQ(records[0].item.volume, vol);
    EXPECT_EQ(records[0].item.volumeDevice, lstatOf(vol).st_dev);
    EXPECT_EQ(records[1].item.trashPath, box.trash() + "/com.example.App.db");
    EXPECT_TRUE(records[1].item.volume.empty());
    EXPECT_EQ(lstatOf(vol + "/.Trashes").st_mode & 07777, 01333u);
    EXPECT_EQ(lstatOf(volTrash).st_mode & 07777, 0700u);
    EXPECT_EQ(readFile(volTrash + "/com.example.App"), "on the volume");

    const PutBackOutcome out = putBack(records, &journal, {});
    EXPECT_EQ(out.count(PutBackStatus::PutBack), 2u);
    EXPECT_EQ(readFile(there), "on the volume");
    EXPECT_EQ(readFile(here), "at home");
}

TEST_F(VolumeTrashTest, VolumeWithoutAUsableTrashKeepsTheItem)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& vol)> setUp;
        std::string why;
    };
    const Case cases[] = {
        {".Trashes is a link",
         [](const std::string& vol) {
             makeDirs(vol + "/elsewhere");
             ASSERT_EQ(::symlink("elsewhere", (vol + "/.Trashes").c_str()), 0);
         },
         "/.Trashes is a symbolic link"},
        {".Trashes is a file",
         [](const std::string& vol) { writeFile(vol + "/.Trashes", "x"); },
         "/.Trashes is not a folder"},
        {".Trashes belongs to someone else",
         [](const std::string& vol) {
             makeDirs(vol + "/.Trashes");
             ASSERT_EQ(::chown((vol + "/.Trashes").c_str(), 12345, 12345), 0);
         },
         "/.Trashes belongs to someone else"},
        {"the user's folder belongs to someone else",
         [this](const std::string& vol) {
             makeDirs(vol + "/.Trashes/" + uid);
             ASSERT_EQ(::chown((vol + "/.Trashes/" + uid).c_str(), 12345, 12345), 0);
         },
         "belongs to someone else"},
        {".Trashes writable by others and not sticky",
         [](const std::string& vol) {
             makeDirs(vol + "/.Trashes");
             ASSERT_EQ(::chmod((vol + "/.Trashes").c_str(), 0777), 0);
         },
         "/.Trashes is writable by others and not sticky"},
        {"the user's folder open to others",
         [this](const std::string& vol) {
             makeDirs(vol + "/.Trashes/" + uid);
             ASSERT_EQ(::chmod((vol + "/.Trashes/" + uid).c_str(), 0755), 0);
         },
         "/.Trashes/" + uid + " is open to other users"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string vol = box.root / "vol";
        ScratchMount mount = ScratchMount::tmpfs(vol, 1024);
        VELKIN_REQUIRE_MOUNT(mount);
        c.setUp(vol);
        const std::string there = item(vol + "/Library/x", "stays");
        const std::string here = item(box.home() + "/Library/y", "moves");

        RunJournal run(journal);
        const MoveOutcome out =
            moveToTrash({{.path = there}, {.path = here}}, MoveOptions{.journal = &run});
        EXPECT_FALSE(out.ended) << out.ended.message();
        EXPECT_EQ(out.moved, std::vector<std::string>{here});
        ASSERT_EQ(out.notMoved.size(), 1u);
        const std::string& reason = out.notMoved[0].reason.message();
        EXPECT_NE(reason.find("the volume vol has no Trash that Velkin may use: "),
                  std::string::npos)
            << reason;
        EXPECT_NE(reason.find(c.why), std::string::npos) << reason;
        EXPECT_EQ(readFile(there), "stays");
        EXPECT_FALSE(exists(vol + "/elsewhere/x"));
    }
}

// A record's word alone makes no folder a volume: its volume must be mounted, on the device
// recorded, and its Trash path that volume's Trash.
TEST_F(VolumeTrashTest, RecordsNamingNoMountedVolumeAreRefused)
{
    const std::string vol = box.root / "vol";
    ScratchMount mount = ScratchMount::tmpfs(vol, 1024);
    VELKIN_REQUIRE_MOUNT(mount);
    const std::string there = item(vol + "/Library/Caches/com.example.App", "on the volume");
    const JournalRecord real = moveRecorded({there}, journal)[0];
    const std::string fake = box.root / "fake";
    const std::string fakeTrash = fake + "/.Trashes/" + uid;
    const std::string planted = item(fakeTrash + "/planted", "planted");
    const std::string aim = box.home() + "/Library/Caches/planted";
    makeDirs(box.home() + "/Library/Caches");

    const auto forged = [&](const std::string& volume, uint64_t device,
                            const std::string& trashPath) {
        JournalRecord r = real;
        r.item.volume = volume;
        r.item.volumeDevice = device;
        r.item.trashPath = trashPath;
        r.item.originalPath = aim;
        const struct stat st = lstatOf(trashPath);
        r.item.device = st.st_dev;
        r.item.inode = st.st_ino;
        r.bornNs.reset();
        r.changedNs.reset();
        r.crumb = false;
        return r;
    };
    struct Case {
        const char* name;
        JournalRecord record;
        const char* why;
    };
    const Case cases[] = {
        {"a made-up volume", forged(fake, lstatOf(fake).st_dev, planted),
         "is not a mounted volume"},
        {"a mounted volume on another device",
         forged(vol, lstatOf(fake).st_dev, real.item.trashPath),
         "is not the one recorded"},
        {"a Trash path of another folder than the volume's", forged(vol, lstatOf(vol).st_dev, planted),
         "not in a Trash folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PutBackOutcome out = putBack({c.record}, &journal, {});
        ASSERT_EQ(out.results.size(), 1u);
        EXPECT_EQ(out.results[0].status, PutBackStatus::Failed);
        EXPECT_NE(out.results[0].error.message().find(c.why), std::string::npos)
            << out.results[0].error.message();
        EXPECT_FALSE(exists(aim));
        EXPECT_EQ(readFile(planted), "planted");
        EXPECT_EQ(readFile(real.item.trashPath), "on the volume");
    }
    EXPECT_EQ(putBack({real}, &journal, {}).count(PutBackStatus::PutBack), 1u);
    EXPECT_EQ(readFile(there), "on the volume");
}

// A read-only volume leaves its items where they are, with the reason, and the run goes on:
// whether its Trash is there already (the rename is refused) or would have to be made.
TEST_F(VolumeTrashTest, ReadOnlyVolumeLeavesItsItemsAndTheRunGoesOn)
{
    for (const bool trashMadeBefore : {true, false}) {
        SCOPED_TRACE(trashMadeBefore ? "its Trash made before" : "no Trash on it");
        const std::string vol = box.root / "vol";
        ScratchMount mount = ScratchMount::tmpfs(vol, 1024);
        VELKIN_REQUIRE_MOUNT(mount);
        if (trashMadeBefore) {
            moveRecorded({item(vol + "/Library/earlier", "earlier")}, journal);
        }
        const std::string there = item(vol + "/Library/x", "stays");
        const std::string later = item(vol + "/Library/z", "stays too");
        const std::string here = item(box.home() + "/Library/y", "moves");
        ASSERT_EQ(std::system(("mount -o remount,ro '" + vol + "'").c_str()), 0);

        RunJournal run(journal);
        const MoveOutcome out = moveToTrash({{.path = there}, {.path = here}, {.path = later}},
                                            MoveOptions{.journal = &run});
        EXPECT_FALSE(out.ended) << out.ended.message();
        EXPECT_EQ(out.moved, std::vector<std::string>{here});
        ASSERT_EQ(out.notMoved.size(), 2u);
        for (const auto& [path, reason] : out.notMoved) {
            EXPECT_EQ(reason.message(), "move " + path + " to Trash: the volume vol is read-only");
        }
        EXPECT_EQ(readFile(there), "stays");
        EXPECT_EQ(readFile(later), "stays too");
        EXPECT_EQ(readFile(box.trash() + "/y"), "moves");
        ASSERT_EQ(::rename((box.trash() + "/y").c_str(), here.c_str()), 0);
    }
}

// With the journal lost, velkin-restore finds the breadcrumbs in every volume's Trash it may use
// as well as in ~/.Trash, and makes no Trash where a volume has none.
TEST_F(VolumeTrashTest, BreadcrumbsAreReadFromTheTrashOfEveryVolume)
{
    // A space in its name, as the system's list of mounts escapes it; inside ~/Library, where
    // a breadcrumb alone may put items back.
    const std::string vol = box.home() + "/Library/vol one";
    const std::string bare = box.root / "bare";
    const std::string foreign = box.root / "foreign";
    ScratchMount mount = ScratchMount::tmpfs(vol, 1024);
    VELKIN_REQUIRE_MOUNT(mount);
    ScratchMount bareMount = ScratchMount::tmpfs(bare, 1024);
    VELKIN_REQUIRE_MOUNT(bareMount);
    ScratchMount foreignMount = ScratchMount::tmpfs(foreign, 1024);
    VELKIN_REQUIRE_MOUNT(foreignMount);
    const std::string there = item(vol + "/Library/Caches/com.example.App", "on the volume");
    const std::string here = item(box.home() + "/Library/Caches/com.example.App.db", "at home");
    const std::vector<JournalRecord> records = moveRecorded({there, here}, journal);
    ASSERT_EQ(::unlink(journal.path().c_str()), 0);
    // Another user's folder in a volume's Trash is not ours to read, breadcrumb or not.
    const std::string theirs = foreign + "/.Trashes/" + uid;
    makeDirs(theirs);
    writeFile(theirs + "/planted", "x");
    ASSERT_TRUE(leaveBreadcrumb(sysfs::At{AT_FDCWD, theirs + "/planted", theirs + "/planted"},
                                Breadcrumb{box.home() + "/planted", records[0].run}));
    ASSERT_EQ(::chown(theirs.c_str(), 12345, 12345), 0);

    const ToolRun list = runRestore({"--breadcrumbs", "list", "1"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find(there), std::string::npos) << list.out;
    EXPECT_NE(list.out.find(here), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("planted"), std::string::npos) << list.out;
    EXPECT_FALSE(exists(bare + "/.Trashes"));

    const ToolRun back = runRestore({"--breadcrumbs", "put-back", "1"});
    EXPECT_EQ(back.status, 0) << back.out << back.err;
    EXPECT_EQ(readFile(there), "on the volume");
    EXPECT_EQ(readFile(here), "at home");
    EXPECT_TRUE(listDir(vol + "/.Trashes/" + uid).empty());
    EXPECT_FALSE(exists(bare + "/.Trashes"));
}

}  // namespace
}  // namespace velkin
