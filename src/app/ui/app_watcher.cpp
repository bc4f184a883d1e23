#include "app/ui/app_watcher.h"

#include <QFileSystemWatcher>
#include <QPointer>
#include <QTimer>
#include <set>

#include <sys/stat.h>

#include "app/jobs/worker.h"
#include "core/fs/glob.h"
#include "core/fs/paths.h"
#include "core/scan/appmeta.h"
#include "core/unicode.h"

namespace velkin::app {

namespace {

// A folder of apps holds a few hundred; the bound keeps one filled on purpose from costing
// the UI thread.
constexpr size_t kMaxEntries = 4096;
// Each watched folder costs a watch of the system's (inotify's are limited per user).
constexpr size_t kMaxSubfolders = 64;

bool isFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isBundleName(const std::string& name)
{
    return name.size() > 4 && equalFold(std::string_view(name).substr(name.size() - 4), ".app");
}

// The bundles directly in `folder` that are not in `known`, read: a few small files each.
std::vector<WatchedApp> readNew(const std::string& folder, const std::map<std::string, WatchedApp>& known,
                                std::set<std::string>& present)
{
    std::vector<WatchedApp> out;
    for (const DirEntry& e : listEntries(folder, kMaxEntries)) {
        if (!e.isDir || !isBundleName(e.name)) {
            continue;
        }
        const std::string path = joinPath(folder, e.name);
        present.insert(path);
        if (known.contains(path)) {
            continue;
        }
        // Bounded reads of one small file: what cannot be read is no app to offer for.
        const auto meta = readAppMeta(path);
        if (meta && !meta->BundleID.empty()) {
            out.push_back(WatchedApp{path, meta->BundleID, meta->Name});
        }
    }
    return out;
}

}  // namespace

AppWatcher::AppWatcher(std::vector<std::string> folders, Grace grace,
                       std::function<void(const WatchedApp&)> gone, QObject* parent)
    : QObject(parent), grace_(std::move(grace)), gone_(std::move(gone)),
      watcher_(new QFileSystemWatcher(this))
{
    for (std::string& folder : folders) {
        folder = cleanPath(folder);
        if (!isFolder(folder)) {
            continue;
        }
        folders_.push_back(folder);
        // A vendor's folder of apps one level down too ("/Applications/Acme/Tool.app"); not
        // in the Downloads, the Desktop or the shared folder, whose folders are anything.
        if (const std::string name = baseName(folder);
            name == "Downloads" || name == "Desktop" || name == "Shared") {
            continue;
        }
        size_t subfolders = 0;
        for (const DirEntry& e : listEntries(folder, kMaxEntries)) {
            if (e.isDir && !isBundleName(e.name) && !e.name.starts_with('.') &&
                subfolders < kMaxSubfolders) {
                ++subfolders;
                folders_.push_back(joinPath(folder, e.name));
            }
        }
    }
    for (const std::string& folder : folders_) {
        watcher_->addPath(QString::fromStdString(folder));
    }
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &AppWatcher::folderChanged);
    // Hundreds of Info.plists, cold after a restart: read on a worker, never while the window
    // opens.
    indexer_ = std::make_unique<Worker>(
        [this, folders = folders_](std::stop_token stop, const Worker::Outbox& outbox) {
            std::map<std::string, WatchedApp> index;
            for (const std::string& folder : folders) {
                if (stop.stop_requested()) {
                    return;
                }
                std::set<std::string> present;
                for (WatchedApp& app : readNew(folder, {}, present)) {
                    const std::string path = app.path;
                    index.emplace(path, std::move(app));
                }
            }
            outbox.post([this, index = std::move(index)]() mutable {
                apps_ = std::move(index);
                indexed_ = true;
                // What changed while it was read: new bundles read, those gone waited for.
                for (const std::string& folder : folders_) {
                    waitForReturn(relist(folder));
                }
            });
        });
}

AppWatcher::~AppWatcher() = default;

std::vector<WatchedApp> AppWatcher::apps() const
{
    std::vector<WatchedApp> out;
    for (const auto& [path, app] : apps_) {
        out.push_back(app);
    }
    return out;
}

std::vector<WatchedApp> AppWatcher::relist(const std::string& folder)
{
    std::set<std::string> present;
    for (WatchedApp& app : readNew(folder, apps_, present)) {
        const std::string path = app.path;
        apps_.emplace(path, std::move(app));
    }
    std::vector<WatchedApp> missing;
    for (auto it = apps_.begin(); it != apps_.end();) {
        if (parentDir(it->first) == folder && !present.contains(it->first)) {
            missing.push_back(std::move(it->second));
            it = apps_.erase(it);
        } else {
            ++it;
        }
    }
    return missing;
}

void AppWatcher::folderChanged(const QString& folder)
{
    if (!indexed_) {
        return;  // the index, once here, lists every folder again
    }
    waitForReturn(relist(cleanPath(folder.toStdString())));
}

void AppWatcher::waitForReturn(std::vector<WatchedApp> missing)
{
    for (WatchedApp& app : missing) {
        QPointer<AppWatcher> self(this);
        auto done = [self, app = std::move(app)] {
            if (self) {
                self->graceOver(app);
            }
        };
        if (grace_) {
            grace_(std::move(done));
        } else {
            QTimer::singleShot(kGraceMs, this, std::move(done));
        }
    }
}

void AppWatcher::graceOver(const WatchedApp& app)
{
    // Every folder again: the new copy of an update may have come to another one.
    for (const std::string& folder : folders_) {
        // Others gone meanwhile get a grace of their own.
        waitForReturn(relist(folder));
    }
    const std::string key = nameKey(app.identifier);
    for (const auto& [path, other] : apps_) {
        if (path == app.path || nameKey(other.identifier) == key) {
            return;
        }
    }
    if (gone_) {
        gone_(app);
    }
}

}  // namespace velkin::app
