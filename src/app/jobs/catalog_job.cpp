/*
 * Runs the whole listing of installed apps as one worker body, started by the constructor, from
 * cheap facts to slow size walks. Each stage posts closures to the outbox, which call the Events
 * handlers. The stages share `asked`, whose positions match the order in which rows were listed;
 * later results name their row by that number alone, so rows have to be posted first and in order.
 */
#include "app/jobs/catalog_job.h"

#include <chrono>

#include "app/app_facts.h"
#include "app/jobs/worker.h"
#include "app/ui/status_texts.h"
#include "core/fs/fsutil.h"

namespace velkin::app {

namespace {

// Rows and sizes go to the UI thread at most this often (or when a batch is full), so that
// neither a first screenful nor 300 sizes cost it more than a few short model changes.
constexpr auto kBatchInterval = std::chrono::milliseconds(100);
constexpr size_t kFirstBatch = 12;  // the first rows a window shows, before the rest is read
constexpr size_t kMostPerBatch = 256;

const QString kProtectedWarning = QStringLiteral("Protected by macOS");

}  // namespace

// `lastOpened` and `checks` are called on the worker's thread, so they must be usable there; only
// the `events` handlers go through the outbox.
CatalogJob::CatalogJob(CatalogOptions options, LastOpenedLookup lastOpened, AppChecks checks,
                       Events events)
{
    worker_ = std::make_unique<Worker>([options = std::move(options),
                                        lastOpened = std::move(lastOpened),
                                        checks = std::move(checks),
                                        events = std::move(events)](
                                           std::stop_token stop, const Worker::Outbox& outbox) {
        using Clock = std::chrono::steady_clock;
        const CatalogBundles bundles = catalogBundles(options, stop);
        CatalogSources sources(options.roots);
        std::vector<LastOpenedQuery> asked;
        std::vector<AppRow> batch;
        auto sent = Clock::now();
        bool first = true;
        // Sends the rows gathered so far and leaves `batch` empty for the next ones. The closure
        // holds its own copy of `events`, so it does not depend on the worker's body still
        // running.
        const auto flush = [&] {
            if (!batch.empty()) {
                outbox.post([events, rows = std::exchange(batch, {})]() mutable {
                    events.listed(std::move(rows));
                });
            }
            sent = Clock::now();
            first = false;
        };
        for (const std::string& path : bundles.paths) {
            // A stop here drops the rows not yet sent, and neither allListed nor finished follows.
            if (stop.stop_requested()) {
                return;
            }
            AppRow row;
            row.app = readCatalogApp(path);
            sources.decide(row.app);
            row.icon = readAppFacts(path).icon;
            // Taken before the row is moved into the batch, which would leave its path
            // unspecified.
            asked.push_back({row.app.path, row.app.identifier});
            batch.push_back(std::move(row));
            // The first batch waits for 12 rows however long they take; later ones go at 256 rows
            // or once 100 ms have passed, checked after each row.
            if ((first && batch.size() >= kFirstBatch) || batch.size() >= kMostPerBatch ||
                (!first && Clock::now() - sent >= kBatchInterval)) {
                flush();
            }
        }
        // The remainder: with 5 apps in all, this is the only batch.
        flush();
        outbox.post([events, bound = QString::fromStdString(bundles.boundReached)] {
            events.allListed(bound);
        });

        if (lastOpened && !asked.empty() && !stop.stop_requested()) {
            const std::vector<LastOpened> when = lastOpened(asked);
            std::vector<std::pair<int, LastOpened>> out;
            // Bounded by both lists, so a shorter answer leaves the last rows without a date and a
            // longer one names no row that does not exist.
            for (size_t i = 0; i < when.size() && i < asked.size(); ++i) {
                out.emplace_back(static_cast<int>(i), when[i]);
            }
            outbox.post([events, out = std::move(out)]() mutable {
                events.lastOpened(std::move(out));
            });
        }
        std::vector<std::pair<int, QString>> warnings;
        for (size_t i = 0; i < asked.size() && !stop.stop_requested(); ++i) {
            const std::string& path = asked[i].path;
            // One warning per row at most: protection wins, and the running check is then not
            // made. A check that was not supplied is skipped.
            if (checks.protectedReason && !checks.protectedReason(path).empty()) {
                warnings.emplace_back(static_cast<int>(i), kProtectedWarning);
            } else if (checks.running && checks.running(path)) {
                warnings.emplace_back(static_cast<int>(i), kRunningWarning);
            }
        }
        if (!warnings.empty()) {
            outbox.post([events, warnings = std::move(warnings)]() mutable {
                events.warnings(std::move(warnings));
            });
        }

        std::vector<std::pair<int, int64_t>> sizes;
        // Restarted, so that the time spent on the stages before does not send the first size
        // alone.
        sent = Clock::now();
        SizeWalkControl control;
        control.stop = stop;
        for (size_t i = 0; i < asked.size(); ++i) {
            if (stop.stop_requested()) {
                return;
            }
            const auto bytes = dirOrFileSize(asked[i].path, control);
            // A bundle that cannot be measured shows no size rather than a short one.
            sizes.emplace_back(static_cast<int>(i), bytes ? *bytes : kUnmeasured);
            if (sizes.size() >= kMostPerBatch || Clock::now() - sent >= kBatchInterval) {
                outbox.post([events, s = std::exchange(sizes, {})]() mutable {
                    events.sized(std::move(s));
                });
                sent = Clock::now();
            }
        }
        // The last sizes and the end share one post, so finished comes after every size, and also
        // when there was nothing to measure.
        outbox.post([events, s = std::move(sizes)]() mutable {
            if (!s.empty()) {
                events.sized(std::move(s));
            }
            events.finished();
        });
    });
}

// Defined here because the header only declares Worker, and unique_ptr needs the complete type to
// delete it.
CatalogJob::~CatalogJob() = default;

void CatalogJob::requestStop()
{
    worker_->requestStop();
}

bool CatalogJob::finished() const
{
    return worker_->finished();
}

}  // namespace velkin::app
