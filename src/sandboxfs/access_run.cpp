/*
 * Tracks folder access per thread as a chain of runs: the constructor makes a run the thread's
 * current one, open() starts and remembers accesses, and the destructor stops them and restores
 * the run before it. Runs must therefore end on the thread that made them, in reverse order of
 * creation.
 */
#include "access_run.h"

#include <cstdlib>
#include <memory>

#include "bridge_calls.h"

namespace velkin::sandboxfs {

namespace {

thread_local AccessRun* thisThreadsRun = nullptr;

}  // namespace

AccessRun::AccessRun(std::stop_token stop) : stop_(std::move(stop)), previous_(thisThreadsRun)
{
    thisThreadsRun = this;
}

AccessRun::~AccessRun()
{
    for (auto it = accesses_.rbegin(); it != accesses_.rend(); ++it) {
        bridgeCalls().stopAccessing(*it);
    }
    thisThreadsRun = previous_;
}

AccessRun* AccessRun::current()
{
    return thisThreadsRun;
}

std::expected<std::string, Error> AccessRun::open(const std::vector<unsigned char>& bookmark)
{
    if (bookmark.empty()) {
        return std::unexpected(Error::make("empty bookmark"));
    }
    auto known = resolved_.find(bookmark);
    if (known == resolved_.end()) {
        void* access = nullptr;
        std::unique_ptr<char, decltype(&std::free)> path(
            bridgeCalls().startAccessing(bookmark.data(), static_cast<long>(bookmark.size()),
                                         &access),
            &std::free);
        // Recorded even when no path came back, so that the destructor still stops it.
        if (access != nullptr) {
            accesses_.push_back(access);
        }
        std::optional<std::string> folder;
        if (path) {
            folder.emplace(path.get());
        }
        // A failure is remembered too, as nullopt: asking for that bookmark again in this run
        // fails without another bridge call.
        known = resolved_.emplace(bookmark, std::move(folder)).first;
    }
    if (!known->second) {
        return std::unexpected(Error::make("StartAccessingFromBookmark failed"));
    }
    return *known->second;
}

std::stop_token currentRunStop()
{
    return thisThreadsRun != nullptr ? thisThreadsRun->stop() : std::stop_token{};
}

}  // namespace velkin::sandboxfs
