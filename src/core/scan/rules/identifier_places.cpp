#include <algorithm>
#include <string>

#include "core/fs/paths.h"
#include "core/scan/rules/rules.h"
#include "core/unicode.h"

namespace velkin {
namespace {

// The folders of the user's Library that macOS and the frameworks name after a bundle
// identifier, with the suffix the entry carries. Named folders under Caches and Logs are looked
// for whatever the scan's options say. A bare word's app (no dot in its identifier) files all
// but its Application Scripts so.
struct IdentifierPlace {
    const char* folder;
    const char* suffix;
    FindKind kind;
    bool forBareWord;
};

constexpr IdentifierPlace kIdentifierPlaces[] = {
    {"Preferences", ".plist", FindKind::Prefs, true},
    {"Containers", "", FindKind::Container, true},
    {"Application Scripts", "", FindKind::Container, false},
    {"Saved Application State", ".savedstate", FindKind::Other, true},
    {"HTTPStorages", "", FindKind::Support, true},
    {"HTTPStorages", ".binarycookies", FindKind::Support, true},
    {"Cookies", ".binarycookies", FindKind::Support, true},
    {"WebKit", "", FindKind::Support, true},
    {"Caches", "", FindKind::Cache, true},
    {"Logs", "", FindKind::Log, true},
    {"Application Support", "", FindKind::Support, true},
};

// A bundle identifier without a dot (texstudio, SwitchHosts, Electrum: real apps) is no part
// of the identity, since a word says little, but macOS still files the app's defaults, saved
// state and caches under it: those exact names only. A word many apps use ("helper") claims
// nothing, as a hostile bundle would take it.
void findBareIdentifierPlaces(RuleContext& ctx)
{
    const std::string& bid = ctx.id.meta.BundleID;
    if (bid.find('.') != std::string::npos || !isPlainElement(bid) ||
        isGenericIdentityValue(bid, false) || ctx.stopped()) {
        return;
    }
    const std::string k = nameKey(bid);
    const auto at = [&](const char* folder, const std::string& name, FindKind kind) {
        const std::string dir = joinPath(ctx.userLib, folder);
        const Listing& l = ctx.listing(dir);
        for (const uint32_t i : l.find(name)) {
            Claim c{.tier = Claim::ByIdentifier,
                    .length = k.size(),
                    .selected = true,
                    .reason = "bundle identifier"};
            ctx.consider(dir, l.names[i], k, kind, FindScope::User, std::move(c),
                         ClaimBasis::BareIdentifier);
        }
    };
    for (const IdentifierPlace& place : kIdentifierPlaces) {
        if (place.forBareWord) {
            at(place.folder, k + place.suffix, place.kind);
        }
    }
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// JetBrains' IDEs keep their defaults as jetbrains.<product>.<hash>.plist, the hash one of the
// install's path: <product> is what follows com.jetbrains. in the identifier ("pycharm",
// "pycharm.ce"), IntelliJ IDEA's is "idea".
void findJetBrainsDefaults(RuleContext& ctx)
{
    const std::string bid = nameKey(ctx.id.meta.BundleID);
    constexpr std::string_view kVendor = "com.jetbrains.";
    if (!bid.starts_with(kVendor) || bid.size() == kVendor.size()) {
        return;
    }
    std::string product = bid.substr(kVendor.size());
    if (product == "intellij" || product.starts_with("intellij.")) {
        product = "idea" + product.substr(8);
    }
    const std::string prefix = "jetbrains." + product + ".";
    const std::string dir = joinPath(ctx.userLib, "Preferences");
    const Listing& l = ctx.listing(dir);
    for (const uint32_t i : l.withPrefix(prefix)) {
        const std::string& key = l.keys[i];
        if (!key.ends_with(".plist") || key.size() < prefix.size() + 6 + 6) {
            continue;
        }
        const std::string_view hash =
            std::string_view(key).substr(prefix.size(), key.size() - prefix.size() - 6);
        if (hash.size() > 16 || !std::all_of(hash.begin(), hash.end(), isHex)) {
            continue;
        }
        ctx.consider(dir, l.names[i], key, FindKind::Prefs, FindScope::User,
                     Claim{.tier = Claim::ByIdentifier,
                           .length = bid.size(),
                           .selected = true,
                           .reason = "defaults JetBrains keeps for the product " + product});
    }
}

}  // namespace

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
        for (const IdentifierPlace& place : kIdentifierPlaces) {
            at(place.folder, k + place.suffix, place.kind);
        }
        for (const char* ext : {".sfl", ".sfl2", ".sfl3"}) {
            ctx.lookUp(recents, k + ext, FindKind::Other, FindScope::User, c);
        }
        if (ctx.opts.IncludeCaches) {
            at("Caches/com.plausiblelabs.crashreporter.data", k, FindKind::Cache);
        }
    }
    findBareIdentifierPlaces(ctx);
    findJetBrainsDefaults(ctx);
}

}  // namespace velkin
