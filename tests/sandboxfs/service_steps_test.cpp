// What moved items leave running or registered: launchd jobs stopped before their plists move
// and started again on put back, an app bundle unregistered and registered again, in that order,
// with every failure kept apart from the move itself.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "core/fs/paths.h"
#include "core/system/service_control.h"
#include "core/system/tool_run.h"
#include "core/trash/journal_runs.h"
#include "core/trash/put_back.h"
#include "core/trash/run_journal.h"
#include "core/trash/service_steps.h"
#include "core/trash/trash.h"
#include "support.h"

namespace velkin {
namespace {

using namespace testsupport;
namespace fs = std::filesystem;

// Writes down every call, with what the file system looked like then.
struct RecordingServices final : ServiceControl {
    std::vector<std::string>& log;
    std::set<std::string> loaded;
    std::set<std::string> refuse;  // labels, plist paths or bundle paths whose call fails
    bool unavailable = false;

    explicit RecordingServices(std::vector<std::string>& l) : log(l) {}

    Error answer(const std::string& key)
    {
        if (unavailable) {
            return errServicesUnavailable;
        }
        return refuse.contains(key) ? Error::make("refused by the stand-in") : Error();
    }
    std::expected<bool, Error> isLoaded(JobDomain, const std::string& label) override
    {
        if (unavailable) {
            return std::unexpected(errServicesUnavailable);
        }
        return loaded.contains(label);
    }
    Error stopJob(JobDomain d, const std::string& label) override
    {
        log.push_back("stop " + jobTarget(d, label, ::getuid()));
        Error err = answer(label);
        if (!err) {
            loaded.erase(label);
        }
        return err;
    }
    Error startJob(JobDomain d, const std::string& plist) override
    {
        log.push_back(std::string("start ") + (d == JobDomain::System ? "system " : "gui ") +
                      plist + (fs::exists(plist) ? "" : " (missing)"));
        return answer(plist);
    }
    Error unregisterBundle(const std::string& path) override
    {
        log.push_back("unregister " + path + (fs::exists(path) ? "" : " (missing)"));
        return answer(path);
    }
    Error registerBundle(const std::string& path) override
    {
        log.push_back("register " + path + (fs::exists(path) ? "" : " (missing)"));
        return answer(path);
    }
};

// The real journal, with its calls written into the same log.
struct LoggedJournal final : MoveJournal {
    RunJournal inner;
    std::vector<std::string>& log;
    LoggedJournal(const JournalFile& f, std::vector<std::string>& l) : inner(f), log(l) {}
    Error begin() override { return inner.begin(); }
    std::expected<uint64_t, Error> intend(const std::vector<MoveIntent>& batch) override
    {
        for (const MoveIntent& in : batch) {
            log.push_back("intend " + in.item.originalPath +
                          (in.item.job.empty() ? "" : " job " + in.item.job));
        }
        return inner.intend(batch);
    }
    void moved(uint64_t seq, const MoveDone& done) override
    {
        log.push_back("moved " + done.trashPath);
        inner.moved(seq, done);
    }
    void stayed(uint64_t seq) override { inner.stayed(seq); }
    Error end() override { return inner.end(); }
    std::string run() const override { return inner.run(); }
};

class ServiceStepsTest : public ::testing::Test {
protected:
    Sandbox box;
    JournalFile journal{box.configDir() + "/velkin/moves.jsonl"};
    std::vector<std::string> log;
    RecordingServices services{log};
    const std::string uid = std::to_string(::getuid());

    std::string agent(const std::string& label, const std::string& file)
    {
        const std::string dir = box.home() + "/Library/LaunchAgents";
        makeDirs(dir);
        const std::string path = dir + "/" + file;
        writeFile(path, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Label</key>"
                        "<string>" + label + "</string></dict></plist>");
        return path;
    }

