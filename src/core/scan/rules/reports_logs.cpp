/*
 * Finds crash reports and log files whose names start from the app's name, a process name or an
 * executable's name. findCrashReports gathers the names first, then matches cache folders by the
 * whole key and report files by name plus a strict ending, and has claims by that name judged.
 * findExecutableLogs builds log names from the executables and looks them up in the Logs folders.
 * The user's logs and caches depend on the scan options, while the system Library's log folders
 * are read in either case.
 */
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/fs/paths.h"
#include "core/scan/hex_ids.h"
#include "core/scan/rules/rules.h"
#include "core/unicode.h"

namespace velkin {
namespace {

// Only ASCII digits count, whatever the locale, and a char with a negative value is fine, unlike
// with std::isdigit.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// What the system's crash reporter writes: crashes, their newer JSON form, diagnostics, hangs,
// spins.
bool isReportExtension(std::string_view ext)
{
    // Compared as it stands, so `ext` must come with its dot and in lower case.
    for (const std::string_view e : {".crash", ".ips", ".diag", ".hang", ".spin"}) {
        if (ext == e) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Crash reporters file their reports by the app's name or its processes' names.
void findCrashReports(RuleContext& ctx)
{
    // Each key keeps a pointer to its part, which claimFor needs for trust and reason, so the
    // parts must stay in place while these are in use.
    std::vector<std::pair<std::string, const IdentityPart*>> names;
    for (const IdentityPart& p : ctx.id.parts) {
        if ((p.kind == IdentityKind::Name || p.kind == IdentityKind::ProcessName) &&
            isPlainElement(p.value)) {
            names.emplace_back(nameKey(p.value), &p);
        }
    }
    const auto claimFor = [](const std::string& key, const IdentityPart& p, const char* what) {
        return Claim{.tier = Claim::ByName,
                     .length = key.size(),
                     .part = &p,
                     .selected = p.trusted,
                     .reason = std::string(what) + " " + p.value};
    };
    if (ctx.opts.IncludeCaches) {
        for (const auto& [key, part] : names) {
            for (const char* folder : {"Caches/KSCrashReports", "Caches/SentryCrash"}) {
                const std::string dir = joinPath(ctx.userLib, folder);
                const Listing& l = ctx.listing(dir);
                // The entry's whole key has to equal the name here; the looser prefix match is for
                // the report files below.
                for (const uint32_t i : l.find(key)) {
                    ctx.consider(dir, l.names[i], key, FindKind::Cache, FindScope::User,
                                 claimFor(key, *part, "crash reports of"), ClaimBasis::ReportName);
                }
            }
        }
    }
    std::vector<std::string> prefixes;
    for (const auto& [name, part] : names) {
        prefixes.push_back(name);
    }
    const auto reports = [&](const std::string& dir, FindScope scope, bool uuidPlist) {
        const Listing& l = ctx.listing(dir);
        for (const uint32_t i : l.withPrefixes(prefixes)) {
            if (ctx.stopped()) {
                return;
            }
            const std::string& key = l.keys[i];
            // withPrefixes gives the entries but not which name fitted, so the names are tried
            // again.
            for (const auto& [name, part] : names) {
                // Leaves at least two characters after the name, which makes rest[0] and rest[1]
                // below valid.
                if (!key.starts_with(name) || key.size() <= name.size() + 1) {
                    continue;
                }
                // For the name "foo", "foo-2024-05-01.ips" leaves "-2024-05-01.ips" and passes,
                // while "foobar-2024-05-01.ips" leaves a "b" in front and fails. The 43 of the
                // other form is 1 for "_", 36 for the UUID and 6 for ".plist".
                const std::string_view rest = std::string_view(key).substr(name.size());
                // <name>_<UUID>.plist, or a report: <name>[-_]<date>....<report kind>
                const bool ok = uuidPlist
                                    ? rest.size() == 43 && rest[0] == '_' &&
                                          rest.ends_with(".plist") && isUuid(rest.substr(1, 36))
                                    : (rest[0] == '_' || rest[0] == '-') && isDigit(rest[1]) &&
                                          isReportExtension(extension(rest));
                if (!ok) {
                    continue;
                }
                Claim c = claimFor(name, *part, "crash report of");
                // By the report's name, which another app, the system or a runtime may have.
                if (!ctx.judge.judge(name, c, ClaimBasis::ReportName)) {
                    break;
                }
                ctx.list(dir, l.names[i], FindKind::Log, scope, c);
                // One name is enough; trying the rest could list the same report again.
                break;
            }
        }
    };
    if (ctx.opts.IncludeLogs) {
        reports(joinPath(ctx.userLib, "Application Support/CrashReporter"), FindScope::User, true);
        reports(joinPath(ctx.userLib, "Logs/DiagnosticReports"), FindScope::User, false);
    }
    reports(joinPath(ctx.sysLib, "Logs/DiagnosticReports"), FindScope::System, false);
}

// The executables of the app and its embedded apps, which many loggers name their files
// after: <Name>.log, <Name>_debug.log and rotated <Name>.log.<n> in Logs.
void findExecutableLogs(RuleContext& ctx)
{
    std::vector<std::string> exes;
    for (const std::string& e : ctx.id.embeddedExecutables) {
        exes.push_back(e);
    }
    // The main executable goes first, unless it is a shared runtime's, whose log could come from
    // another app.
    if (isPlainElement(ctx.id.executable) && !isSharedRuntimeExecutable(ctx.id.executable)) {
        exes.insert(exes.begin(), ctx.id.executable);
    }
    std::vector<std::pair<std::string, FindScope>> dirs;
    if (ctx.opts.IncludeLogs) {
        dirs.emplace_back(joinPath(ctx.userLib, "Logs"), FindScope::User);
    }
    dirs.emplace_back(joinPath(ctx.sysLib, "Logs"), FindScope::System);
    for (const std::string& exe : exes) {
        if (isGenericIdentityValue(exe, false) || ctx.stopped()) {
            continue;
        }
        const std::string k = nameKey(exe);
        Claim c{.tier = Claim::ByName,
                .length = k.size(),
                .selected = true,
                .reason = "log of executable " + exe};
        ctx.judge.judge(k, c, ClaimBasis::Name);
        for (const auto& [dir, scope] : dirs) {
            const Listing& l = ctx.listing(dir);
            for (const std::string& name : {k + ".log", k + "_debug.log"}) {
                for (const uint32_t i : l.find(name)) {
                    ctx.list(dir, l.names[i], FindKind::Log, scope, c);
                }
            }
            const std::string rotated = k + ".log.";
            for (const uint32_t i : l.withPrefixes({rotated})) {
                const std::string& key = l.keys[i];
                // all_of is true for an empty range, so the size test keeps out a bare "foo.log.".
                // "foo.log.12" passes, "foo.log.1.gz" does not.
                if (key.size() > rotated.size() &&
                    std::all_of(key.begin() + static_cast<long>(rotated.size()), key.end(),
                                isDigit)) {
                    ctx.list(dir, l.names[i], FindKind::Log, scope, c);
                }
            }
        }
    }
}

}  // namespace velkin
