#pragma once

#include <optional>
#include <utility>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/fs/glob.h"
#include "core/fs/leading_resolver.h"
#include "core/library/layout.h"
#include "core/scan/claim.h"

namespace velkin {

class ScanCache;  // core/scan/scan_cache.h

// What a scan needs of one launchd property list in a LaunchAgents or LaunchDaemons folder.
struct LaunchdJob {
    std::string file;     // the property list's name in its folder
    std::string label;    // Label, or empty
    std::string program;  // Program, else the first element of ProgramArguments, or empty
    // AssociatedBundleIdentifiers (one string or an array): the apps the job belongs to, as
    // macOS shows them in the Login Items settings.
    std::vector<std::string> associatedBundles;
};

// The jobs of the "*.plist" files directly inside `folder`, in byte order of their names. Each
// file is read with the bounded property-list reader; a file that is no regular file, too large
// or no property list is skipped. At most 32768 files are looked at.
std::vector<LaunchdJob> readLaunchdJobs(const std::string& folder);

// readLaunchdJobs in two steps: the entries of `folder` it looks at, and one file's job (none
// when the file is skipped).
std::vector<DirEntry> listJobFiles(const std::string& folder);
std::optional<LaunchdJob> readLaunchdJob(const std::string& folder, const std::string& name);

// A job with what every bundle of a drop compares it by, worked out once per drop.
struct KnownJob {
    LaunchdJob job;
    std::string program;      // cleaned, as written; empty when there is none
    std::string realProgram;  // where links lead it, or `program` when it does not resolve
    std::string folder;       // the folder `program` lies in
    std::string labelKey;
    std::vector<std::string> associatedKeys;
};

// The jobs of the launchd folders a drop looks at, each folder read once per drop (from
// `cache` when there is one: only the files that changed since are read again), and each
// folder their programs lie in resolved once.
class LaunchdJobs {
public:
    explicit LaunchdJobs(ScanCache* cache = nullptr) : cache_(cache) {}
    const std::vector<KnownJob>& in(const std::string& dir);

private:
    ScanCache* cache_;
    LeadingResolver resolver_;
    std::unordered_map<std::string, std::vector<KnownJob>> jobs_;
};

// What the launchd rules ask of one bundle's scan.
class LaunchdScan {
public:
    virtual ~LaunchdScan() = default;
    virtual bool stopped() const = 0;
    // Whether the scan has listed `path` (cleaned), and then whether ticked.
    virtual std::optional<bool> listed(const std::string& path) const = 0;
    // Lists `dir`/`name` when it exists; a firmer, ticked finding ticks an unticked one.
    virtual void add(const std::string& dir, std::string_view name, FindKind kind,
                     FindScope scope, const Claim& claim) = 0;
    // The app's own identifier or helper label whose key is `key`, if any.
    virtual const IdentityPart* label(const std::string& key) const = 0;
    // Weighs another installed app's claim on `key`: false when the entry is that app's;
    // otherwise `claim` is left unticked where it is shared.
    virtual bool contest(const std::string& key, Claim& claim) = 0;
    // Another installed app whose identifier is `key`, or empty.
    virtual std::string appWithIdentifier(const std::string& key) const = 0;
    // True when `realProgram` lies inside the dropped bundle.
    virtual bool insideBundle(const std::string& realProgram) const = 0;
    // The folder the scan listed that holds `program`, and whether it is ticked; none when no
    // listed folder holds it.
    virtual std::optional<std::pair<std::string, bool>> listedFolderHolding(
        const std::string& program) const = 0;
};

struct LaunchdFolder {
    std::string dir;
    FindScope scope;
};

// The jobs in `folders` that run a program inside the bundle or a helper tool the scan found,
// carry one of the app's labels or name it in AssociatedBundleIdentifiers; and the helper tools
// in `tools` (PrivilegedHelperTools) that the app's jobs run.
void judgeLaunchdJobs(LaunchdJobs& jobs, std::span<const LaunchdFolder> folders,
                      const std::string& tools, LaunchdScan& scan);

}  // namespace velkin