    MoveOutcome move(const std::vector<MoveItem>& items, MoveOptions options = {})
    {
        LoggedJournal logged(journal, log);
        options.journal = &logged;
        options.services = &services;
        return moveToTrash(items, options);
    }

    std::vector<JournalRecord> records()
    {
        auto runs = readRuns(journal);
        EXPECT_TRUE(runs) << runs.error().message();
        std::vector<JournalRecord> all;
        for (const JournalRun& run : runs->runs) {
            all.insert(all.end(), run.items.begin(), run.items.end());
        }
        return all;
    }
};

// The label comes from the plist, not its name; the job stops before its intent, the intent
// names it, the rename follows; put back starts it from the plist once it is back.
TEST_F(ServiceStepsTest, StopsBeforeRecordAndMoveAndStartsAfterPutBack)
{
    const std::string plist = agent("com.example.sync", "sync-agent.plist");
    services.loaded.insert("com.example.sync");
    MoveOutcome out = move({{.path = plist, .kind = "Helper", .scope = "User"}});
    ASSERT_EQ(out.moved, std::vector<std::string>{plist});
    const std::string target = "gui/" + uid + "/com.example.sync";
    EXPECT_EQ(out.stoppedJobs, std::vector<std::string>{target});
    EXPECT_EQ(log, (std::vector<std::string>{"stop " + target, "intend " + plist + " job " + target,
                                             "moved " + box.trash() + "/sync-agent.plist"}));

    auto recs = records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].item.job, target);
    log.clear();
    PutBackOptions back;
    back.services = &services;
    PutBackOutcome restored = putBack(recs, &journal, back);
    ASSERT_EQ(restored.results.at(0).status, PutBackStatus::PutBack);
    EXPECT_TRUE(restored.results[0].jobStarted);
    EXPECT_FALSE(restored.results[0].serviceError);
    EXPECT_EQ(log, std::vector<std::string>{"start gui " + plist});
}

// A job that was not loaded is left alone and nothing is recorded for it.
TEST_F(ServiceStepsTest, JobNotLoadedIsNotStoppedNorStarted)
{
    const std::string plist = agent("com.example.idle", "com.example.idle.plist");
    MoveOutcome out = move({{.path = plist, .kind = "Helper"}});
    ASSERT_EQ(out.moved.size(), 1u);
    EXPECT_TRUE(out.stoppedJobs.empty());
    auto recs = records();
    EXPECT_TRUE(recs.at(0).item.job.empty());
    log.clear();
    PutBackOptions back;
    back.services = &services;
    putBack(recs, &journal, back);
    EXPECT_TRUE(log.empty());
}

// A job that cannot be stopped keeps its plist in place, with the reason, and nothing of it is
// recorded; a daemon without the administrator's approval the same; the other items move.
TEST_F(ServiceStepsTest, JobThatCannotBeStoppedLeavesItsPlist)
{
    const std::string stubborn = agent("com.example.stubborn", "stubborn.plist");
    const std::string daemonDir = box.home() + "/Library/LaunchDaemons";
    makeDirs(daemonDir);
    const std::string daemon = daemonDir + "/com.example.root.plist";  // no Label: its name
    writeFile(daemon, "not a plist");
    const std::string cache = box.home() + "/Library/Caches/example";
    makeDirs(cache);
    services.loaded = {"com.example.stubborn", "com.example.root"};
    services.refuse = {"com.example.stubborn"};

    MoveOutcome out = move({{.path = stubborn}, {.path = daemon}, {.path = cache}});
    EXPECT_EQ(out.moved, std::vector<std::string>{cache});
    ASSERT_EQ(out.notMoved.size(), 2u);
    EXPECT_NE(out.notMoved[0].reason.message().find(
                  "its job com.example.stubborn could not be stopped: refused by the stand-in"),
              std::string::npos)
        << out.notMoved[0].reason.message();
    EXPECT_NE(out.notMoved[1].reason.message().find(
                  "stopping its job com.example.root needs the administrator's approval"),
              std::string::npos)
        << out.notMoved[1].reason.message();
    EXPECT_TRUE(fs::exists(stubborn));
    EXPECT_TRUE(fs::exists(daemon));
    EXPECT_EQ(records().size(), 1u);

    // With the approval, the daemon's stop goes through it, and its target is the system's.
    std::vector<std::string> approved;
    MoveOptions options;
    options.privilegedStop = [&](const std::string& label) {
        approved.push_back(label);
        return Error();
    };
    out = move({{.path = daemon}}, options);
    EXPECT_EQ(approved, std::vector<std::string>{"com.example.root"});
    EXPECT_EQ(out.stoppedJobs, std::vector<std::string>{"system/com.example.root"});
}

