/*
 * Finds the manifests through which browsers start a program lying in the app's bundle. For a
 * browser's folder, judgeManifests reads the manifests on the first visit and keeps pairs of file
 * name and resolved program in ctx.caches. Each call then tests the stored programs against its
 * own bundle and hands those inside to ctx.consider. The stored pairs therefore know nothing of
 * the app that first caused them to be read.
 */
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "core/fs/fsutil.h"
#include "core/fs/glob.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/scan/rules/rules.h"
#include "core/unicode.h"

namespace velkin {
namespace {

// Folders of manifests hold tens of entries; the bound only keeps one filled on purpose from
// holding a scan up.
constexpr size_t kMaxManifests = 4096;
// A manifest is a few hundred bytes of flat JSON.
constexpr size_t kMaxManifestBytes = 64 * 1024;
// Sixteen open levels pass and the seventeenth is refused; a flat manifest uses one.
constexpr int kMaxManifestDepth = 16;

// Deeper nesting than `limit` of arrays and objects, outside strings.
bool nestedDeeper(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and brackets behind it stay text.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Both kinds of bracket share one count. With a limit of 2, "[{[" stops at the third
            // character.
            if (++depth > limit) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// Where the program a native-messaging manifest starts really is: its absolute "path", with
// links resolved where they resolve; empty for anything else.
std::string manifestProgram(const std::string& file)
{
    const auto data = sysfs::readFile(file, kMaxManifestBytes);
    if (!data) {
        return {};
    }
    const std::string_view text(*data);
    if (nestedDeeper(text, kMaxManifestDepth)) {
        return {};
    }
    // With exceptions off, bad JSON gives a discarded value, which is not an object and so ends at
    // the same test as a top-level array.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) {
        return {};
    }
    const auto it = json.find("path");
    // The type is tested before get_ref, which throws on a value that is not a string.
    if (it == json.end() || !it->is_string()) {
        return {};
    }
    const std::string& path = it->get_ref<const std::string&>();
    // JSON can carry an escaped NUL, at which C file calls would cut the path short.
    if (!path.starts_with('/') || sysfs::hasNul(path)) {
        return {};
    }
    return resolvedLeading(cleanPath(path));
}

void judgeManifests(RuleContext& ctx, const std::string& dir, FindScope scope)
{
    // An empty list is stored too, so a folder without usable manifests is not read again for the
    // next app.
    auto [it, added] = ctx.caches.manifests.try_emplace(dir);
    if (added) {
        for (const DirEntry& e : listEntries(dir, kMaxManifests)) {
            // The size test keeps the subtraction from wrapping round and refuses a file named
            // just ".json".
            if (e.isFile && e.name.size() > 5 &&
                equalFold(std::string_view(e.name).substr(e.name.size() - 5), ".json")) {
                std::string program = manifestProgram(joinPath(dir, e.name));
                if (!program.empty()) {
                    it->second.emplace_back(e.name, std::move(program));
                }
            }
        }
    }
    for (const auto& [name, program] : it->second) {
        if (ctx.insideBundle(program)) {
            ctx.consider(dir, name, nameKey(name), FindKind::Support, scope,
                         Claim{.tier = Claim::ByIdentifier,
                               .selected = true,
                               .reason = "browser native-messaging manifest for a program "
                                         "inside the bundle"},
                         ClaimBasis::Program);
        }
    }
}

}  // namespace

// Browsers' native-messaging manifests whose "path" lies inside the bundle.
void findNativeMessaging(RuleContext& ctx)
{
    static constexpr const char* kUser[] = {"Google/Chrome",
                                            "Google/Chrome Beta",
                                            "Google/Chrome Dev",
                                            "Google/Chrome Canary",
                                            "Chromium",
                                            "Microsoft Edge",
                                            "Microsoft Edge Beta",
                                            "Microsoft Edge Dev",
                                            "Microsoft Edge Canary",
                                            "BraveSoftware/Brave-Browser",
                                            "BraveSoftware/Brave-Browser-Beta",
                                            "BraveSoftware/Brave-Browser-Nightly",
                                            "Vivaldi",
                                            "Arc/User Data",
                                            "Mozilla"};
    for (const char* b : kUser) {
        judgeManifests(
            ctx, joinPath(joinPath(ctx.userLib, "Application Support", b), "NativeMessagingHosts"),
            FindScope::User);
    }
    static constexpr const char* kSystem[] = {"Google/Chrome", "Microsoft/Edge",
                                              "Application Support/Chromium",
                                              "Application Support/Mozilla"};
    // These are joined straight to the system Library, so the entries that live in Application
    // Support spell it out.
    for (const char* b : kSystem) {
        judgeManifests(ctx, joinPath(ctx.sysLib, b, "NativeMessagingHosts"), FindScope::System);
    }
}

}  // namespace velkin
