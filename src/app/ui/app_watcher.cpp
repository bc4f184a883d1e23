#include "app/ui/app_watcher.h"

#include <QFileSystemWatcher>
#include <QPointer>
#include <QTimer>
#include <set>

#include <sys/stat.h>

#include "core/fs/glob.h"
#include "core/fs/paths.h"
#include "core/scan/appmeta.h"
#include "core/unicode.h"

namespace velkin::app {

namespace {

// A folder of apps holds a few hundred; the bound keeps one filled on purpose from costing
// the UI thread.
constexpr size_t kMaxEntries = 4096;

bool isFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isBundleName(const std::string& name)
{
    return name.size() > 4 && equalFold(std::string_view(name).substr(name.size() - 4), ".app");
}

}  // namespace

AppWatcher::AppWatcher(std::vector<std::string> folders, Grace grace,
                       std::function<void(const WatchedApp&)> gone, QObject* parent)
    : QObject(parent), grace_(std::move(grace)), gone_(std::move(gone)),
      watcher_(new QFileSystemWatcher(this))
{
    for (std::string& folder : folders) {
        folder = cleanPath(folder);
        if (isFolder(folder)) {
            folders_.push_back(folder);
            watcher_->addPath(QString::fromStdString(folder));
            relist(folder);
        }
    }
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &AppWatcher::folderChanged);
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
    for (const DirEntry& e : listEntries(folder, kMaxEntries)) {
        if (!e.isDir || !isBundleName(e.name)) {
            continue;
        }
        const std::string path = joinPath(folder, e.name);
        present.insert(path);
        if (apps_.contains(path)) {
            continue;
        }
        // Bounded reads of one small file: what cannot be read is no app to offer for.
        const auto meta = readAppMeta(path);
        if (meta && !meta->BundleID.empty()) {
            apps_.emplace(path, WatchedApp{path, meta->BundleID, meta->Name});
        }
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
