#include "app/ui/app_watcher.h"

#include <QFileSystemWatcher>
#include <QPointer>
#include <QTimer>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>

#include "app/jobs/worker.h"
#include "core/fs/glob.h"
#include "core/fs/sysfs.h"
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

bool isVendorName(const std::string& name)
{
    return !isBundleName(name) && !name.starts_with('.');
}

// The entries of `folder`; none when it is a link now (`follow` unset), or not a folder.
std::vector<DirEntry> listFolder(const std::string& folder, bool follow)
{
    return follow ? listEntries(folder, kMaxEntries) : listEntriesNoFollow(folder, kMaxEntries);
}

// The bundles directly in `folder` that are not in `known`, read: a few small files each.
std::vector<WatchedApp> readNew(const std::string& folder, bool follow,
                                const std::map<std::string, WatchedApp>& known,
                                std::set<std::string>& present)
{
    std::vector<WatchedApp> out;
    for (const DirEntry& e : listFolder(folder, follow)) {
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
        if (struct stat st {}; ::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            linkedRoots_.insert(folder);
        }
        // A vendor's folder of apps one level down too ("/Applications/Acme/Tool.app"); not
        // in the Downloads, the Desktop or the shared folder, whose folders are anything.
        if (const std::string name = baseName(folder);
            name != "Downloads" && name != "Desktop" && name != "Shared") {
            subfolders_[folder];
        }
    }
    for (const std::string& folder : std::vector<std::string>(folders_)) {
        watcher_->addPath(QString::fromStdString(folder));
        if (subfolders_.contains(folder)) {
            std::vector<std::string> added;
            syncSubfolders(folder, added);
        }
    }
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &AppWatcher::folderChanged);
    // Hundreds of Info.plists, cold after a restart: read on a worker, never while the window
    // opens.
    indexer_ = std::make_unique<Worker>(
        [this, folders = folders_, linkedRoots = linkedRoots_](std::stop_token stop,
                                                               const Worker::Outbox& outbox) {
            std::map<std::string, WatchedApp> index;
            for (const std::string& folder : folders) {
                if (stop.stop_requested()) {
                    return;
                }
                std::set<std::string> present;
                const bool follow = linkedRoots.contains(folder);
                for (WatchedApp& app : readNew(folder, follow, {}, present)) {
                    const std::string path = app.path;
                    index.emplace(path, std::move(app));
                }
            }
            outbox.post([this, index = std::move(index)]() mutable {
                apps_ = std::move(index);
                indexed_ = true;
                // What changed while it was read: new bundles read, those gone waited for.
                std::vector<std::string> dropped;
                for (const auto& [root, subs] : subfolders_) {
                    std::vector<std::string> added;
                    std::ranges::move(syncSubfolders(root, added), std::back_inserter(dropped));
                }
                std::vector<WatchedApp> missing;
                for (const std::string& folder : folders_) {
                    std::ranges::move(relist(folder), std::back_inserter(missing));
                }
                for (const std::string& folder : dropped) {
                    std::ranges::move(relist(folder), std::back_inserter(missing));
                }
                waitForReturn(std::move(missing));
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

std::vector<std::string> AppWatcher::syncSubfolders(const std::string& root,
                                                    std::vector<std::string>& added)
{
    std::set<std::string>& subs = subfolders_[root];
    std::set<std::string> now;
    for (const DirEntry& e : listFolder(root, linkedRoots_.contains(root))) {
        // A link's d_type is no folder's: a vendor's folder turned link is dropped here.
        if (e.isDir && isVendorName(e.name)) {
            now.insert(joinPath(root, e.name));
        }
    }
    std::vector<std::string> dropped;
    for (auto it = subs.begin(); it != subs.end();) {
        if (now.contains(*it)) {
            ++it;
            continue;
        }
        // Gone already when it was removed: the system dropped its watch with it.
        watcher_->removePath(QString::fromStdString(*it));
        std::erase(folders_, *it);
        dropped.push_back(*it);
        it = subs.erase(it);
    }
    for (const std::string& folder : now) {
        if (subs.size() >= kMaxSubfolders) {
            break;
        }
        if (subs.insert(folder).second) {
            watcher_->addPath(QString::fromStdString(folder));
            folders_.push_back(folder);
            added.push_back(folder);
        }
    }
    return dropped;
}

std::vector<WatchedApp> AppWatcher::relist(const std::string& folder)
{
    std::set<std::string> present;
    for (WatchedApp& app : readNew(folder, linkedRoots_.contains(folder), apps_, present)) {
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

void AppWatcher::folderChanged(const QString& changed)
{
    const std::string folder = cleanPath(changed.toStdString());
    // Watched as soon as they come, even before the index is in: it lists every folder watched.
    std::vector<std::string> added;
    std::vector<std::string> dropped;
    if (subfolders_.contains(folder)) {
        dropped = syncSubfolders(folder, added);
    }
    if (!indexed_) {
        return;
    }
    std::vector<WatchedApp> missing = relist(folder);
    // A vendor's folder moved in holds its apps already; one that went, or turned link, took
    // them along.
    for (const std::string& sub : added) {
        std::ranges::move(relist(sub), std::back_inserter(missing));
    }
    for (const std::string& sub : dropped) {
        std::ranges::move(relist(sub), std::back_inserter(missing));
    }
    waitForReturn(std::move(missing));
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
