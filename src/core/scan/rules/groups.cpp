/*
 * Looks up each app group of the identity by its exact name in the user's Library, with the same
 * claim by identifier for all three places.
 */
#include <string>

#include "core/fs/paths.h"
#include "core/scan/rules/rules.h"
#include "core/unicode.h"

namespace velkin {

void findGroups(RuleContext& ctx)
{
    for (const IdentityPart& p : ctx.id.parts) {
        if (p.kind != IdentityKind::AppGroup || !isPlainElement(p.value) || ctx.stopped()) {
            continue;
        }
        const Claim c = RuleContext::exactClaim(p, Claim::ByIdentifier);
        // The lookups go by the folded key, the preference file's with ".plist" added; a stop is
        // checked before each group.
        const std::string k = nameKey(p.value);
        ctx.lookUp(joinPath(ctx.userLib, "Group Containers"), k, FindKind::Container,
                   FindScope::User, c);
        ctx.lookUp(joinPath(ctx.userLib, "Application Scripts"), k, FindKind::Container,
                   FindScope::User, c);
        // Defaults of a suite outside a sandbox.
        ctx.lookUp(joinPath(ctx.userLib, "Preferences"), k + ".plist", FindKind::Prefs,
                   FindScope::User, c);
    }
}

}  // namespace velkin
