/*
 * Finds plug-ins lying in the shared Library folders whose own identifier ties them to the app.
 * plugInsIn reads a folder once and keeps pairs of entry name and identifier key in ctx.caches,
 * independent of the app at hand. findPlugIns goes through them for the user's and the system
 * Library, builds a claim from an exact label or from the main identifier as prefix, and lists
 * what ctx.judge lets through.
 */
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/fs/glob.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/plist/plist.h"
#include "core/scan/rules/rules.h"
#include "core/unicode.h"

namespace velkin {
namespace {

// Folders of plug-ins hold tens of entries; these bounds only keep one filled on purpose from
// holding a scan up.
constexpr size_t kMaxPlugIns = 4096;
constexpr size_t kMaxPlugInPlistBytes = 1024 * 1024;

// The plug-ins of `dir`, read on the first call for it. The reference points into the cache map,
// whose elements stay put when other folders are added.
const std::vector<std::pair<std::string, std::string>>& plugInsIn(RuleContext& ctx,
                                                                  const std::string& dir)
{
    auto [it, added] = ctx.caches.plugIns.try_emplace(dir);
    if (added) {
        for (const DirEntry& e : listEntries(dir, kMaxPlugIns)) {
            if (!e.isDir) {
                continue;
            }
            auto data =
                sysfs::readFile(joinPath(dir, e.name, "Contents/Info.plist"), kMaxPlugInPlistBytes);
            if (!data) {
                continue;
            }
            auto info = decodePlist(std::as_bytes(std::span(*data)));
            if (!info) {
                continue;
            }
            const auto id = info->root.get("CFBundleIdentifier").string();
            // An identifier too general to tell apps apart is dropped here, before it reaches the
            // cache, so no app can match by it.
            if (id && !isGenericIdentityValue(*id, true)) {
                it->second.emplace_back(e.name, nameKey(*id));
            }
        }
    }
    return it->second;
}

}  // namespace

// Plug-in bundles installed outside the app, known by the identifier in their own
// Info.plist: one of the app's, or the app's own followed by ".".
void findPlugIns(RuleContext& ctx)
{
    static constexpr const char* kFolders[] = {"Address Book Plug-Ins",
                                               "Screen Savers",
                                               "QuickLook",
                                               "Spotlight",
                                               "PreferencePanes",
                                               "Internet Plug-Ins",
                                               "Services",
                                               "Input Methods",
                                               "Audio/Plug-Ins/Components",
                                               "Audio/Plug-Ins/HAL",
                                               "CoreMediaIO/Plug-Ins/DAL",
                                               "ScriptingAdditions"};
    const std::string mainKey = nameKey(ctx.id.meta.BundleID);
    for (const auto& [lib, scope] :
         {std::pair{ctx.userLib, FindScope::User}, std::pair{ctx.sysLib, FindScope::System}}) {
        for (const char* f : kFolders) {
            const std::string dir = joinPath(lib, f);
            for (const auto& [name, idKey] : plugInsIn(ctx, dir)) {
                if (ctx.stopped()) {
                    return;
                }
                Claim c;
                // An exact label goes first because its claim carries the trust and reason of the
                // identity part. Helper labels share the map but do not count here.
                if (const auto it = ctx.labels.find(idKey);
                    it != ctx.labels.end() && it->second->kind == IdentityKind::Identifier) {
                    c = RuleContext::exactClaim(*it->second, Claim::ByIdentifier);
                } else if (!mainKey.empty() && idKey.size() > mainKey.size() + 1 &&
                           idKey.starts_with(mainKey) && idKey[mainKey.size()] == '.') {
                    // For com.acme.app, 12 characters, com.acme.app.ql passes with a dot at index
                    // 12. com.acme.apple fails there on its "l", and com.acme.app with a bare dot
                    // at the end fails for having nothing after it.
                    c = Claim{.tier = Claim::ByIdentifier,
                              .length = mainKey.size(),
                              .selected = true,
                              .reason = "bundle identifier"};
                } else {
                    continue;
                }
                // Wraps the reason set above, so it has to follow the choice of claim.
                c.reason = "plug-in whose Info.plist names " + idKey + " (" + c.reason + ")";
                if (ctx.judge.judge(idKey, c)) {
                    ctx.list(dir, name, FindKind::Other, scope, c);
                }
            }
        }
    }
}

}  // namespace velkin
