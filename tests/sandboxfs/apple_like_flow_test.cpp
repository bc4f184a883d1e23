// The folder-access flow as the Mac ships it, against the Apple-like bridge: a request that its
// run's stop ends without the main queue, and folder access that is started once per run and
// always stopped.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include "core/fs/sysfs.h"
#include "core/trash/put_back.h"
#include "core/trash/trash.h"
#include "sandboxfs/access_run.h"
#include "sandboxfs/bookmarks.h"
#include "sandboxfs/grant.h"
#include "sandboxfs/probe.h"
#include "sandboxfs/sandboxfs.h"
#include "support.h"
#include "common/move_paths.h"

namespace velkin {
namespace {

using sysfs::testing::Call;
using sysfs::testing::injectFault;
using sysfs::testing::kAlways;
using namespace testsupport;
using sandboxfs::AccessRun;

const FolderAccessRequest appRequest = [](const std::string& dir) {
    return sandboxfs::WithFolderWriteAccess(dir, dir, [](const std::string&) { return Error{}; });
};

// Something that happens once, waited for by another thread. The waits are bounded only so
// that a flow that hangs fails instead of stalling the suite.
class Flag {
public:
    void set()
    {
        std::lock_guard lock(mutex_);
        set_ = true;
        changed_.notify_all();
    }
    bool waitFor()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return set_; });
    }
    bool isSet()
    {
        std::lock_guard lock(mutex_);
        return set_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

// A panel that stays open until it is closed, on a main queue the test may hold up.
struct OpenPanel {
    MainQueueThread queue;
    std::atomic<int> posts = 0;  // by the bridge
    Flag opened;
    Flag closed;
    AppleLikeBridge bridge{{
        .post =
            [this](std::function<void()> fn) {
                ++posts;
                queue.post(std::move(fn));
            },
        .show =
            [this](const std::string&, const std::string&, sandboxfs::MainQueuePanel::Answer answer) {
                opened.set();
                return [this, answer] {
                    closed.set();
                    answer(std::nullopt);  // closing a panel answers as cancelling it does
                };
            },
    }};
};

// A move's worker asking for a folder that refuses, in a run it can be stopped through.
class Worker {
public:
    Worker(const std::string& dir, std::stop_token stop)
        : thread_([this, dir, stop] {
              AccessRun run(stop);
              result_ = appRequest(dir);
              finished_.set();
          })
    {
    }
    ~Worker() { thread_.join(); }
    Flag& finished() { return finished_; }
    const Error& result() const { return result_; }

private:
    Flag finished_;
    Error result_;
    std::thread thread_;
};

class AppleLikeFlowTest : public ::testing::Test {
protected:
    Sandbox box;
    std::string guarded = box.root / "guarded";

    void SetUp() override
    {
        makeDirs(guarded);
        injectFault(Call::Open, EACCES, kAlways, guarded + "/" + sandboxfs::kProbeFileName);
    }
};

TEST_F(AppleLikeFlowTest, StopEndsARequestWithoutTheMainQueue)
{
    // Stopped while the panel is open: the worker gets no folder at once, the panel closes.
    {
        OpenPanel panel;
        std::stop_source stop;
        Worker worker(guarded, stop.get_token());
        ASSERT_TRUE(panel.opened.waitFor());
        stop.request_stop();
        ASSERT_TRUE(worker.finished().waitFor());
        EXPECT_EQ(worker.result(), sandboxfs::ErrUserCancelled);
        EXPECT_TRUE(panel.closed.waitFor());
    }

    // The window is being closed while a request is queued: the main queue waits for the
    // worker, which is stopped, and ends without it; the panel it asked for never opens.
    OpenPanel second;
    std::stop_source stop;
    Flag mainWaits;
    Flag workerDone;
    bool mainSawWorkerEnd = false;
    second.queue.post([&] {
        mainWaits.set();
        mainSawWorkerEnd = workerDone.waitFor();
    });
    ASSERT_TRUE(mainWaits.waitFor());
    {
        Worker worker(guarded, stop.get_token());
        while (second.posts == 0) {  // queued behind the main queue's wait
            std::this_thread::yield();
        }
        stop.request_stop();
        ASSERT_TRUE(worker.finished().waitFor());
        EXPECT_EQ(worker.result(), sandboxfs::ErrUserCancelled);
    }
    workerDone.set();
    Flag drained;
    second.queue.post([&] { drained.set(); });
    ASSERT_TRUE(drained.waitFor());
    EXPECT_TRUE(mainSawWorkerEnd);
    EXPECT_FALSE(second.opened.isSet());

    // Stopped before it asks: nothing is posted at all.
    const int posted = second.posts;
    {
        Worker worker(guarded, stop.get_token());
        ASSERT_TRUE(worker.finished().waitFor());
    }
    Flag idle;
    second.queue.post([&] { idle.set(); });
    ASSERT_TRUE(idle.waitFor());
    EXPECT_FALSE(second.opened.isSet());
    EXPECT_EQ(second.posts, posted);
}

// The guarded folder has a grant, which resolves but leaves it refusing (as a folder the
// system owns does), and the user picks that very folder each time: every item asks again.
TEST_F(AppleLikeFlowTest, ScopedAccessIsBalancedAndResolvedOncePerRun)
{
    MainQueueThread queue;
    AppleLikeBridge bridge(AppleLikeBridge::registeredChooserOn(queue));
    StandInChooser chooser;
    chooser.pick = guarded;
    chooser.install();
    const std::vector<std::string> items = {guarded + "/a", guarded + "/b", guarded + "/c"};
    for (const std::string& item : items) {
        writeFile(item, item);
    }
    auto grant = sandboxfs::createBookmarkForDir(guarded);
    ASSERT_TRUE(grant);
    sandboxfs::saveBookmark(guarded, *grant);
    const JournalFile journal{box.configDir() + "/velkin/moves.jsonl"};

    struct Case {
        const char* name;
        std::function<void()> prepare;  // before the run
        std::function<size_t()> run;    // how many items stayed
    };
    std::vector<JournalRecord> records;
    const Case cases[] = {
        {"move",
         [&] { injectFault(Call::RenameNoReplace, EACCES, kAlways, guarded + "/"); },
         [&] {
             auto failed = moveToTrash(items, appRequest);
             return failed ? failed->size() : 0;
         }},
        {"put back",
         [&] {
             sysfs::testing::reset();
             records = moveRecorded(items, journal);
             injectFault(Call::Open, EACCES, kAlways, guarded + "/" + sandboxfs::kProbeFileName);
             injectFault(Call::RenameNoReplace, EACCES, kAlways, box.trash() + "/");
         },
         [&] {
             const PutBackOutcome out =
                 putBack(records, &journal, PutBackOptions{.requestAccess = appRequest});
             return out.count(PutBackStatus::Refused);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        const AppleLikeBridge::Counts before = bridge.counts();
        const int shownBefore = chooser.shown;
        AppleLikeBridge::Counts during;
        {
            AccessRun run;
            EXPECT_EQ(c.run(), items.size());
            during = bridge.counts();
        }
        const AppleLikeBridge::Counts after = bridge.counts();
        EXPECT_EQ(chooser.shown - shownBefore, 3);
        EXPECT_EQ(during.resolved - before.resolved, 1);
        EXPECT_EQ(during.started - before.started, 1);
        EXPECT_EQ(during.stopped, before.stopped) << "held for the whole run";
        EXPECT_EQ(after.started, after.stopped);
    }

    // Outside a run, a grant's access lasts for the action alone.
    sysfs::testing::reset();
    injectFault(Call::Open, EACCES, 1, guarded + "/" + sandboxfs::kProbeFileName);
    AppleLikeBridge::Counts inside;
    EXPECT_FALSE(sandboxfs::WithFolderWriteAccess(guarded, "", [&](const std::string&) {
        inside = bridge.counts();
        return Error{};
    }));
    EXPECT_EQ(inside.started, inside.stopped + 1);
    EXPECT_EQ(bridge.counts().started, bridge.counts().stopped);
}

}  // namespace
}  // namespace velkin
