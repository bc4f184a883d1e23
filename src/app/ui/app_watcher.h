#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QFileSystemWatcher;

namespace velkin::app {

class Worker;

// What the window keeps of an app it saw in a watched folder, to know it once it is gone.
struct WatchedApp {
    std::string path;        // the bundle where it was
    std::string identifier;  // CFBundleIdentifier as written
    std::string name;        // as Finder names it (CFBundleDisplayName, CFBundleName, file name)
};

// Watches folders of apps (/Applications, ~/Applications) while the window is open, through
// QFileSystemWatcher: FSEvents on the Mac, inotify here; nothing is polled. It keeps the
// identity of each bundle directly in them or in their subfolders (a vendor's folder; at most 64
// a folder, watched as they come and dropped as they go; none of the Downloads, Desktop and
// /Users/Shared). A subfolder that turns into a link is no longer listed, nor a folder that was
// a real one when it started. When one goes, `grace` is asked to call back after
// the few seconds an update takes; then, unless a bundle of the same identifier is in the
// folders again (an update: old copy out, new copy in), `gone` hears of it.
class AppWatcher : public QObject {
    Q_OBJECT

public:
    // Calls `done` once the grace is over; the program's waits a few seconds on a timer.
    using Grace = std::function<void(std::function<void()> done)>;

    // Watches `folders` (those that exist) at once, and indexes them on a worker. An empty
    // `grace` waits kGraceMs.
    AppWatcher(std::vector<std::string> folders, Grace grace,
               std::function<void(const WatchedApp&)> gone, QObject* parent = nullptr);
    ~AppWatcher() override;

    static constexpr int kGraceMs = 4000;

    // The apps indexed now, by path.
    std::vector<WatchedApp> apps() const;
    // Whether the first index is in: until then no app can be missed.
    bool indexed() const { return indexed_; }
    // The folders watched now: those given that exist, then their vendors' folders.
    const std::vector<std::string>& folders() const { return folders_; }

private:
    void folderChanged(const QString& folder);
    // Watches the subfolders `root` holds now and drops those it no longer holds; returns those
    // dropped.
    std::vector<std::string> syncSubfolders(const std::string& root,
                                            std::vector<std::string>& added);
    // Lists `folder` again: new bundles read, missing ones handed back.
    std::vector<WatchedApp> relist(const std::string& folder);
    void waitForReturn(std::vector<WatchedApp> missing);
    void graceOver(const WatchedApp& app);

    std::vector<std::string> folders_;
    std::map<std::string, std::set<std::string>> subfolders_;  // by the root that holds them
    std::set<std::string> linkedRoots_;  // given as links: the only folders listed through one
    Grace grace_;
    std::function<void(const WatchedApp&)> gone_;
    QFileSystemWatcher* watcher_ = nullptr;
    std::map<std::string, WatchedApp> apps_;  // by path
    bool indexed_ = false;
    std::unique_ptr<Worker> indexer_;  // last: it stops before the rest goes
};

}  // namespace velkin::app
