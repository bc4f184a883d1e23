// The privileged helper run for real: the tests run as root, the app's side runs as an ordinary
// user (a child process that gave root up), and the helper is started through a stand-in for
// pkexec, set-user-ID root as pkexec is.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "../support.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/plist/plist.h"
#include "core/privileged/cause.h"
#include "core/privileged/client.h"
#include "core/privileged/mac_helper.h"
#include "core/privileged/protocol.h"
#include "core/system/service_control.h"
#include "core/trash/breadcrumb.h"
#include "core/trash/journal_runs.h"
#include "core/trash/put_back.h"
#include "core/trash/run_journal.h"
#include "core/trash/trash.h"

namespace velkin {
namespace {

using namespace privileged;
namespace fs = std::filesystem;

// Two distinct ordinary ids, used by number throughout: one for the user the app runs as, the
// other for somebody else whose files and requests must be kept apart.
constexpr uid_t kUser = 61234;
constexpr uid_t kOther = 61235;

// Names an item by its full path. With an absolute path the directory descriptor plays no part in
// the lookup, so AT_FDCWD will do.
sysfs::At whole(const std::string& p)
{
    return sysfs::At{AT_FDCWD, p, p};
}

// Gives a default identity when the item cannot be read, so a missing file does not stop the test
// here; it shows up later as an identity that matches nothing.
sysfs::Identity identityOf(const std::string& p)
{
    auto id = sysfs::identityAt(whole(p));
    return id ? *id : sysfs::Identity{};
}

// One item as the app's side saw it come back, in a line the parent can read.
std::string line(const HelperOutcome& o)
{
    // The order of the fields has to match fromLine. An unknown birth time is written as "-",
    // which keeps it apart from a real 0. The reason comes last because it is read up to the
    // line's end, so it may contain tabs, while the path may not.
    std::ostringstream s;
    s << o.done << '\t' << o.path << '\t' << o.id.device << '\t' << o.id.inode << '\t'
      << (o.id.bornNs ? std::to_string(*o.id.bornNs) : "-") << '\t'
      << (o.reason ? o.reason.message() : "") << '\n';
    return s.str();
}

// Rebuilds an outcome from the text of line(). The numbers must be present, as std::stoull throws
// on an empty field; callers therefore check the report's head line first, so that a child's error
// text is not parsed as an item.
HelperOutcome fromLine(const std::string& text)
{
    std::istringstream s(text);
    std::string done, path, dev, ino, born, reason;
    std::getline(s, done, '\t');
    std::getline(s, path, '\t');
    std::getline(s, dev, '\t');
    std::getline(s, ino, '\t');
    std::getline(s, born, '\t');
    std::getline(s, reason);
    HelperOutcome o;
    o.done = done == "1";
    o.path = path;
    o.id.device = std::stoull(dev);
    o.id.inode = std::stoull(ino);
    if (born != "-") {
        o.id.bornNs = std::stoll(born);
    }
    if (!reason.empty()) {
        // Only the message crosses the pipe, so the rebuilt error is made from text and not from
        // the original error value.
        o.reason = Error::make(reason);
    }
    return o;
}

// Builds a small system tree in a temporary folder, with root's folders and one user's home, and a
// launcher the user may run. The test body stays root and can inspect everything, while the app's
// side runs in forked children through asUser. Tests that involve launchd jobs add a logging
// launchctl.
class HelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Changing owners and switching users below both need root. Skipping in SetUp also keeps
        // the test body from running.
        if (::geteuid() != 0) {
            GTEST_SKIP() << "runs the helper as root";
        }
        ::chmod(tmp_.path().c_str(), 0755);
        // The helper gets this folder as its root, so the system's /Library is `<tmp>/sys/Library`
        // here and the machine's own folders stay out of the tests.
        root_ = tmp_ / "sys";
        // The home is named after the uid, so "/Users/61234" stands below the tree's root.
        home_ = root_ + "/Users/" + std::to_string(kUser);
        folder(root_, 0);
        folder(root_ + "/Library", 0);
        folder(root_ + "/Library/LaunchDaemons", 0);
        folder(root_ + "/Library/Application Support", 0);
        folder(root_ + "/Users", 0);
        folder(home_, kUser);
        folder(home_ + "/Library", kUser);
        folder(home_ + "/.Trash", kUser, 0700);
        // Installed as pkexec is: set-user-ID root, runnable by the test's user.
        pkexec_ = tmp_ / "pkexec";
        // A copy, so that the owner and mode set next apply to this file alone and not to the
        // built program.
        fs::copy_file(VELKIN_PKEXEC_STANDIN, pkexec_);
        // The owner is set before the mode because changing the owner can clear the set-user-ID
        // bit. Mode 04750 lets the owner and the group run it, and the group is kUser, which is
        // how the child gets permission.
        ASSERT_EQ(::chown(pkexec_.c_str(), 0, kUser), 0);
        ASSERT_EQ(::chmod(pkexec_.c_str(), 04750), 0);
    }

    // Owner and mode are set explicitly because create_directories follows the umask and the
    // current user. Only the last folder of the path gets them, so SetUp creates the tree level by
    // level from the top.
    static void folder(const std::string& p, uid_t owner, mode_t mode = 0755)
    {
        fs::create_directories(p);
        ASSERT_EQ(::chown(p.c_str(), owner, owner), 0);
        ASSERT_EQ(::chmod(p.c_str(), mode), 0);
    }

    // The content is a bare plist element without a Label. That is enough for items that are
    // merely moved, and it is also what a job request must reject; daemonPlist writes one with a
    // label.
    static void file(const std::string& p, uid_t owner)
    {
        std::ofstream(p) << "<plist/>";
        ASSERT_EQ(::chown(p.c_str(), owner, owner), 0);
    }