// A job stopped for a plist that then did not move runs again.
TEST_F(ServiceStepsTest, JobStoppedForAPlistThatStayedStartsAgain)
{
    const std::string plist = agent("com.example.sync", "sync.plist");
    services.loaded.insert("com.example.sync");
    ASSERT_EQ(testutil::setImmutable(plist, true), 0);
    MoveOutcome out = move({{.path = plist}});
    testutil::setImmutable(plist, false);
    EXPECT_TRUE(out.moved.empty());
    EXPECT_TRUE(out.stoppedJobs.empty());
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.front(), "stop gui/" + uid + "/com.example.sync");
    EXPECT_EQ(log.back(), "start gui " + plist);
}

// The bundle alone, at its path in the Trash, and at its own path again on put back; a start
// that fails after put back leaves the item back and says the job did not start.
TEST_F(ServiceStepsTest, AppBundleUnregisteredAndFailedStartReported)
{
    const std::string app = box.home() + "/Applications/Example.app";
    makeDirs(app + "/Contents");
    const std::string plist = agent("com.example.helper", "helper.plist");
    services.loaded.insert("com.example.helper");
    MoveOutcome out = move({{.path = app, .kind = "App"}, {.path = plist, .kind = "Helper"}});
    ASSERT_EQ(out.moved.size(), 2u);
    EXPECT_EQ(std::count(log.begin(), log.end(), "unregister " + box.trash() + "/Example.app"), 1)
        << ::testing::PrintToString(log);

    log.clear();
    services.refuse = {plist};
    PutBackOptions back;
    back.services = &services;
    PutBackOutcome restored = putBack(records(), &journal, back);
    ASSERT_EQ(restored.results.size(), 2u);
    for (const PutBackResult& r : restored.results) {
        EXPECT_EQ(r.status, PutBackStatus::PutBack);
    }
    EXPECT_FALSE(restored.results[0].serviceError);
    EXPECT_FALSE(restored.results[1].jobStarted);
    EXPECT_NE(restored.results[1].serviceError.message().find("did not start again"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(plist));
    EXPECT_EQ(log, (std::vector<std::string>{"register " + app, "start gui " + plist}));
}

// Without launchd the plists move all the same and the outcome says nothing could be done.
TEST_F(ServiceStepsTest, UnavailableServicesAreSaidNotHidden)
{
    const std::string plist = agent("com.example.sync", "sync.plist");
    services.unavailable = true;
    MoveOutcome out = move({{.path = plist}});
    EXPECT_EQ(out.moved.size(), 1u);
    EXPECT_TRUE(out.servicesUnavailable.is(errServicesUnavailable));
    EXPECT_TRUE(systemServiceControl()->isLoaded(JobDomain::User, "x").error().is(
        errServicesUnavailable));
}

// The tools run by argument vector, exit status and output kept, a hung one bounded.
TEST(ToolRunTest, RunsByVectorAndBoundsTheWait)
{
    auto r = runTool({"/bin/sh", "-c", "echo \"$0 $1\"; exit 3", "a b", "$HOME"},
                     std::chrono::seconds(10));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->status, 3);
    EXPECT_EQ(r->output, "a b $HOME\n");
    EXPECT_FALSE(runTool({"sh", "-c", "true"}, std::chrono::seconds(1)));
    auto hung = runTool({"/bin/sleep", "30"}, std::chrono::milliseconds(200));
    ASSERT_FALSE(hung);
    EXPECT_EQ(hung.error().code(), ETIMEDOUT);

}

