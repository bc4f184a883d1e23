#include "core/scan/launchd_jobs.h"

#include <span>

#include "core/fs/fsutil.h"
#include "core/fs/glob.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/plist/plist.h"
#include "core/scan/hit.h"
#include "core/scan/scan_cache.h"
#include "core/unicode.h"

namespace velkin {
namespace {

// A launchd property list is a few kilobytes; these folders hold tens of them. The limit on
// files only keeps a folder filled on purpose from holding a scan up for long.
constexpr size_t kMaxJobBytes = 256 * 1024;
constexpr size_t kMaxJobs = 32768;

std::string stringOf(const PlistValue& v)
{
    const auto s = v.string();
    return s ? std::string(*s) : std::string();
}

// The helper tool an app's job runs is the app's too.
void addToolOf(const LaunchdFolder& f, const KnownJob& job, const std::string& tools,
               LaunchdScan& scan)
{
    if (job.program.empty() || job.folder != tools) {
        return;
    }
    const auto ticked = scan.listed(joinPath(f.dir, job.job.file));
    if (!ticked) {
        return;
    }
    scan.add(tools, baseName(job.program), FindKind::Helper, FindScope::System,
             Claim{.tier = Claim::ByIdentifier,
                   .selected = *ticked,
                   .reason = "helper tool run by launchd job " + job.job.file});
}

// AssociatedBundleIdentifiers: the job says whose it is.
void judgeAssociated(const LaunchdFolder& f, const KnownJob& job, LaunchdScan& scan)
{
    const IdentityPart* mine = nullptr;
    std::string mineKey;
    std::string shared;
    for (const std::string& key : job.associatedKeys) {
        const IdentityPart* p = scan.label(key);
        if (p && p->kind == IdentityKind::Identifier) {
            if (!mine) {
                mine = p;
                mineKey = key;
            }
            continue;
        }
        if (shared.empty()) {
            shared = scan.appWithIdentifier(key);
        }
    }
    if (!mine) {
        return;
    }
    Claim c{.tier = Claim::ByIdentifier,
            .length = mineKey.size(),
            .part = mine,
            .selected = mine->trusted,
            .reason = "launchd job names the app in AssociatedBundleIdentifiers"};
    if (!scan.contest(mineKey, c)) {
        return;
    }
    if (!shared.empty()) {
        c.selected = false;
        c.reason += ", shared with " + shared;
    }
    scan.add(f.dir, job.job.file, FindKind::Helper, f.scope, c);
}

void judgeJob(const LaunchdFolder& f, const KnownJob& job, const std::string& tools,
              LaunchdScan& scan)
{
    const std::string& file = job.job.file;
    if (!job.program.empty() && scan.insideBundle(job.realProgram)) {
        scan.add(f.dir, file, FindKind::Helper, f.scope,
                 Claim{.tier = Claim::ByIdentifier,
                       .selected = true,
                       .reason = "launchd job runs a program inside the bundle"});
        return;
    }
    // A program inside a folder listed for the app (an agent the app copied into its support
    // folder, an updater kept beside its data).
    if (!job.program.empty()) {
        for (const std::string* p : {&job.realProgram, &job.program}) {
            if (const auto holder = scan.listedFolderHolding(*p)) {
                scan.add(f.dir, file, FindKind::Helper, f.scope,
                         Claim{.tier = Claim::ByIdentifier,
                               .selected = holder->second,
                               .reason = "launchd job runs a program inside " + holder->first});
                return;
            }
        }
    }
    if (!job.program.empty() && job.folder == tools) {
        if (const auto ticked = scan.listed(job.program)) {
            scan.add(f.dir, file, FindKind::Helper, f.scope,
                     Claim{.tier = Claim::ByIdentifier,
                           .selected = *ticked,
                           .reason = "launchd job runs helper tool " + baseName(job.program)});
            return;
        }
    }
    if (const IdentityPart* p = scan.label(job.labelKey)) {
        Claim c{.tier = Claim::ByIdentifier,
                .length = job.labelKey.size(),
                .part = p,
                .selected = p->trusted,
                .reason = p->reason};
        if (scan.contest(job.labelKey, c)) {
            c.reason = "launchd job labelled " + job.job.label + " (" + c.reason + ")";
            scan.add(f.dir, file, FindKind::Helper, f.scope, c);
        }
        return;
    }
    judgeAssociated(f, job, scan);
}

}  // namespace

namespace {

bool isJobFile(const DirEntry& e)
{
    // A link is read through (some installers link a job into place); readFile takes only
    // what leads to a regular file.
    return !e.isDir && e.name.size() > 6 &&
           equalFold(std::string_view(e.name).substr(e.name.size() - 6), ".plist");
}

}  // namespace

std::vector<DirEntry> listJobFiles(const std::string& folder)
{
    std::vector<DirEntry> out = listEntries(folder, kMaxJobs);
    std::erase_if(out, [](const DirEntry& e) { return !isJobFile(e); });
    return out;
}

std::optional<LaunchdJob> readLaunchdJob(const std::string& folder, const std::string& name)
{
    const auto data = sysfs::readFile(joinPath(folder, name), kMaxJobBytes);
    if (!data) {
        return std::nullopt;
    }
    const auto plist = decodePlist(std::as_bytes(std::span(*data)));
    if (!plist) {
        return std::nullopt;
    }
    const PlistValue& root = plist->root;
    LaunchdJob job{name, stringOf(root.get("Label")), stringOf(root.get("Program")), {}};
    if (job.program.empty()) {
        job.program = stringOf(root.get("ProgramArguments").at(0));
    }
    const PlistValue associated = root.get("AssociatedBundleIdentifiers");
    job.associatedBundles = associated.stringItems();
    if (const auto one = associated.string()) {
        job.associatedBundles.emplace_back(*one);
    }
    return job;
}

std::vector<LaunchdJob> readLaunchdJobs(const std::string& folder)
{
    std::vector<LaunchdJob> jobs;
    for (const DirEntry& e : listJobFiles(folder)) {
        if (auto job = readLaunchdJob(folder, e.name)) {
            jobs.push_back(std::move(*job));
        }
    }
    return jobs;
}

const std::vector<KnownJob>& LaunchdJobs::in(const std::string& dir)
{
    auto [it, added] = jobs_.try_emplace(dir);
    if (added) {
        for (LaunchdJob& job : cache_ ? cache_->launchdJobs(dir) : readLaunchdJobs(dir)) {
            KnownJob& k = it->second.emplace_back();
            // Only absolute programs say where they are; launchd takes no other for a path.
            if (job.program.starts_with('/')) {
                k.program = cleanPath(job.program);
                k.realProgram = resolver_.resolve(k.program);
                k.folder = parentDir(k.program);
            }
            k.labelKey = nameKey(job.label);
            for (const std::string& bid : job.associatedBundles) {
                k.associatedKeys.push_back(nameKey(bid));
            }
            k.job = std::move(job);
        }
    }
    return it->second;
}

void judgeLaunchdJobs(LaunchdJobs& jobs, std::span<const LaunchdFolder> folders,
                      const std::string& tools, LaunchdScan& scan)
{
    // Twice, so that a job that runs a tool found through a later job is found too.
    for (int pass = 0; pass < 2; ++pass) {
        for (const LaunchdFolder& f : folders) {
            for (const KnownJob& job : jobs.in(f.dir)) {
                if (scan.stopped()) {
                    return;
                }
                judgeJob(f, job, tools, scan);
                addToolOf(f, job, tools, scan);
            }
        }
    }
}

}  // namespace velkin