    // Runs `work` as the test's user, no longer root, and returns what it wrote.
    std::string asUser(const std::function<std::string()>& work) const
    {
        int out[2];
        if (::pipe(out) != 0) {
            return "pipe failed";
        }
        // The child works on a copy of the test's memory: what `work` changes through its
        // captures, and any expectation that fails in it, is lost to the parent. Results must
        // therefore be returned as text. The child leaves through _exit, which skips destructors
        // and the test runner's own shutdown.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(out[0]);
            // Sent if any of the switches below fails, so `work` is not run with root's rights and
            // the caller's comparison shows why.
            std::string said = "could not become the user";
            // Groups go first, since a process that has given up root may no longer change them.
            // Setting the real, effective and saved ids together leaves no root id to switch back
            // to; only the set-user-ID launcher can regain it.
            if (::setgroups(0, nullptr) == 0 && ::setresgid(kUser, kUser, kUser) == 0 &&
                ::setresuid(kUser, kUser, kUser) == 0) {
                ::setenv("HOME", home_.c_str(), 1);
                said = work();
            }
            (void)!::write(out[1], said.data(), said.size());
            ::_exit(0);
        }
        ::close(out[1]);
        std::string said;
        char buf[4096];
        ssize_t n;
        // Reads to the end before waiting for the child: a report larger than the pipe's buffer
        // would otherwise block the child in write and the parent in waitpid. The end is only seen
        // because the parent closed its own writing side first.
        while ((n = ::read(out[0], buf, sizeof buf)) > 0) {
            said.append(buf, static_cast<size_t>(n));
        }
        ::close(out[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return said;
    }

    // The approval step as the app would run it, counting how often it is asked.
    Elevation standIn(int& asked) const
    {
        Elevation e;
        // The launcher comes first, then the program it starts, then that program's argument, the
        // tree's root.
        e.argv = {pkexec_, VELKIN_TEST_HELPER, root_};
        // The counter is held by reference and must outlive the Elevation and its copies. It
        // counts attempts, whether or not they succeed, and several items sent in one request
        // count once.
        e.run = [&asked](const std::vector<std::string>& argv, std::string_view input) {
            ++asked;
            return runProgram(argv, input, kMaxAnswerBytes);
        };
        return e;
    }

    // A daemon's plist as root keeps it, its label apart from its file name.
    static void daemonPlist(const std::string& p, const std::string& label)
    {
        // The label goes into the XML unescaped, so callers pass text without markup characters. A
        // label that differs from the file name shows which of the two the code under test goes
        // by.
        std::ofstream(p) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                            "<dict><key>Label</key><string>"
                         << label << "</string></dict></plist>\n";
        ASSERT_EQ(::chown(p.c_str(), 0, 0), 0);
    }

    // Stands in for launchctl where the tests' helper looks for it (<root>/bin/launchctl), and
    // for the app's side: writes down who ran it, its arguments and whether `watched` was
    // there at the time; `bootout` exits with `bootoutStatus`.
    std::string launchctl(const std::string& watched, int bootoutStatus = 0)
    {
        folder(root_ + "/bin", 0);
        const std::string tool = root_ + "/bin/launchctl";
        log_ = tmp_ / "launchctl.log";
        // The log exists before anybody runs the tool, and is made writable for everyone: both the
        // user's side and root append to it, and a file first created by root would normally shut
        // the user out.
        std::ofstream(log_).flush();
        ::chmod(log_.c_str(), 0666);
        // Each call appends one line such as "61234 print system/us.zoom.ZoomDaemon present".
        // Commands other than `bootout` exit with 0, so a job that is looked up appears loaded.
        // The paths stand between single quotes in the script and must not contain one.
        std::ofstream(tool) << "#!/bin/sh\n"
                            << "if [ -e '" << watched << "' ]; then at=present; else at=gone; fi\n"
                            << "echo \"$(id -u) $* $at\" >> '" << log_ << "'\n"
                            << "[ \"$1\" = bootout ] && exit " << bootoutStatus << "\n"
                            << "exit 0\n";
        ::chmod(tool.c_str(), 0755);
        return tool;
    }

    // Returns the calls in the order they were made. A log that cannot be opened gives an empty
    // list.
    std::vector<std::string> launchctlCalls() const
    {
        std::ifstream in(log_);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) {
            lines.push_back(l);
        }
        return lines;
    }

    // Holds the whole tree; the strings below are paths inside it, filled in by SetUp and, for the
    // log, by launchctl().
    testsupport::TempDir tmp_;
    std::string log_;
    std::string root_;
    std::string home_;
    std::string pkexec_;
};

