#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/scan/hit.h"
#include "core/scan/ownership.h"
#include "core/scan/scanner.h"

namespace velkin {

// Where every rule of one bundle's scan puts what it found: each path once, measured, with the
// scan's progress told and its stop heeded.
class FindSink {
public:
    // Keeps a reference to `control`, which must outlive the sink.
    explicit FindSink(const ScanControl& control) : control_(control) {}

    // Records `path` once, measured; the first finding of a path keeps its kind and scope. A
    // path found again on firmer ground (ticked where it was not) is ticked, with that reason.
    // Nothing the judge keeps off the list (OwnershipJudge::mayList) is recorded, whichever
    // rule names it; `namedExactly` as there.
    void add(const std::string& path, FindKind kind, FindScope scope, bool selected,
             std::string reason, bool namedExactly = false);

    // The items the user chose never to see listed; none when null. Must outlive the sink.
    void exclude(const NeverList* never) { never_ = never; }

    // The judge whose protected list every later add heeds; must outlive the sink's use.
    void guard(const OwnershipJudge& judge) { judge_ = &judge; }

    // Whether `path` (cleaned) was listed, and then whether ticked.
    std::optional<bool> listed(const std::string& path) const;

    // The listed path that `path` (cleaned) lies below, nearest first, and whether it is
    // ticked; none when nothing listed holds it.
    std::optional<std::pair<std::string, bool>> holder(const std::string& path) const;

    // A stop was requested, or a size walk was cut short by one.
    bool stopped() const { return cancelled_ || control_.stop.stop_requested(); }

    // Unticks, with that reason, what a folder privacy protection refused may hold more of
    // (OwnershipJudge::refusedNear). Asked once every rule has listed what it looks in: a
    // folder refused late hides as much as one refused first.
    void untickNearRefused();

    // The finds, sorted by sortHits.
    std::vector<Hit> take();

private:
    const ScanControl& control_;
    const OwnershipJudge* judge_ = nullptr;
    const NeverList* never_ = nullptr;
    std::vector<Hit> hits_;
    std::unordered_map<std::string, int> seen_;  // path → index in hits_, or -1
    int64_t items_ = 0;
    int64_t bytes_ = 0;
    bool cancelled_ = false;
};

}  // namespace velkin
