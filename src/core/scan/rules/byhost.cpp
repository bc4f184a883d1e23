/*
 * Claims per-host preference files whose name is one of the app's identifiers followed by a host
 * id. The identity's parts first narrow the folder listing by prefix; each hit is then taken apart
 * again to find which part it belongs to, and that part's claim goes to ctx.consider.
 */
#include <string>
#include <vector>

#include "core/fs/paths.h"
#include "core/scan/hex_ids.h"
#include "core/scan/rules/rules.h"
#include "core/unicode.h"

namespace velkin {

// Preferences/ByHost/<identifier>.<host id>.plist, and <identifier>.ShipIt.<host id>.plist of
// the updater Squirrel runs for the app.
void findByHost(RuleContext& ctx)
{
    const std::string mainKey = nameKey(ctx.id.meta.BundleID);
    const std::string dir = joinPath(ctx.userLib, "Preferences/ByHost");
    const Listing& l = ctx.listing(dir);
    std::vector<std::string> prefixes;
    for (const IdentityPart& p : ctx.id.parts) {
        if (p.kind != IdentityKind::Name && p.kind != IdentityKind::ProcessName) {
            // The dot keeps "com.a.b" from also fetching "com.a.bc".
            prefixes.push_back(nameKey(p.value) + ".");
        }
    }
    for (const uint32_t i : l.withPrefixes(prefixes)) {
        if (ctx.stopped()) {
            return;
        }
        const std::string& key = l.keys[i];
        if (!key.ends_with(".plist")) {
            continue;
        }
        for (const IdentityPart& p : ctx.id.parts) {
            if (p.kind == IdentityKind::Name || p.kind == IdentityKind::ProcessName) {
                continue;
            }
            const std::string k = nameKey(p.value);
            // The 7 is the dot after the identifier plus ".plist", so at least one character is
            // left between them.
            if (key.size() <= k.size() + 7 || !key.starts_with(k) || key[k.size()] != '.') {
                continue;
            }
            // For k "com.a.b" and key "com.a.b.x.plist", 15 - 7 - 7 leaves one character, "x".
            const std::string_view mid =
                std::string_view(key).substr(k.size() + 1, key.size() - k.size() - 7);
            Claim c = RuleContext::exactClaim(p, Claim::ByIdentifier);
            // Only the app's main identifier may carry the updater's infix, not an embedded
            // part's.
            const bool shipIt = p.kind == IdentityKind::Identifier && k == mainKey &&
                                mid.starts_with("shipit.") && isHostId(mid.substr(7));
            if (shipIt) {
                c.reason = "updater or helper named after the bundle identifier";
            }
            if (shipIt || isHostId(mid)) {
                ctx.consider(dir, l.names[i], key, FindKind::Prefs, FindScope::User, std::move(c));
                // The first part that fits settles the entry, so it is considered once.
                break;
            }
        }
    }
}

}  // namespace velkin