TEST_F(HelperTest, MovesWhatRootOwnsIntoTheUsersTrashWithOneApprovalAndPutsItBack)
{
    const std::string daemon = root_ + "/Library/LaunchDaemons/us.zoom.ZoomDaemon.plist";
    const std::string support = root_ + "/Library/Application Support/zoom.us";
    file(daemon, 0);
    folder(support, 0);
    file(support + "/data", 0);
    const std::string trash = home_ + "/.Trash";

    // The steps depend on their order: the plain mover has to be refused first, and the cause is
    // looked up while both items are still in place. Only then does the helper move them.
    const std::string moved = asUser([&] {
        MoveOutcome byMover = moveToTrash({MoveItem{daemon}, MoveItem{support}}, MoveOptions{});
        // A lookup that fails counts as "no", so an error here shows up as a 0 in the head line.
        const bool forAdministrator = needsAdministrator(daemon, kUser).value_or(false) &&
                                      needsAdministrator(support, kUser).value_or(false);
        int asked = 0;
        auto outcomes = moveWithHelper(
            standIn(asked), kUser, "run-1",
            {{daemon, identityOf(daemon), trash}, {support, identityOf(support), trash}});
        // The head line reads "2 1 1" when both items were refused for permission, both need an
        // administrator, and one approval was asked.
        std::string said = std::to_string(byMover.failedPerm.size()) + " " +
                           std::to_string(forAdministrator) + " " + std::to_string(asked) + "\n";
        for (const HelperOutcome& o : outcomes) {
            said += line(o);
        }
        return said;
    });
    std::istringstream report(moved);
    std::string head, first, second;
    std::getline(report, head);
    std::getline(report, first);
    std::getline(report, second);
    // Refused for real without the helper, for a cause only an administrator overcomes; one
    // approval for both with it.
    ASSERT_EQ(head, "2 1 1") << moved;
    const HelperOutcome a = fromLine(first);
    const HelperOutcome b = fromLine(second);
    ASSERT_TRUE(a.done) << moved;
    ASSERT_TRUE(b.done) << moved;
    EXPECT_EQ(a.path, trash + "/us.zoom.ZoomDaemon.plist");
    EXPECT_EQ(b.path, trash + "/zoom.us");
    // symlink_status does not follow links, so even a dangling link left at the old place would
    // count as present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(daemon)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(support)));
    for (const auto& [item, from] : {std::pair{a, daemon}, std::pair{b, support}}) {
        auto st = sysfs::lstat(item.path);
        ASSERT_TRUE(st);
        EXPECT_EQ(st->st_uid, 0u) << "the item keeps its owner";
        // The same inode shows that the item itself was renamed into the Trash, not copied.
        EXPECT_EQ(st->st_ino, item.id.inode);
        auto crumb = readBreadcrumb(whole(item.path));
        ASSERT_TRUE(crumb);
        EXPECT_EQ(crumb->originalPath, from);
        EXPECT_EQ(crumb->run, "run-1");
    }

    // The second child inherits `a` and `b` as the parent parsed them, so the put back works from
    // the path and identity the helper reported, as a later session would.
    const std::string back = asUser([&] {
        int asked = 0;
        auto outcomes = putBackWithHelper(standIn(asked), kUser,
                                          {{a.path, a.id, daemon}, {b.path, b.id, support}});
        std::string said = std::to_string(asked) + "\n";
        for (const HelperOutcome& o : outcomes) {
            said += line(o);
        }
        return said;
    });
    std::istringstream again(back);
    std::getline(again, head);
    std::getline(again, first);
    std::getline(again, second);
    ASSERT_EQ(head, "1") << back;
    EXPECT_TRUE(fromLine(first).done) << back;
    EXPECT_TRUE(fromLine(second).done) << back;
    for (const std::string& p : {daemon, support}) {
        auto st = sysfs::lstat(p);
        ASSERT_TRUE(st) << p;
        EXPECT_EQ(st->st_uid, 0u);
        // The note belongs to the stay in the Trash and is gone once the item is back.
        EXPECT_FALSE(readBreadcrumb(whole(p)));
    }
    EXPECT_TRUE(fs::exists(support + "/data"));
    EXPECT_TRUE(fs::is_empty(trash));
}

TEST_F(HelperTest, WithNothingToElevateEveryItemStaysWithTheReason)
{
    const std::string daemon = root_ + "/Library/LaunchDaemons/com.example.plist";
    file(daemon, 0);
    // Runs as root without asUser, so permissions would not hold the item back; it stays because a
    // default Elevation has nothing to run. The error is compared directly, as no pipe lies
    // between.
    auto outcomes = moveWithHelper(Elevation{}, kUser, "run-1",
                                   {{daemon, identityOf(daemon), home_ + "/.Trash"}});
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].done);
    EXPECT_TRUE(outcomes[0].reason.is(errNoElevation));
    EXPECT_TRUE(fs::exists(daemon));
}

// The journal's lines as they are on disk, read without its lock (which the run holds).
JournalRuns linesOf(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        lines.push_back(l);
    }
    // Folds the raw lines without settling anything, so an unfinished move still shows as pending.
    // A missing file has no lines to fold.
    return foldRuns(lines);
}

// Reduces paths to a comparable string in their given order: "/x/a" and "/y/b" become "a;b;", and
// no paths become "".
std::string namesOf(const std::vector<std::string>& paths)
{
    std::string s;
    for (const std::string& p : paths) {
        s += baseName(p) + ";";
    }
    return s;
}

