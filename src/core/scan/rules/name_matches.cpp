#include <string>

#include "core/fs/paths.h"
#include "core/scan/rules/rules.h"

namespace velkin {

// Each folder is listed once per Scanner, and its entries are matched against the names of
// every app of the drop at once. Only the entry's own name is judged: the folders above it (the
// user's home, the location itself) say nothing about whose it is.
void findByName(RuleContext& ctx)
{
    for (const bool user : {true, false}) {
        for (const LibraryFolder& f : libraryFolders()) {
            if (!f.byName || !(user ? f.user : f.system) ||
                (user && f.kind == FindKind::Cache && !ctx.opts.IncludeCaches) ||
                (user && f.kind == FindKind::Log && !ctx.opts.IncludeLogs)) {
                continue;
            }
            const std::string dir = joinPath(user ? ctx.userLib : ctx.sysLib, f.path);
            const FindScope scope = user ? FindScope::User : FindScope::System;
            const Listing& l = ctx.listing(dir);
            for (const uint32_t i : ctx.drop.candidates(l, ctx.app)) {
                if (ctx.stopped()) {
                    return;
                }
                const std::string& key = l.keys[i];
                Claim c = ctx.matcher.claimKey(key);
                // A vendor's folder is judged by what is in it, never by a name alone.
                if (c && c.tier != Claim::ByIdentifier && !ctx.judge.judgeVendorName(key, c)) {
                    continue;
                }
                if (c) {
                    ctx.consider(dir, l.names[i], key, f.kind, scope, std::move(c));
                }
            }
        }
    }
}

void runRules(RuleContext& ctx)
{
    findByName(ctx);
    findIdentifierPlaces(ctx);
    findByHost(ctx);
    findGroups(ctx);
    findHelpers(ctx);
    findCrashReports(ctx);
    findExecutableLogs(ctx);
    findVendorFolders(ctx);
    findProductFolders(ctx);
    findHelpBooks(ctx);
    findNativeMessaging(ctx);
    findFileProviders(ctx);
    findPlugIns(ctx);
    findLaunchdJobs(ctx);
}

}  // namespace velkin
