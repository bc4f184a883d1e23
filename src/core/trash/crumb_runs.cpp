#include "core/trash/crumb_runs.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <set>

#include "core/trash/breadcrumb.h"
#include "core/trash/trash.h"
#include "core/trash/volume_trash.h"

namespace velkin {

namespace {

// Run names begin with the time of the move in UTC ("20261214-101502-..."); 0 for any other.
int64_t timeOfRunName(const std::string& run)
{
    std::tm utc{};
    char rest = 0;
    if (std::sscanf(run.c_str(), "%4d%2d%2d-%2d%2d%2d%c", &utc.tm_year, &utc.tm_mon, &utc.tm_mday,
                    &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &rest) != 7 ||
        rest != '-') {
        return 0;
    }
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    const std::time_t t = ::timegm(&utc);
    return t < 0 ? 0 : static_cast<int64_t>(t);
}

}  // namespace

void addBreadcrumbRuns(JournalRuns& runs)
{
    std::vector<JournalRecord> records;
    if (auto trash = trashDir()) {
        records = recordsFromBreadcrumbs(*trash);
    }
    for (const VolumeTrash& volume : existingVolumeTrashes(::geteuid())) {
        for (JournalRecord& r : recordsFromBreadcrumbs(volume.path)) {
            // Put back takes an item from a volume's Trash only for a record that names it.
            r.item.volume = volume.mountPoint;
            r.item.volumeDevice = volume.device;
            records.push_back(std::move(r));
        }
    }
    std::set<std::string> known;
    for (const JournalRun& run : runs.runs) {
        known.insert(run.id);
    }
    std::map<std::string, JournalRun> found;
    for (JournalRecord& r : records) {
        if (known.contains(r.run)) {
            continue;
        }
        auto [it, fresh] = found.try_emplace(r.run);
        JournalRun& run = it->second;
        if (fresh) {
            run.id = r.run;
            run.time = timeOfRunName(r.run);
            run.fromBreadcrumbs = true;
        }
        r.seq = run.items.size();
        r.time = run.time;
        run.items.push_back(std::move(r));
    }
    // Names begin with their time: the last is the newest.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        runs.runs.push_back(std::move(it->second));
    }
}

}  // namespace velkin