TEST_F(HelperTest, TheMoverSendsWhatRootOwnsToTheHelperInOneApprovalAndTheRestToTheChooser)
{
    const std::string daemon = root_ + "/Library/LaunchDaemons/us.zoom.ZoomDaemon.plist";
    const std::string support = root_ + "/Library/Application Support/zoom.us";
    file(daemon, 0);
    folder(support, 0);
    // Refused in the user's own folder: a folder the user may be given can help there.
    const std::string locked = home_ + "/Library/Locked";
    folder(locked, kUser);
    file(locked + "/cache", kUser);
    // Renaming an item out of a folder needs write permission on that folder. Mode 0555 refuses
    // this even to the owner, while root would not be held back, so the refusal only shows in the
    // child.
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    // Lies in the user's own Library, where the child can create and write it.
    const std::string journalPath = home_ + "/Library/journal";

    const std::string said = asUser([&] {
        int asked = 0;
        std::string pendingWhenAsked;
        Elevation real = standIn(asked);
        Elevation watched = real;
        // Wraps the real step to look at the journal at the moment the approval would appear, then
        // passes the request on unchanged.
        watched.run = [&](const std::vector<std::string>& argv, std::string_view input) {
            // The intents are on disk before the approval is asked.
            const JournalRuns now = linesOf(journalPath);
            for (const JournalIntent& in : now.runs.at(0).pending) {
                pendingWhenAsked += baseName(in.item.originalPath) + ";";
            }
            return real.run(argv, input);
        };
        std::string chooser;
        JournalFile file(journalPath);
        RunJournal journal(file);
        MoveOptions options;
        options.journal = &journal;
        options.elevation = watched;
        // Notes the folder and reports success but changes no permissions, so the retry is refused
        // again and the file ends up among the failures.
        options.requestAccess = [&](const std::string& dir) {
            chooser += dir + ";";
            return Error{};
        };
        MoveOutcome out = moveToTrash(
            {MoveItem{daemon}, MoveItem{locked + "/cache"}, MoveItem{support}}, options);
        // Writes six values, one to a line, in the order they are read back below. An empty value
        // still takes its line, so the later ones keep their places.
        return std::to_string(asked) + "\n" + chooser + "\n" + pendingWhenAsked + "\n" +
               namesOf(out.moved) + "\n" + namesOf(out.failedPerm) + "\n" +
               std::to_string(out.notMoved.size()) + "\n";
    });
    std::istringstream s(said);
    std::string asked, chooser, pending, moved, failed, notMoved;
    for (std::string* l : {&asked, &chooser, &pending, &moved, &failed, &notMoved}) {
        std::getline(s, *l);
    }
    EXPECT_EQ(asked, "1") << said;
    // Asked for the user's folder and the Trash only, never for a folder root owns.
    EXPECT_EQ(chooser, locked + ";" + home_ + "/.Trash;") << said;
    // (The chooser's item too: what became of it is written at the end of the run.)
    EXPECT_NE(pending.find("us.zoom.ZoomDaemon.plist;"), std::string::npos) << said;
    EXPECT_NE(pending.find("zoom.us;"), std::string::npos) << said;
    // The two helper items keep their order although the refused cache file stood between them in
    // the request.
    EXPECT_EQ(moved, "us.zoom.ZoomDaemon.plist;zoom.us;") << said;
    EXPECT_EQ(failed, "cache;") << said;
    EXPECT_EQ(notMoved, "0") << said;
    ::chmod(locked.c_str(), 0755);

    // The outcomes are recorded as the mover's own: Put Back finds both in the Trash.
    auto runs = readRuns(JournalFile(journalPath));
    ASSERT_TRUE(runs) << runs.error().message();
    ASSERT_EQ(runs->runs.size(), 1u);
    const JournalRun& run = runs->runs[0];
    EXPECT_TRUE(run.pending.empty());
    // Two records, not three: the cache file never moved, so its settled intent leaves no item.
    ASSERT_EQ(run.items.size(), 2u);
    for (const JournalRecord& r : run.items) {
        EXPECT_EQ(r.state, ItemState::InTrash);
        EXPECT_EQ(parentDir(r.item.trashPath), home_ + "/.Trash");
        auto st = sysfs::lstat(r.item.trashPath);
        ASSERT_TRUE(st) << r.item.trashPath;
        // Ties the record to the actual file in the Trash, since a path alone could name a
        // different one.
        EXPECT_EQ(st->st_ino, r.item.inode);
        EXPECT_EQ(st->st_uid, 0u);
    }

    // Put back asks for the approval again, once for both, and records them as back.
    const std::vector<JournalRecord> records = run.items;
    const std::string back = asUser([&] {
        int asked = 0;
        PutBackOptions options;
        options.elevation = standIn(asked);
        bool chooser = false;
        options.requestAccess = [&](const std::string&) {
            chooser = true;
            return Error{};
        };
        JournalFile file(journalPath);
        PutBackOutcome out = putBack(records, &file, options);
        // Three values: approvals asked, whether the chooser's callback ran, and how many items
        // went back. "1 0 2" means one approval covered both and no folder was requested.
        return std::to_string(asked) + " " + std::to_string(chooser) + " " +
               std::to_string(out.count(PutBackStatus::PutBack));
    });
    EXPECT_EQ(back, "1 0 2");
    EXPECT_TRUE(fs::exists(daemon));
    EXPECT_TRUE(fs::exists(support));
    auto after = readRuns(JournalFile(journalPath));
    ASSERT_TRUE(after);
    for (const JournalRecord& r : after->runs.at(0).items) {
        // The journal has to change as well; a record left as in the Trash would offer the same
        // item for putting back again.
        EXPECT_EQ(r.state, ItemState::PutBack) << r.item.originalPath;
    }
}

TEST_F(HelperTest, WhatTheHelperCannotMoveStaysWithTheReasonAndItsIntentSettled)
{
    struct Case {
        const char* name;
        bool elevates;  // else nothing on the system can ask
        Error reason;
    };
    for (const Case& c : {Case{"not approved", true, errNotApproved},
                          Case{"nothing elevates", false, errNoElevation}}) {
        // A plist and a journal for each case, so the second case does not meet what the first one
        // left.
        const std::string daemon = root_ + "/Library/LaunchDaemons/" + c.name + ".plist";
        file(daemon, 0);
        const std::string journalPath = home_ + "/Library/journal-" + c.name;
        const std::string said = asUser([&] {
            Elevation dismissed;
            if (c.elevates) {
                dismissed.argv = {"/usr/bin/pkexec"};
                // Answers in place of the launcher, so nothing is started and argv only has to be
                // there. Status 126 is what pkexec returns when the user dismisses the
                // authentication dialog; it has to come back as errNotApproved.
                dismissed.run = [](const std::vector<std::string>&, std::string_view) {
                    return std::expected<ProgramRun, Error>(ProgramRun{126, ""});
                };
            }
            JournalFile file(journalPath);
            RunJournal journal(file);
            MoveOptions options;
            options.journal = &journal;
            options.elevation = dismissed;
            bool chooser = false;
            options.requestAccess = [&](const std::string&) {
                chooser = true;
                return Error{};
            };
            MoveOutcome out = moveToTrash({MoveItem{daemon}}, options);
            // The item has to be listed as not moved, with its reason, and must not be sent to the
            // folder request, which could not help with root's folder. Any other route returns
            // text that lacks the expected message.
            if (out.notMoved.size() != 1 || !out.moved.empty() || chooser) {
                return std::string("wrong routing");
            }
            return std::string(out.notMoved[0].reason.message());
        });
        EXPECT_NE(said.find(c.reason.message()), std::string::npos) << c.name << ": " << said;
        EXPECT_TRUE(fs::exists(daemon)) << c.name;
        // Its intent is settled as stayed on disk (read without resolving): no run keeps it,
        // neither moved nor pending.
        const JournalRuns runs = linesOf(journalPath);
        for (const JournalRun& run : runs.runs) {
            EXPECT_TRUE(run.pending.empty()) << c.name;
            EXPECT_TRUE(run.items.empty()) << c.name;
        }
    }
}