// The exact argument vectors, through stand-in tools that write down theirs.
TEST(ToolRunTest, ServiceToolsGetExactVectors)
{
    Sandbox box;
    const std::string log = box.root / "calls";
    const std::string tool = box.root / "tool";
    writeFile(tool, "#!/bin/sh\necho \"$0|$*\" >> '" + log + "'\n", 0755);
    auto control = toolServiceControl({.launchctl = tool, .lsregister = tool, .uid = 501});
    EXPECT_EQ(control->isLoaded(JobDomain::User, "com.x.a"), true);
    EXPECT_FALSE(control->stopJob(JobDomain::User, "com.x.a"));
    EXPECT_FALSE(control->stopJob(JobDomain::System, "com.x.d"));
    EXPECT_FALSE(control->startJob(JobDomain::User, "/Users/a/Library/LaunchAgents/a b.plist"));
    EXPECT_FALSE(control->startJob(JobDomain::System, "/Library/LaunchDaemons/d.plist"));
    EXPECT_FALSE(control->unregisterBundle("/Users/a/.Trash/X 2.app"));
    EXPECT_FALSE(control->registerBundle("/Applications/X.app"));
    EXPECT_EQ(readFile(log), tool + "|print gui/501/com.x.a\n" +
                                 tool + "|bootout gui/501/com.x.a\n" +
                                 tool + "|bootout system/com.x.d\n" +
                                 tool + "|bootstrap gui/501 /Users/a/Library/LaunchAgents/a b.plist\n" +
                                 tool + "|bootstrap system /Library/LaunchDaemons/d.plist\n" +
                                 tool + "|-u /Users/a/.Trash/X 2.app\n" +
                                 tool + "|-f /Applications/X.app\n");

    // A tool that fails says so with its own last line.
    writeFile(tool, "#!/bin/sh\necho 'Boot-out failed: 3: No such process' >&2\nexit 3\n", 0755);
    EXPECT_EQ(control->stopJob(JobDomain::User, "com.x.a").message(),
              "launchctl bootout gui/501/com.x.a: Boot-out failed: 3: No such process");
}

}  // namespace
}  // namespace velkin

namespace velkin {
namespace {

// Finder's way into the Trash for a bundle with a system extension, played by a stand-in that
// renames as the system would, under a name of its own choosing, and writes down when it ran.
class FinderRecycleTest : public ServiceStepsTest {
protected:
    std::string app = box.home() + "/Applications/Zoom.app";

    void SetUp() override
    {
        makeDirs(app + "/Contents/Library/SystemExtensions/us.zoom.net.systemextension");
        makeDirs(box.trash());
    }

    FinderRecycle finder(std::function<std::expected<std::string, Error>(const std::string&)> then)
    {
        return [this, then](const std::string& path) {
            log.push_back("recycle " + path + (fs::exists(path) ? "" : " (missing)"));
            return then(path);
        };
    }

    // What the system does: the item into the Trash, named "Zoom 2.app" there.
    std::string recycleInto(const std::string& dir, const std::string& path)
    {
        const std::string to = dir + "/Zoom 2.app";
        fs::rename(path, to);
        return to;
    }
};

TEST_F(FinderRecycleTest, RecordedBeforeAndWhereTheSystemPutItAfterAndPutBackFindsIt)
{
    MoveOptions options;
    options.finderRecycle = finder([&](const std::string& p) { return recycleInto(box.trash(), p); });
    MoveOutcome out = move({{.path = app, .kind = "App", .throughFinder = true}}, options);
    const std::string there = box.trash() + "/Zoom 2.app";
    ASSERT_EQ(out.moved, std::vector<std::string>{app});
    EXPECT_EQ(log, (std::vector<std::string>{"intend " + app, "recycle " + app,
                                             "unregister " + there, "moved " + there}));
    auto recs = records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].item.trashPath, there);

