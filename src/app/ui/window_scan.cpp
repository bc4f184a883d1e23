// The window's scan of a drop: the job, the apps it lists and their facts.

#include "app/ui/main_window.h"

#include <QLabel>
#include <QMessageBox>

#include "app/app_facts.h"
#include "app/background_mark.h"
#include "app/system_extension_mark.h"
#include "app/jobs/worker.h"
#include "app/results/hits_model.h"
#include "app/ui/message_queue.h"
#include "app/ui/status_texts.h"
#include "core/fs/privacy_access.h"
#include "core/scan/drop.h"

namespace velkin::app {

namespace {

// The header's line under an app's name: its installer, then what macOS keeps of it.
QString headerLine(const AppFacts& facts)
{
    return withSystemExtensionMark(withBackgroundMark(facts.installer, facts.background),
                                   facts.systemExtension);
}

}  // namespace

void MainWindow::onDrop(const QStringList& paths)
{
    std::vector<std::string> given;
    bool anyApp = false;
    for (const QString& path : paths) {
        given.push_back(path.toStdString());
        anyApp = anyApp || isAppPath(given.back());
    }
    if (!anyApp) {
        messages_->information(QStringLiteral("Invalid drop"),
                               QStringLiteral("Please drop one or more .app bundles."));
        return;
    }
    if (closed_) {
        return;
    }
    // One job at a time: a drop during one is refused rather than queued, since it would
    // change the very list the running job works on.
    if (scanJob_ || orphanJob_) {
        messages_->information(QStringLiteral("Scan in progress"),
                               QStringLiteral("Please wait until the current scan has finished, "
                                              "or cancel it, before dropping more apps."));
        return;
    }
    if (moveJob_ || recheck_) {
        messages_->information(QStringLiteral("Move in progress"),
                               QStringLiteral("Please wait until the items have been moved to "
                                              "the Trash before dropping more apps."));
        return;
    }

    hold_.emplace(*prune_);
    scanApps_.clear();
    DropOptions options;
    options.roots = backend_.roots;
    options.protectedReason = backend_.checks.protectedReason;
    options.scanOne = backend_.scan;
    ScanJob::Events events;
    events.planned = [this](std::vector<DroppedApp> apps) { addDroppedApps(apps); };
    events.found = [this](int bundle, PreparedRows found, const AppOrigin& origin) {
        const int app = scanApps_[static_cast<std::size_t>(bundle)];
        AppFacts facts = hits_->appFacts(app);
        facts.installer = QString::fromStdString(origin.text());
        facts.origin = headerLine(facts);
        hits_->setAppFacts(app, std::move(facts));
        // An item found for two apps is listed under each.
        hits_->replaceAppHits(app, std::move(found));
        showList(!hits_->hits().empty());
    };
    events.failed = [this](int, const Error& error) { messages_->error(error); };
    events.indexGap = [this](const Error& why) {
        indexNotice_->setText(QString::fromStdString(indexGapNotice(why)));
        indexNotice_->show();
    };
    events.refusedFolders = [this](const std::vector<std::string>& folders) {
        refusedFolders_ = folders;
        setPrivacyNotice(QString::fromStdString(refusedFoldersNotice(folders.size())));
    };
    events.finished = [this](bool cancelled) { scanFinished(cancelled); };
    setPrivacyNotice({});  // until this scan meets such folders again
    refusedFolders_.clear();
    scanJob_ = std::make_unique<ScanJob>(std::move(given), std::move(options), std::move(events));
    leaveAppsPage();
    updateControls();
    updateProgress();
}

void MainWindow::addDroppedApps(const std::vector<DroppedApp>& apps)
{
    // The drop adds its apps to the list; an app listed already keeps its rows until its new
    // finds take their place.
    std::vector<std::pair<int, std::string>> newApps;
    for (const DroppedApp& dropped : apps) {
        const bool known = hits_->findApp(dropped.listed) >= 0;
        const int app = hits_->addApp(dropped.listed);
        scanApps_.push_back(app);
        if (!known) {
            newApps.emplace_back(app, dropped.listed);
        }
    }
    startFacts(std::move(newApps));
}


void MainWindow::startFacts(std::vector<std::pair<int, std::string>> apps)
{
    // Workers of earlier drops that are done go; the others finish on their own.
    std::erase_if(facts_, [](const std::unique_ptr<Worker>& w) { return w->finished(); });
    if (apps.empty()) {
        return;
    }
    auto running = backend_.checks.running;
    facts_.push_back(std::make_unique<Worker>(
        [this, apps = std::move(apps), running, store = backend_.backgroundStoreDir](
            std::stop_token stop, const Worker::Outbox& outbox) {
            // The store is read once for the drop, on first use.
            BackgroundMarks marks(store);
            for (const auto& [app, path] : apps) {
                if (stop.stop_requested()) {
                    return;
                }
                AppFacts facts = readAppFacts(path);
                facts.background = marks.listed(path);
                facts.systemExtension = hasSystemExtension(path);
                const bool runs = running && running(path);
                outbox.post([this, app, facts = std::move(facts), runs]() mutable {
                    // The installer comes with the app's finds, from the drop's own records.
                    facts.installer = hits_->appFacts(app).installer;
                    facts.origin = headerLine(facts);
                    hits_->setAppFacts(app, std::move(facts));
                    hits_->setAppWarning(app, runs ? kRunningWarning : QString());
                });
            }
        }));
}

void MainWindow::scanFinished(bool cancelled)
{
    scanJob_.reset();
    hold_.reset();
    bool foundAny = false;
    for (const int app : scanApps_) {
        foundAny = foundAny || hits_->appTotals(app).rows > 0;
    }
    if (!cancelled && !foundAny && !closed_) {
        messages_->information(QStringLiteral("No leftovers found"),
                               QStringLiteral("Nothing matching this app was found in common "
                                              "locations."));
    }
    showList(!hits_->hits().empty());
    endJob();
}

}  // namespace velkin::app