TEST_F(HelperTest, ALoadedDaemonIsStoppedByTheHelperBeforeItsPlistMovesAndStartedOnPutBack)
{
    // The file name and the label differ on purpose: the job must be found by the label inside,
    // not by "zoomdaemon".
    const std::string daemon = root_ + "/Library/LaunchDaemons/zoomdaemon.plist";
    daemonPlist(daemon, "us.zoom.ZoomDaemon");
    // The plist itself is watched, so each logged call ends in "present" or "gone" and shows
    // whether it came before or after the move.
    const std::string tool = launchctl(daemon);
    const std::string journalPath = home_ + "/Library/journal";
    const std::string user = std::to_string(kUser);

    const std::string said = asUser([&] {
        int asked = 0;
        std::string intentJob;
        Elevation real = standIn(asked);
        Elevation watched = real;
        watched.run = [&](const std::vector<std::string>& argv, std::string_view input) {
            // Recorded before anything is done: the intent names the job to be stopped.
            const JournalRuns now = linesOf(journalPath);
            for (const JournalIntent& in : now.runs.at(0).pending) {
                // Appended rather than assigned, so a second pending intent with a job would show
                // up in the comparison.
                intentJob += in.item.job;
            }
            return real.run(argv, input);
        };
        // The app's side runs the same tool under the user's id, which is how the log tells its
        // calls from root's.
        auto services = toolServiceControl({.launchctl = tool, .uid = kUser});
        JournalFile file(journalPath);
        RunJournal journal(file);
        MoveOptions options;
        options.journal = &journal;
        options.elevation = watched;
        options.services = services.get();
        MoveOutcome out = moveToTrash({MoveItem{daemon}}, options);
        std::string jobs;
        for (const std::string& j : out.stoppedJobs) {
            jobs += j + ";";
        }
        return std::to_string(asked) + "\n" + intentJob + "\n" + namesOf(out.moved) + "\n" +
               jobs + "\n";
    });
    std::istringstream s(said);
    std::string asked, intentJob, moved, jobs;
    for (std::string* l : {&asked, &intentJob, &moved, &jobs}) {
        std::getline(s, *l);
    }
    EXPECT_EQ(asked, "1") << said;
    EXPECT_EQ(intentJob, "system/us.zoom.ZoomDaemon") << said;
    EXPECT_EQ(moved, "zoomdaemon.plist;") << said;
    EXPECT_EQ(jobs, "system/us.zoom.ZoomDaemon;") << said;
    EXPECT_FALSE(fs::exists(daemon));
    // The app only looks; root stops it, by the plist's own label, while the plist is in place.
    EXPECT_EQ(launchctlCalls(),
              (std::vector<std::string>{user + " print system/us.zoom.ZoomDaemon present",
                                        "0 bootout system/us.zoom.ZoomDaemon present"}));

    auto runs = readRuns(JournalFile(journalPath));
    ASSERT_TRUE(runs) << runs.error().message();
    ASSERT_EQ(runs->runs.at(0).items.size(), 1u);
    const JournalRecord record = runs->runs[0].items[0];
    // The job is kept with the moved item, which is how the put back below knows there is
    // something to start again.
    EXPECT_EQ(record.item.job, "system/us.zoom.ZoomDaemon");

    const std::string back = asUser([&] {
        int asked = 0;
        auto services = toolServiceControl({.launchctl = tool, .uid = kUser});
        PutBackOptions options;
        options.elevation = standIn(asked);
        options.services = services.get();
        JournalFile file(journalPath);
        PutBackOutcome out = putBack({record}, &file, options);
        const PutBackResult& r = out.results.at(0);
        // The service error comes last and is empty on success, so the expected text "1 1 1 " ends
        // in a space.
        return std::to_string(asked) + " " + std::to_string(r.status == PutBackStatus::PutBack) +
               " " + std::to_string(r.jobStarted) + " " + r.serviceError.message();
    });
    EXPECT_EQ(back, "1 1 1 ") << back;
    EXPECT_TRUE(fs::exists(daemon));
    // Loaded again once the plist is back, in the same approval as the put back.
    const auto calls = launchctlCalls();
    // The two calls from the move are still in the log, so exactly one was added by the put back.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2], "0 bootstrap system " + daemon + " present");
}

TEST_F(HelperTest, ADaemonWhoseJobCannotBeStoppedKeepsItsPlistWithTheReason)
{
    const std::string daemon = root_ + "/Library/LaunchDaemons/stuck.plist";
    daemonPlist(daemon, "com.example.stuck");
    // `bootout` exits with 3 here while `print` still succeeds, so the job looks loaded but cannot
    // be stopped.
    const std::string tool = launchctl(daemon, 3);
    const std::string journalPath = home_ + "/Library/journal";
    const std::string said = asUser([&] {
        int asked = 0;
        auto services = toolServiceControl({.launchctl = tool, .uid = kUser});
        JournalFile file(journalPath);
        RunJournal journal(file);
        MoveOptions options;
        options.journal = &journal;
        options.elevation = standIn(asked);
        options.services = services.get();
        MoveOutcome out = moveToTrash({MoveItem{daemon}}, options);
        // Partial success is ruled out too: a job that refused to stop must not be listed as
        // stopped, or a caller could believe it needs starting again.
        if (out.notMoved.size() != 1 || !out.moved.empty() || !out.stoppedJobs.empty()) {
            return std::string("wrong outcome");
        }
        return out.notMoved[0].reason.message();
    });
    EXPECT_NE(said.find("its job com.example.stuck could not be stopped"), std::string::npos)
        << said;
    EXPECT_TRUE(fs::exists(daemon));
    // The failed stop is the last call: nothing tries to start a job that was never stopped.
    EXPECT_EQ(launchctlCalls().back(), "0 bootout system/com.example.stuck present");
    for (const JournalRun& run : linesOf(journalPath).runs) {
        // The move was given up, so its intent must not survive as unfinished or as an item in the
        // Trash.
        EXPECT_TRUE(run.pending.empty());
        EXPECT_TRUE(run.items.empty());
    }
}

