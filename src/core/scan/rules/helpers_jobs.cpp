#include <string>

#include "core/fs/paths.h"
#include "core/scan/rules/rules.h"
#include "core/unicode.h"

namespace velkin {
namespace {

// What the launchd rules ask of one bundle's scan, answered by its sink and its judge.
class JobScan : public LaunchdScan {
public:
    explicit JobScan(RuleContext& ctx) : ctx_(ctx) {}

    bool stopped() const override { return ctx_.stopped(); }
    std::optional<bool> listed(const std::string& path) const override
    {
        return ctx_.sink.listed(path);
    }
    void add(const std::string& dir, std::string_view name, FindKind kind, FindScope scope,
             const Claim& claim) override
    {
        // A job that runs a program inside the bundle, or a tool the app's job runs, is the
        // app's by what it runs; by label or association the rules asked contest() first.
        ctx_.list(dir, name, kind, scope, claim);
    }
    const IdentityPart* label(const std::string& key) const override { return ctx_.label(key); }
    bool contest(const std::string& key, Claim& claim) override
    {
        return ctx_.judge.judge(key, claim);
    }
    std::string appWithIdentifier(const std::string& key) const override
    {
        return ctx_.judge.appWithIdentifier(key);
    }
    bool insideBundle(const std::string& realProgram) const override
    {
        return ctx_.insideBundle(realProgram);
    }
    std::optional<std::pair<std::string, bool>> listedFolderHolding(
        const std::string& program) const override
    {
        // The rules list only what lies in the two Libraries; most jobs run programs elsewhere.
        const auto under = [&program](const std::string& lib) {
            return !lib.empty() && program.size() > lib.size() && program.starts_with(lib) &&
                   program[lib.size()] == '/';
        };
        if (!under(ctx_.userLib) && !under(ctx_.sysLib)) {
            return std::nullopt;
        }
        return ctx_.sink.holder(program);
    }

private:
    RuleContext& ctx_;
};

}  // namespace

void findHelpers(RuleContext& ctx)
{
    for (const IdentityPart& p : ctx.id.parts) {
        if (p.kind != IdentityKind::HelperLabel || !isPlainElement(p.value) || ctx.stopped()) {
            continue;
        }
        const Claim c = RuleContext::exactClaim(p, Claim::ByIdentifier);
        const std::string k = nameKey(p.value);
        ctx.lookUp(joinPath(ctx.sysLib, "PrivilegedHelperTools"), k, FindKind::Helper,
                   FindScope::System, c);
        ctx.lookUp(joinPath(ctx.sysLib, "LaunchDaemons"), k + ".plist", FindKind::Helper,
                   FindScope::System, c);
        ctx.lookUp(joinPath(ctx.sysLib, "LaunchAgents"), k + ".plist", FindKind::Helper,
                   FindScope::System, c);
        ctx.lookUp(joinPath(ctx.userLib, "LaunchAgents"), k + ".plist", FindKind::Helper,
                   FindScope::User, c);
    }
}

void findLaunchdJobs(RuleContext& ctx)
{
    const LaunchdFolder folders[] = {
        {joinPath(ctx.userLib, "LaunchAgents"), FindScope::User},
        {joinPath(ctx.sysLib, "LaunchAgents"), FindScope::System},
        {joinPath(ctx.sysLib, "LaunchDaemons"), FindScope::System},
    };
    JobScan scan(ctx);
    judgeLaunchdJobs(ctx.jobs, folders, cleanPath(joinPath(ctx.sysLib, "PrivilegedHelperTools")),
                     scan);
}

}  // namespace velkin
