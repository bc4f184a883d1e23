#include "core/scan/find_sink.h"

#include "core/fs/fsutil.h"
#include "core/fs/paths.h"

namespace velkin {

void FindSink::add(const std::string& path, FindKind kind, FindScope scope, bool selected,
                   std::string reason, bool namedExactly)
{
    std::string clean = cleanPath(path);
    if ((judge_ && !judge_->mayList(clean, namedExactly)) ||
        (never_ && never_->excludesPath(clean))) {
        return;
    }
    if (const auto it = seen_.find(clean); it != seen_.end()) {
        // Found again on firmer ground (a job runs the tool a name only extended): the firmer
        // finding ticks it. Kind and scope stay those of the first finding.
        if (it->second >= 0 && selected && !hits_[static_cast<size_t>(it->second)].Selected) {
            hits_[static_cast<size_t>(it->second)].Selected = true;
            hits_[static_cast<size_t>(it->second)].Reason = std::move(reason);
        }
        return;
    }
    seen_.emplace(clean, -1);
    if (stopped()) {
        return;
    }
    SizeWalkControl walk;
    walk.stop = control_.stop;
    if (control_.progress) {
        walk.progress = [this](int64_t bytes, int64_t) {
            control_.progress(ScanProgress{items_, bytes_ + bytes});
        };
    }
    const auto size = dirOrFileSize(clean, walk);
    if (!size) {
        if (size.error().is(errCancelled)) {
            cancelled_ = true;
        }
        return;
    }
    if (!selected) {
        reason += "; unticked";
    }
    seen_[clean] = static_cast<int>(hits_.size());
    hits_.push_back(Hit{clean, kind, scope, *size, selected, std::move(reason)});
    ++items_;
    bytes_ += *size;
    if (control_.progress) {
        control_.progress(ScanProgress{items_, bytes_});
    }
}

std::optional<bool> FindSink::listed(const std::string& path) const
{
    const auto it = seen_.find(path);
    if (it == seen_.end() || it->second < 0) {
        return std::nullopt;
    }
    return hits_[static_cast<size_t>(it->second)].Selected;
}

std::optional<std::pair<std::string, bool>> FindSink::holder(const std::string& path) const
{
    // Asked for every launchd job of a drop, per bundle: the finds are tens, the jobs thousands.
    const Hit* best = nullptr;
    for (const Hit& h : hits_) {
        if (path.size() > h.Path.size() && path[h.Path.size()] == '/' &&
            path.starts_with(h.Path) && (!best || h.Path.size() > best->Path.size())) {
            best = &h;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return std::pair{best->Path, best->Selected};
}

void FindSink::untickNearRefused()
{
    for (Hit& h : hits_) {
        if (!h.Selected || !judge_ || h.Kind == FindKind::App) {
            continue;
        }
        if (const std::string dir = judge_->refusedNear(h.Path); !dir.empty()) {
            h.Selected = false;
            h.Reason += "; Velkin could not look in " + dir + ": check first; unticked";
        }
    }
}

std::vector<Hit> FindSink::take()
{
    sortHits(hits_);
    seen_.clear();
    return std::move(hits_);
}

}  // namespace velkin
