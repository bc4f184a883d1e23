#include "core/trash/outcome_report.h"

#include <limits>
#include <set>
#include <unordered_map>

#include "core/format.h"
#include "core/fs/paths.h"

namespace velkin {

namespace {

void addBytes(int64_t& total, int64_t more)
{
    if (more > 0 && total > std::numeric_limits<int64_t>::max() - more) {
        total = std::numeric_limits<int64_t>::max();
    } else if (more > 0) {
        total += more;
    }
}

// The reason without the "move <path> to Trash: " the mover puts in front.
std::string reasonOf(const Error& err)
{
    const Error inner = err.cause() ? err.cause() : err;
    return inner.message();
}

bool below(const std::string& path, const std::set<std::string>& others)
{
    for (std::string up = parentDir(path); up != path;) {
        if (others.contains(up)) {
            return true;
        }
        const std::string next = parentDir(up);
        if (next == up) {
            break;
        }
        up = next;
    }
    return false;
}

}  // namespace

std::string itemCount(size_t n)
{
    return std::to_string(n) + (n == 1 ? " item" : " items");
}

bool OutcomeReport::clean() const
{
    return left.empty() && refused.empty() && declined.empty() && gone.empty() && notTried == 0 &&
           !stopped && unrecorded.empty() && ended.empty();
}

std::string OutcomeReport::headline(bool dryRun) const
{
    const std::string count = itemCount(done);
    const std::string size = done > 0 ? " (" + formatBytes(bytes) + ")" : "";
    if (kind == Kind::Move) {
        return "Moved " + count + size + " to the Trash.";
    }
    return std::string(dryRun ? "Would put back " : "Put back ") + count + size + ".";
}

OutcomeReport reportMove(const std::vector<MoveItem>& sent, const MoveOutcome& outcome)
{
    OutcomeReport r;
    r.kind = OutcomeReport::Kind::Move;
    std::unordered_map<std::string, int64_t> sizes;
    for (const MoveItem& item : sent) {
        sizes.try_emplace(item.path, item.sizeBytes);
    }
    std::set<std::string> moved;
    for (const std::string& p : outcome.moved) {
        moved.insert(cleanPath(p));
    }
    std::set<std::string> counted;
    for (const std::string& p : outcome.moved) {
        if (!counted.insert(p).second) {
            continue;
        }
        ++r.done;
        // Inside a folder moved in the same run: its bytes are the folder's already.
        if (!below(cleanPath(p), moved)) {
            auto it = sizes.find(p);
            addBytes(r.bytes, it == sizes.end() ? 0 : it->second);
        }
    }
    for (const auto& n : outcome.notMoved) {
        r.left.push_back({n.path, reasonOf(n.reason)});
    }
    r.refused = outcome.failedPerm;
    r.declined = outcome.declined;
    r.stopped = outcome.stopped;
    r.notTried = outcome.tried < sent.size() ? sent.size() - outcome.tried : 0;
    if (outcome.recordRefused) {
        r.unrecorded = outcome.recordRefused.message();
    } else if (outcome.journalError) {
        r.unrecorded = outcome.journalError.message();
    }
    if (outcome.ended) {
        r.ended = outcome.ended.message();
    }
    return r;
}

OutcomeReport reportPutBack(const PutBackOutcome& outcome)
{
    OutcomeReport r;
    r.kind = OutcomeReport::Kind::PutBack;
    for (const PutBackResult& res : outcome.results) {
        const std::string& path = res.record.item.originalPath;
        switch (res.status) {
            case PutBackStatus::PutBack:
                ++r.done;
                addBytes(r.bytes, res.record.item.sizeBytes);
                break;
            case PutBackStatus::AlreadyBack:
                ++r.alreadyBack;
                break;
            case PutBackStatus::NotInTrash:
                r.gone.push_back(path);
                break;
            case PutBackStatus::Refused:
                r.refused.push_back(path);
                break;
            case PutBackStatus::Declined:
                r.declined.push_back(path);
                break;
            case PutBackStatus::Taken:
                r.left.push_back({path, "something else is in its place now"});
                break;
            case PutBackStatus::Failed:
                r.left.push_back({path, res.error.message()});
                break;
        }
    }
    r.stopped = outcome.stopped;
    if (outcome.journalError) {
        r.unrecorded = outcome.journalError.message();
    }
    return r;
}

}  // namespace velkin
