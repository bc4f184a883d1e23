#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/library/layout.h"
#include "core/scan/app_identity.h"
#include "core/scan/claim.h"
#include "core/scan/drop_tokens.h"
#include "core/scan/find_sink.h"
#include "core/scan/folder_listing.h"
#include "core/scan/launchd_jobs.h"
#include "core/scan/ownership.h"
#include "core/scan/scanner.h"

namespace velkin {

// What the rules read once per drop besides the folder listings.
struct RuleCaches {
    // Plug-in bundles per folder: name and the key of the identifier in its own Info.plist.
    std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> plugIns;
    // Native-messaging manifests per folder: name and the real path of the program they start.
    std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> manifests;
};

// What one rule family works with for one bundle: who the app is, the drop's listings, where
// finds go and who decides whose an entry is. A rule adds through the sink only what the judge
// let through.
struct RuleContext {
    RuleContext(const AppIdentity& identity, const ScanOptions& opts, const ScanRoots& roots,
                FolderListings& listings, DropTokens& drop, size_t app, RuleCaches& caches,
                LaunchdJobs& jobs, FindSink& sink, const OwnershipJudge& judge,
                std::string realPath);

    const AppIdentity& id;
    const IdentityMatcher matcher;
    const ScanOptions& opts;
    FolderListings& listings;
    DropTokens& drop;
    size_t app;  // in `drop`
    RuleCaches& caches;
    LaunchdJobs& jobs;
    FindSink& sink;
    const OwnershipJudge& judge;
    const std::string userLib;     // the home's Library
    const std::string sysLib;      // the machine's
    const std::string realPath;    // the bundle where links lead it
    const bool ignoresCase;        // the bundle's volume compares names without regard to case
    const std::string vendorWord;  // of the app's identifier, or empty
    // The app's identifiers and helper labels by key.
    std::unordered_map<std::string, const IdentityPart*> labels;

    bool stopped() const { return sink.stopped(); }
    const Listing& listing(const std::string& dir) { return listings.of(dir); }

    // Asks the judge about the entry `name` of `dir` (whose key is `key`) and lists it when it
    // is let through and exists. Entries only: a folder many apps share never is one.
    void consider(const std::string& dir, std::string_view name, const std::string& key,
                  FindKind kind, FindScope scope, Claim claim,
                  ClaimBasis basis = ClaimBasis::Entry);

    // consider() for each entry of `dir` whose key is `key`: on macOS's case-insensitive
    // volumes the one entry a status query would find, here every spelling of it.
    void lookUp(const std::string& dir, const std::string& key, FindKind kind, FindScope scope,
                const Claim& claim);

    // Lists `dir`/`name` when it exists, with a claim the judge has decided already.
    void list(const std::string& dir, std::string_view name, FindKind kind, FindScope scope,
              const Claim& claim);

    // The app's own identifier or helper label whose key is `key`, if any.
    const IdentityPart* label(const std::string& key) const;

    // Against the bundle's real path, so that neither a link nor another spelling makes another
    // folder's programs this bundle's; without regard to case only where the volume ignores it.
    bool insideBundle(const std::string& realProgram) const { return lies(realProgram, realPath); }
    bool lies(const std::string& path, const std::string& root) const;

    // A claim by `part` itself: as trusted as the part, with its reason.
    static Claim exactClaim(const IdentityPart& part, Claim::Tier tier);
};

}  // namespace velkin
