/*
 * Ties together what the rules of one app share and carries a candidate to the sink. lookUp finds
 * entries by key and passes each to consider, which asks the judge, and list adds what exists on
 * disk. A claim already judged can go straight to list. The context holds references and pointers
 * into the identity, so the identity and the other objects passed by reference must outlive it.
 */
#include "core/scan/rules/rule_context.h"

#include "core/fs/fsutil.h"
#include "core/fs/paths.h"
#include "core/unicode.h"

namespace velkin {

// Members are set in their order of declaration: realPath comes before ignoresCase, which reads
// the member because the parameter has been moved from by then.
RuleContext::RuleContext(const AppIdentity& identity, const ScanOptions& opts,
                         const ScanRoots& roots, FolderListings& listings, DropTokens& drop,
                         size_t app, RuleCaches& caches, LaunchdJobs& jobs, FindSink& sink,
                         const OwnershipJudge& judge, std::string realPath)
    : id(identity),
      matcher(identity),
      opts(opts),
      listings(listings),
      drop(drop),
      app(app),
      caches(caches),
      jobs(jobs),
      sink(sink),
      judge(judge),
      userLib(roots.home.empty() ? std::string() : joinPath(roots.home, "Library")),
      sysLib(roots.systemLibrary),
      realPath(std::move(realPath)),
      ignoresCase(volumeIgnoresCase(this->realPath)),
      vendorWord(velkin::vendorWord(identity.meta.BundleID))
{
    for (const IdentityPart& p : id.parts) {
        if (p.kind == IdentityKind::Identifier || p.kind == IdentityKind::HelperLabel) {
            // When two parts share a key, the first in id.parts stays.
            labels.try_emplace(nameKey(p.value), &p);
        }
    }
}

void RuleContext::consider(const std::string& dir, std::string_view name, const std::string& key,
                           FindKind kind, FindScope scope, Claim claim, ClaimBasis basis)
{
    if (stopped() || isSharedFolderName(key) || !judge.judge(key, claim, basis)) {
        return;
    }
    list(dir, name, kind, scope, claim);
}

void RuleContext::lookUp(const std::string& dir, const std::string& key, FindKind kind,
                         FindScope scope, const Claim& claim)
{
    const Listing& l = listing(dir);
    for (const uint32_t i : l.find(key)) {
        consider(dir, l.names[i], key, kind, scope, claim);
    }
}

void RuleContext::list(const std::string& dir, std::string_view name, FindKind kind,
                       FindScope scope, const Claim& claim)
{
    const std::string path = joinPath(dir, name);
    // The listing may be older than this moment, so the entry is looked for again.
    if (!stopped() && pathExists(path)) {
        sink.add(path, kind, scope, claim.selected, claim.reason);
    }
}

const IdentityPart* RuleContext::label(const std::string& key) const
{
    const auto it = labels.find(key);
    return it == labels.end() ? nullptr : it->second;
}

bool RuleContext::lies(const std::string& path, const std::string& root) const
{
    // An empty root would otherwise take in absolute paths of every folder, since their first "/"
    // would count as the border.
    if (root.empty()) {
        return false;
    }
    // The slash after the root keeps /A/Foo.app2/x out of /A/Foo.app, and the root itself does not
    // count as inside.
    if (!ignoresCase) {
        return path.size() > root.size() + 1 && path.starts_with(root) && path[root.size()] == '/';
    }
    const std::string p = nameKey(path);
    const std::string r = nameKey(root) + "/";
    return p.size() > r.size() && p.starts_with(r);
}

Claim RuleContext::exactClaim(const IdentityPart& part, Claim::Tier tier)
{
    return Claim{.tier = tier,
                 .length = nameKey(part.value).size(),
                 .part = &part,
                 .selected = part.trusted,
                 .reason = part.reason};
}

}  // namespace velkin
