#include <algorithm>
#include <string>
#include <vector>

#include "core/fs/paths.h"
#include "core/scan/rules/rules.h"
#include "core/unicode.h"

namespace velkin {

// The identifiers of the app and its extensions, as File Provider and CloudKit name their
// data; iCloud Drive's folder of the app is the user's own documents.
void findFileProviders(RuleContext& ctx)
{
    for (const IdentityPart& p : ctx.id.parts) {
        if (p.kind != IdentityKind::Identifier || !isPlainElement(p.value) || ctx.stopped()) {
            continue;
        }
        const Claim c = RuleContext::exactClaim(p, Claim::ByIdentifier);
        const std::string k = nameKey(p.value);
        ctx.lookUp(joinPath(ctx.userLib, "Application Support/FileProvider"), k, FindKind::Support,
                   FindScope::User, c);
        ctx.lookUp(joinPath(ctx.userLib, "Preferences/com.apple.FileProvider"), k, FindKind::Prefs,
                   FindScope::User, c);
        if (ctx.opts.IncludeCaches) {
            ctx.lookUp(joinPath(ctx.userLib, "Caches/CloudKit/com.apple.bird"), "icloud." + k,
                       FindKind::Cache, FindScope::User, c);
        }
        std::string tilde = "icloud~" + k;
        std::replace(tilde.begin(), tilde.end(), '.', '~');
        Claim docs = c;
        docs.selected = false;
        docs.reason = "your documents in iCloud Drive";
        ctx.lookUp(joinPath(ctx.userLib, "Mobile Documents"), tilde, FindKind::Other,
                   FindScope::User, docs);
    }
}

}  // namespace velkin
