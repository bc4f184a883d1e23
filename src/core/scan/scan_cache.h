#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/fs/file_stamp.h"
#include "core/receipts/receipts_cache.h"
#include "core/scan/app_identity.h"
#include "core/scan/installed_apps.h"
#include "core/scan/launchd_jobs.h"

namespace velkin {

struct OrphanIndex;  // core/scan/orphan_owners.h

// What scans keep from one to the next, for a caller that makes many (the window keeps one for
// its life and hands it to each scan through ScanRoots::cache): the identities of the installed
// apps and the parsed launchd jobs. Nothing in it is taken on trust. The folders are listed
// anew by every scan (the orphan scan's Library folders only when their stamps changed), so an
// app, a job or an entry added or removed is always seen; and before each use
// what an entry was read from is looked at again (every file and folder an identity was read
// from, the bundle itself included; each job file), and what stamps otherwise, cannot be looked
// at, or had changed too shortly before it was read for its times to show a second change, is
// read again. Safe to use from several threads; one reads at a time.
class ScanCache {
public:
    struct Options {
        // A source changed less than this before it was read is read again at the next use:
        // within a file system's tick (a second on HFS+, two on FAT) two changes bear the same
        // times.
        int64_t settleNs = 2'000'000'000;
    };
    ScanCache() : ScanCache(Options{}) {}
    explicit ScanCache(Options opts) : opts_(opts), receipts_({.settleNs = opts.settleNs}) {}
    ScanCache(const ScanCache&) = delete;
    ScanCache& operator=(const ScanCache&) = delete;

    // As readAppIdentity(appPath, SignatureTrust::ClaimsOnly), with its matcher. `seen`, when
    // given, is what lstat(2) of appPath said just before: a folder there is not looked at again.
    std::shared_ptr<const IndexedIdentity> installedIdentity(const std::string& appPath,
                                                             const struct stat* seen = nullptr);

    // As readLaunchdJobs(folder).
    std::vector<LaunchdJob> launchdJobs(const std::string& folder);

    // As listEntries(folder, maxEntries), taken again while the folder stamps as it did before
    // it was listed: no entry is added, removed or renamed without changing its folder's stamp.
    std::vector<DirEntry> folderEntries(const std::string& folder, size_t maxEntries);

    // The orphan scan's index of the installed apps as the last one left it, or none; the
    // next scan takes it only when its own listing and identities come out the same.
    std::shared_ptr<const OrphanIndex> orphanIndex() const;
    void keepOrphanIndex(std::shared_ptr<const OrphanIndex> index);

    // What was read rather than reused since the cache was made.
    struct Reads {
        size_t identities = 0;
        size_t jobFiles = 0;
        size_t folders = 0;  // by folderEntries
    };
    Reads reads() const;

    // Each package receipt with its top-level payload paths, for every drop's receipts index
    // (InstallRecords), checked against the receipt and its bill of materials the same way.
    ReceiptsCache& receipts() { return receipts_; }

private:
    struct Identity {
        IdentitySources sources;
        std::shared_ptr<const IndexedIdentity> identity;
        bool settled = false;
    };
    struct Job {
        FileStamp stamp;
        std::optional<LaunchdJob> job;  // none: the file is skipped
        bool settled = false;
    };
    using JobFolder = std::unordered_map<std::string, Job>;  // by file name
    struct Listing {
        FileStamp stamp;
        size_t maxEntries = 0;
        std::vector<DirEntry> entries;
        bool settled = false;
    };

    Options opts_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Identity> identities_;  // by the bundle's path
    std::unordered_map<std::string, JobFolder> jobs_;       // by the folder
    std::shared_ptr<const OrphanIndex> orphanIndex_;
    std::unordered_map<std::string, Listing> listings_;  // by the folder
    Reads reads_;
    ReceiptsCache receipts_;
};

}  // namespace velkin
