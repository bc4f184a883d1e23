#include <string>

#include "core/fs/paths.h"
#include "core/scan/rules/rules.h"
#include "core/unicode.h"

namespace velkin {

// The places macOS and the frameworks name after a bundle identifier, for the app's own
// identifier, its embedded bundles' and its helper labels.
void findIdentifierPlaces(RuleContext& ctx)
{
    const std::string recents = joinPath(ctx.userLib,
                                         "Application Support/com.apple.sharedfilelist/"
                                         "com.apple.LSSharedFileList.ApplicationRecentDocuments");
    for (const IdentityPart& p : ctx.id.parts) {
        if ((p.kind != IdentityKind::Identifier && p.kind != IdentityKind::HelperLabel) ||
            !isPlainElement(p.value) || ctx.stopped()) {
            continue;
        }
        const Claim c = RuleContext::exactClaim(p, Claim::ByIdentifier);
        const std::string k = nameKey(p.value);
        const auto at = [&](const char* folder, const std::string& key, FindKind kind) {
            ctx.lookUp(joinPath(ctx.userLib, folder), key, kind, FindScope::User, c);
        };
        at("Preferences", k + ".plist", FindKind::Prefs);
        at("Containers", k, FindKind::Container);
        at("Application Scripts", k, FindKind::Container);
        at("Saved Application State", k + ".savedstate", FindKind::Other);
        at("HTTPStorages", k, FindKind::Support);
        at("HTTPStorages", k + ".binarycookies", FindKind::Support);
        at("Cookies", k + ".binarycookies", FindKind::Support);
        at("WebKit", k, FindKind::Support);
        // Named folders under Caches and Logs are looked for whatever the options say.
        at("Caches", k, FindKind::Cache);
        at("Logs", k, FindKind::Log);
        at("Application Support", k, FindKind::Support);
        for (const char* ext : {".sfl", ".sfl2", ".sfl3"}) {
            ctx.lookUp(recents, k + ext, FindKind::Other, FindScope::User, c);
        }
        if (ctx.opts.IncludeCaches) {
            at("Caches/com.plausiblelabs.crashreporter.data", k, FindKind::Cache);
        }
    }
}

}  // namespace velkin