    log.clear();
    PutBackOptions back;
    back.services = &services;
    PutBackOutcome restored = putBack(recs, &journal, back);
    ASSERT_EQ(restored.results.at(0).status, PutBackStatus::PutBack);
    EXPECT_TRUE(fs::exists(app + "/Contents/Library/SystemExtensions"));
    EXPECT_FALSE(fs::exists(there));
    EXPECT_EQ(log, std::vector<std::string>{"register " + app});
}

TEST_F(FinderRecycleTest, WhatTheSystemDidNotProveMovedIsNeverReportedAsMoved)
{
    struct Case {
        const char* name;
        std::function<std::expected<std::string, Error>(const std::string&)> then;
        const char* reason;
        bool inTrash;      // where the item is afterwards
        // What the journal holds once its intent is settled by identity: nothing (never moved),
        // the item in the Trash, or an item gone from it.
        std::optional<ItemState> settled;
    };
    const std::string elsewhere = box.home() + "/Elsewhere";
    makeDirs(elsewhere);
    const Case cases[] = {
        {"the system refuses",
         [](const std::string&) -> std::expected<std::string, Error> {
             return std::unexpected(Error::make("the operation could not be completed", EPERM));
         },
         "Finder did not move it to the Trash: the operation could not be completed", false, {}},
        {"no answer and nothing moved",
         [](const std::string&) -> std::expected<std::string, Error> {
             return std::unexpected(errRecycleUnknown);
         },
         "did not say whether", false, {}},
        {"no answer, but it went",
         [&](const std::string& p) -> std::expected<std::string, Error> {
             recycleInto(box.trash(), p);
             return std::unexpected(errRecycleUnknown);
         },
         "did not say whether", true, ItemState::InTrash},
        {"put somewhere else",
         [&](const std::string& p) -> std::expected<std::string, Error> {
             return recycleInto(elsewhere, p);
         },
         "not into the Trash folder it was meant for", false, ItemState::Gone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(journal.path());
        log.clear();
        MoveOptions options;
        options.finderRecycle = finder(c.then);
        MoveOutcome out = move({{.path = app, .kind = "App", .throughFinder = true}}, options);
        EXPECT_TRUE(out.moved.empty());
        ASSERT_EQ(out.notMoved.size(), 1u);
        EXPECT_NE(out.notMoved[0].reason.message().find(c.reason), std::string::npos)
            << out.notMoved[0].reason.message();
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& l) { return l.starts_with("unregister"); }),
                  0);
        EXPECT_EQ(fs::exists(box.trash() + "/Zoom 2.app"), c.inTrash);
        const auto recs = records();
        ASSERT_EQ(recs.size(), c.settled ? 1u : 0u);
        if (c.settled) {
            EXPECT_EQ(recs[0].state, *c.settled);
        }
        // Back where it was for the next case.
        for (const std::string& from : {box.trash() + "/Zoom 2.app", elsewhere + "/Zoom 2.app"}) {
            if (fs::exists(from)) {
                fs::rename(from, app);
            }
        }
    }
}

// Where there is no Finder (no recycle given) the bundle is renamed as any other item.
TEST_F(FinderRecycleTest, WithoutFinderTheBundleIsRenamedAsAnyOther)
{
    MoveOutcome out = move({{.path = app, .kind = "App", .throughFinder = true}});
    ASSERT_EQ(out.moved, std::vector<std::string>{app});
    EXPECT_TRUE(fs::exists(box.trash() + "/Zoom.app"));
}

}  // namespace
}  // namespace velkin