// An agent in root's /Library/LaunchAgents is the user's to stop and root's to move: its job
// stays stopped while the plist waits for the helper, and is not started again once it moved.
TEST_F(HelperTest, AnAgentStoppedForTheHelperStaysStoppedWhileItWaits)
{
    folder(root_ + "/Library/LaunchAgents", 0);
    const std::string agent = root_ + "/Library/LaunchAgents/us.zoom.updater.plist";
    // Root owns the plist, so moving it needs the helper, while the job belongs to the user's gui
    // domain.
    daemonPlist(agent, "us.zoom.updater");
    const std::string tool = launchctl(agent);
    const std::string said = asUser([&] {
        int asked = 0;
        auto services = toolServiceControl({.launchctl = tool, .uid = kUser});
        MoveOptions options;
        options.elevation = standIn(asked);
        options.services = services.get();
        MoveOutcome out = moveToTrash({MoveItem{agent}}, options);
        // The list is tested before its first entry is read, so an empty one gives a mismatch
        // rather than invalid access.
        return std::to_string(asked) + " " + namesOf(out.moved) + " " +
               (out.stoppedJobs.empty() ? "" : out.stoppedJobs[0]);
    });
    const std::string user = std::to_string(kUser);
    EXPECT_EQ(said, "1 us.zoom.updater.plist; gui/" + user + "/us.zoom.updater");
    // Both lines begin with the user's id, so root ran no launchctl command. The absence of a
    // third line shows that the job was not started again after the move.
    EXPECT_EQ(launchctlCalls(),
              (std::vector<std::string>{user + " print gui/" + user + "/us.zoom.updater present",
                                        user + " bootout gui/" + user + "/us.zoom.updater present"}));
}

// Requests go straight to the helper, without the client that would normally build them, so each
// refusal comes from the helper's own checks. The setup first lays out every target, then the
// table pairs each request with its expected reason and with the item that has to remain.
TEST_F(HelperTest, RefusesHostileRequestsItself)
{
    const std::string trash = home_ + "/.Trash";
    folder(root_ + "/Library/Real", 0);
    const std::string victim = root_ + "/Library/Real/victim";
    file(victim, 0);
    // The target is relative, so it leads to Library/Real inside the tree: the same victim can be
    // reached by a path with a link in it.
    fs::create_directory_symlink("Real", root_ + "/Library/Link");
    folder(root_ + "/Library/Swapped", 0);
    const std::string swapped = root_ + "/Library/Swapped/item";
    file(swapped, 0);
    // Taken before the swap. The replacement is created while the old file still exists, so the
    // two cannot share an inode number, and the rename then puts it under the same name.
    const sysfs::Identity seen = identityOf(swapped);
    file(swapped + ".new", 0);
    fs::rename(swapped + ".new", swapped);
    folder(root_ + "/etc", 0);
    const std::string outside = root_ + "/etc/config";
    file(outside, 0);
    const std::string otherTrash = root_ + "/Users/" + std::to_string(kOther) + "/.Trash";
    folder(parentDir(otherTrash), kOther);
    folder(otherTrash, kOther, 0700);
    // The user's own file, with a note saying it came from where programs start as root.
    const std::string forged = trash + "/evil.plist";
    file(forged, kUser);
    const std::string evil = root_ + "/Library/LaunchDaemons/evil.plist";
    // The note is well formed and names a place for daemons, so the refusal has to come from the
    // file's owner and not from a missing note.
    ASSERT_TRUE(leaveBreadcrumb(whole(forged), Breadcrumb{evil, "run-1"}));

    // Root's own items in the user's Trash, each with a note as the helper leaves it: one whose
    // place is taken now, one with a second name, one asked back to where it never was.
    const std::string taken = root_ + "/Library/LaunchDaemons/taken.plist";
    file(taken, 0);
    // Remembered to show at the end that the file now in that place was not overwritten.
    const sysfs::Identity takenBefore = identityOf(taken);
    const std::string back = trash + "/taken.plist";
    file(back, 0);
    ASSERT_TRUE(leaveBreadcrumb(whole(back), Breadcrumb{taken, "run-1"}));
    const std::string linked = trash + "/linked.plist";
    file(linked, 0);
    // The second hard link lets the same content be reached from outside the Trash, which the
    // helper has to notice before putting it back.
    ASSERT_EQ(::link(linked.c_str(), (root_ + "/Library/Real/second").c_str()), 0);
    ASSERT_TRUE(leaveBreadcrumb(whole(linked), Breadcrumb{evil, "run-1"}));
    const std::string elsewhere = trash + "/elsewhere.plist";
    file(elsewhere, 0);
    // The note names "taken.plist.old" while the request will ask for evil.plist, so the two
    // disagree.
    ASSERT_TRUE(leaveBreadcrumb(whole(elsewhere), Breadcrumb{taken + ".old", "run-1"}));

    // Encodes a request with one item. `to` depends on the operation: for a move it is the Trash
    // folder, the user's own when left empty; for a put back it is the place to return to, and the
    // run name and Trash stay empty.
    auto move = [&](const std::string& path, sysfs::Identity id, std::string to = {},
                    uid_t uid = kUser, Operation op = Operation::Move) {
        Request r{op, uid, op == Operation::Move ? "run-1" : "", {}};
        r.items.push_back(RequestItem{path, id,
                                      op == Operation::Move ? (to.empty() ? trash : to) : "",
                                      op == Operation::PutBack ? to : ""});
        return encodeRequest(r);
    };
    auto putBack = [&](const std::string& path, const std::string& to) {
        return move(path, identityOf(path), to, kUser, Operation::PutBack);
    };
    std::string unknownOp = move(victim, identityOf(victim));
    // Edited after encoding, because the Operation type has no value for this. The 6 covers "move"
    // with its two quotes.
    unknownOp.replace(unknownOp.find("\"move\""), 6, "\"delete\"");
    std::string unclean = move(victim, identityOf(victim));
    // The 20 is the length of "/Library/Real/victim". The new path would lead to etc/config in the
    // tree, so that file is the one that has to stay.
    unclean.replace(unclean.find("/Library/Real/victim"), 20, "/Library/../etc/config");

    // Daemons whose job the request asks to stop (or start): the helper looks for itself.
    launchctl(victim);
    const std::string daemons = root_ + "/Library/LaunchDaemons";
    // Seen from LaunchDaemons, the link leads to Library/Real/victim: the name sits in the right
    // folder, but what it names does not.
    fs::create_symlink("../Real/victim", daemons + "/linked.plist");
    const std::string notAPlist = daemons + "/other.plist";
    file(notAPlist, 0);
    const std::string oddLabel = daemons + "/odd.plist";
    // Slashes make this label read like a launchctl target of its own instead of a plain job name.
    daemonPlist(oddLabel, "gui/501/com.example.x");
    const std::string real = daemons + "/real.plist";
    daemonPlist(real, "com.example.real");
    // Like `move`, but with the final flag set, which asks the helper to stop the job on a move or
    // start it on a put back.
    auto withJob = [&](Operation op, const std::string& path, const std::string& to = {}) {
        Request r{op, kUser, op == Operation::Move ? "run-1" : "", {}};
        r.items.push_back(RequestItem{path, identityOf(path), op == Operation::Move ? trash : "",
                                      to, true});
        return encodeRequest(r);
    };
    std::string withLabel = withJob(Operation::Move, real);
    // The 10 is the length of "job":true with its quotes. The added field tries to supply the
    // label, which the helper has to read from the plist itself.
    withLabel.replace(withLabel.find("\"job\":true"), 10,
                      "\"job\":true,\"label\":\"com.apple.x\"");

    // `refusedWhole` separates a request turned away before any item is considered from one whose
    // single item is refused. `stays` is the path that has to exist afterwards.
    struct Case {
        const char* name;
        std::string request;
        bool refusedWhole;
        const char* reason;
        std::string stays;
    };
    // Where `stays` ends in "/.", the path only resolves while the folder is still a directory in
    // that place.
    const Case cases[] = {
        {"a link on the way", move(root_ + "/Library/Link/victim", identityOf(victim)), false,
         "symbolic link", victim},
        {"the item swapped since the scan", move(swapped, seen), false, "no longer the item",
         swapped},
        {"outside the allowed places", move(outside, identityOf(outside)), false,
         "outside the places", outside},
        {"a protected folder",
         move(root_ + "/Library/LaunchDaemons", identityOf(root_ + "/Library/LaunchDaemons")),
         false, "standard folder", root_ + "/Library/LaunchDaemons/."},
        {"a protected folder spelt otherwise", move(root_ + "/Library/launchdaemons", {}), false,
         "standard folder", root_ + "/Library/LaunchDaemons/."},
        {"the home's top folder", move(home_ + "/Library", identityOf(home_ + "/Library")), false,
         "the home", home_ + "/Library"},
        {"another user's request", move(victim, identityOf(victim), {}, kOther), true,
         "another user", victim},
        {"a Trash that is not the user's", move(victim, identityOf(victim), otherTrash), false,
         "not the user's Trash", victim},
        {"a put back of the user's own file",
         move(forged, identityOf(forged), evil, kUser, Operation::PutBack), false,
         "belongs to the user", forged},
        {"a put back onto a taken name", putBack(back, taken), false, "taken", back},
        {"a put back of a file with a second name", putBack(linked, evil), false, "other names",
         linked},
        {"a put back to where it never was", putBack(elsewhere, evil), false, "was not moved from",
         elsewhere},
        {"a job stopped for a plist outside LaunchDaemons", withJob(Operation::Move, victim), false,
         "not a plist directly in", victim},
        {"a job stopped through a link", withJob(Operation::Move, daemons + "/linked.plist"), false,
         "not a launchd daemon's plist", daemons + "/linked.plist"},
        {"a job stopped for a file that is no plist", withJob(Operation::Move, notAPlist), false,
         "not a launchd daemon's plist", notAPlist},
        {"a label naming another target", withJob(Operation::Move, oddLabel), false,
         "no usable Label", oddLabel},
        {"a label in the request", withLabel, true, "another form", real},
        {"a job started for a plist put back outside LaunchDaemons",
         withJob(Operation::PutBack, elsewhere, root_ + "/Library/Real/elsewhere.plist"), false,
         "not a plist directly in", elsewhere},
        {"malformed", "{\"velkin-helper\": 1, \"op\": \"move\"", true, "malformed", victim},
        {"oversized", std::string(kMaxRequestBytes + 1, ' '), true, "too large", victim},
        {"an unknown operation", unknownOp, true, "unknown operation", victim},
        {"a path that is not clean", unclean, true, "absolute and clean", outside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The helper is started directly as root, with the caller's id in PKEXEC_UID, as pkexec
        // passes it on. A request that names kOther therefore contradicts the caller and is
        // refused as a whole.
        auto run = runProgram({VELKIN_TEST_HELPER, root_}, c.request, kMaxAnswerBytes,
                              {"PKEXEC_UID=" + std::to_string(kUser)});
        ASSERT_TRUE(run) << run.error().message();
        // Status 0 means the request was processed, even if its item was refused; 2 means it was
        // rejected outright.
        EXPECT_EQ(run->status, c.refusedWhole ? 2 : 0) << run->out;
        auto answer = decodeAnswer(run->out, 1);
        ASSERT_TRUE(answer) << run->out;
        // The reason sits in a different place for each kind of refusal. A missing item gives an
        // empty reason, which then fails the search below.
        const std::string reason = c.refusedWhole
                                       ? answer->refused
                                       : (answer->items.empty() ? "" : answer->items[0].reason);
        if (!c.refusedWhole) {
            ASSERT_EQ(answer->items.size(), 1u) << run->out;
            EXPECT_FALSE(answer->items[0].done);
        }
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_TRUE(fs::exists(fs::symlink_status(c.stays))) << c.stays;
    }
    // Three of the put backs name this place, so it is checked once after all of them.
    EXPECT_FALSE(fs::exists(fs::symlink_status(evil)));
    EXPECT_TRUE(launchctlCalls().empty()) << "no hostile request reaches launchctl";
    std::vector<std::string> inTrash;
    for (const auto& entry : fs::directory_iterator(trash)) {
        inTrash.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted before comparing. The full list
    // shows that nothing was added to the Trash and nothing left it.
    std::sort(inTrash.begin(), inTrash.end());
    EXPECT_EQ(inTrash, (std::vector<std::string>{"elsewhere.plist", "evil.plist", "linked.plist",
                                                 "taken.plist"}));
    EXPECT_EQ(identityOf(taken).inode, takenBefore.inode) << "what is there is never replaced";
}

}  // namespace
}  // namespace velkin

namespace velkin {
namespace {

TEST(HelperProtocol, KeepsPathsByteForByteAndRefusesWhatNestsDeeper)
{
    using namespace privileged;
    Request r{Operation::Move, kUser, "run-1", {}};
    // A lone 0xE9 byte is not valid UTF-8, and the quotes and line break have meaning in JSON.
    // File names may contain all of these, so the encoding has to carry them unchanged.
    const std::string odd = "/Library/Caf\xe9 \"x\"\n.plist";
    r.items.push_back(
        RequestItem{odd, {.device = 1, .inode = 2, .bornNs = -5}, "/Users/u/.Trash", {}});
    auto back = decodeRequest(encodeRequest(r));
    ASSERT_TRUE(back) << back.error().message();
    ASSERT_EQ(back->items.size(), 1u);
    EXPECT_EQ(back->items[0].path, odd);
    // A birth time before 1970 is negative and must keep its sign.
    EXPECT_EQ(back->items[0].id.bornNs, -5);

    std::string deep = encodeRequest(r);
    // The 7 covers "run-1" with its quotes. The brackets balance, so the text stays valid JSON and
    // only its depth can be the cause of the refusal.
    deep.replace(deep.find("\"run-1\""), 7, "[[[[[[[[\"run-1\"]]]]]]]]");
    auto refused = decodeRequest(deep);
    ASSERT_FALSE(refused);
    // Turned away while parsing, before anything that deep is kept.
    EXPECT_NE(refused.error().message().find("not a JSON object"), std::string::npos);
}

}  // namespace
}  // namespace velkin

namespace velkin {
namespace {

// When the folder belongs to someone else, the item's owner does not matter. In the user's own
// folder only a directory owned by another needs the administrator: moving a directory to a new
// parent also needs write permission on the directory itself, while a file needs it only on the
// folders.
TEST(HelperCause, OnlyWhatOthersOwnGoesToTheAdministrator)
{
    struct Case {
        uid_t folderOwner;
        uid_t itemOwner;
        mode_t itemType;
        bool administrator;
    };
    const Case cases[] = {
        {0, 0, S_IFREG, true},            // /Library/LaunchDaemons/x.plist
        {0, kUser, S_IFREG, true},        // the user's file in root's folder
        {kOther, kOther, S_IFDIR, true},  // another user's
        {kUser, 0, S_IFDIR, true},        // root's folder in the user's Library
        {kUser, 0, S_IFREG, false},       // a file there: the user may rename it
        {kUser, kUser, S_IFDIR, false},   // the user's own, refused for another cause
    };
    for (const Case& c : cases) {
        // The records are filled in by hand, so the rule is tested without creating files or being
        // root.
        struct stat folder {};
        struct stat item {};
        folder.st_uid = c.folderOwner;
        folder.st_mode = S_IFDIR | 0755;
        item.st_uid = c.itemOwner;
        // The type and the permission bits share st_mode, so they are combined; the bits are the
        // same in every case and only owner and type vary.
        item.st_mode = c.itemType | 0755;
        EXPECT_EQ(privileged::ownedBeyondTheUser(folder, item, kUser), c.administrator)
            << c.folderOwner << " " << c.itemOwner;
    }
}

}  // namespace
}  // namespace velkin

namespace velkin {
namespace {

// The daemon's property list the Mac's bundle ships names the very service, program and app
// that the app and the helper use: a mismatch would leave the helper unreachable.
TEST(HelperDaemonPlist, NamesTheServiceTheProgramAndTheApp)
{
    // Reads at most 1 << 16, that is 65536 bytes.
    auto text = sysfs::readFile(VELKIN_HELPER_DAEMON_PLIST, 1 << 16);
    ASSERT_TRUE(text) << text.error().message();
    // The span only refers to `text`, which therefore has to stay alive while it is decoded.
    auto plist = decodePlist(std::as_bytes(std::span(text->data(), text->size())));
    ASSERT_TRUE(plist) << plist.error().message();
    const PlistValue& root = plist->root;
    EXPECT_EQ(root.get("Label").string(), privileged::kMacHelperService);
    EXPECT_EQ(root.get("BundleProgram").string(), "Contents/MacOS/velkin-helper");
    // Only the presence of the entry under this name is tested: its type is Other, where an absent
    // one would be Missing.
    EXPECT_EQ(root.get("MachServices").get(privileged::kMacHelperService).type(), PlistType::Other);
    EXPECT_EQ(root.get("AssociatedBundleIdentifiers").stringItems(),
              std::vector<std::string>{privileged::kMacAppIdentifier});
    EXPECT_EQ(root.get("ProgramArguments").type(), PlistType::Missing)
        << "BundleProgram alone names the program";
}

}  // namespace
}  // namespace velkin
