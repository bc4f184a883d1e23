/*
 * Turns a flat list of leftover entries into one group per removed app, each with a readable name.
 * groupOrphans reduces each find's identifier with appIdentifierOf, folds it with nameKey, and
 * then lets a longer key join the shortest listed key it extends. A group's name comes from the
 * best hint its finds give, and from readableAppName when none gives one. orphanNameHint has the
 * signature groupOrphans takes as `hint`, and draws its names from launchd jobs. orphanRowNote
 * works apart from these, on the text of a reason. No state is kept between calls.
 */
#include "core/scan/orphan_groups.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_map>

#include "core/fs/paths.h"
#include "core/scan/launchd_jobs.h"
#include "core/unicode.h"

namespace velkin {
namespace {

// orphanRowNote drops clauses by this exact, case-sensitive prefix, so it has to match the wording
// of the reasons it is given; otherwise the clause shows again in each row.
constexpr std::string_view kNobodysClause = "no installed app has the identifier ";

bool startsWithFold(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && equalFold(s.substr(0, prefix.size()), prefix);
}

size_t elementCount(std::string_view id)
{
    return id.empty() ? 0 : static_cast<size_t>(std::count(id.begin(), id.end(), '.')) + 1;
}

// A team identifier as Apple gives them: ten capital letters and digits.
bool isTeamElement(std::string_view e)
{
    return e.size() == 10 && std::all_of(e.begin(), e.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

// What helpers, extensions and login items of an app add to its identifier.
bool isPartSuffix(std::string_view e)
{
    // Compared with the whole last element, so "loginhelper" needs its own entry beside "helper".
    // A word listed here brings finds together even when the app's bare identifier is not among
    // them: "com.x.Y.widget" and "com.x.Y.agent" both become "com.x.Y".
    static constexpr std::array kParts = {
        "fileprovider", "fileproviderextension", "helper",     "loginhelper", "login-helper",
        "launcher",     "launcherhelper",        "loginitem",  "finder",      "findersync",
        "shareextension", "extension",           "widget",     "agent",       "shipit"};
    return std::any_of(kParts.begin(), kParts.end(),
                       [&](const char* p) { return equalFold(e, p); });
}

// Last elements that say nothing of which app it is.
bool isGenericLast(std::string_view e)
{
    static constexpr std::array kWords = {"client", "app",     "mac",     "macos",  "osx",
                                          "desktop", "application", "main", "macapp", "cocoa"};
    return std::any_of(kWords.begin(), kWords.end(),
                       [&](const char* w) { return equalFold(e, w); });
}

std::string_view lastElement(std::string_view id)
{
    const size_t dot = id.rfind('.');
    return dot == std::string_view::npos ? id : id.substr(dot + 1);
}

// "kite-app" -> "Kite app", "my_tool" -> "My tool".
std::string readableWord(std::string_view word)
{
    std::string out(word);
    std::replace(out.begin(), out.end(), '-', ' ');
    std::replace(out.begin(), out.end(), '_', ' ');
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') {
        out[0] = static_cast<char>(out[0] - 'a' + 'A');
    }
    return out;
}

// "/Applications/Spotify.app/Contents/MacOS/Spotify" -> "Spotify".
std::string appNameInPath(std::string_view path)
{
    size_t end = 0;
    // The first match is the outermost bundle, so a helper in
    // "/Applications/A.app/Contents/Library/B.app/" gives "A". A folder called just ".app" has no
    // name to give, and the search goes on after it.
    while ((end = path.find(".app/", end)) != std::string_view::npos) {
        const size_t start = path.rfind('/', end);
        const size_t from = start == std::string_view::npos ? 0 : start + 1;
        if (end > from) {
            return std::string(path.substr(from, end - from));
        }
        end += 5;
    }
    return {};
}

}  // namespace

std::string appIdentifierOf(std::string_view identifier)
{
    std::string_view id = identifier;
    // A team before a group, or a group before a team: both are looked through.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::string_view group : {"group.", "groups."}) {
            // More than two elements are required, so at least two are left once the prefix is
            // gone.
            if (startsWithFold(id, group) && elementCount(id) > 2) {
                id.remove_prefix(group.size());
            }
        }
        const size_t dot = id.find('.');
        if (dot != std::string_view::npos && isTeamElement(id.substr(0, dot)) &&
            elementCount(id) > 2) {
            id.remove_prefix(dot + 1);
        }
    }
    // Several endings can go, one per round: "com.x.Y.helper.agent" becomes "com.x.Y". At three
    // elements it stops, so "com.x.helper" stays whole.
    while (elementCount(id) > 3) {
        if (!isPartSuffix(lastElement(id))) {
            break;
        }
        id.remove_suffix(lastElement(id).size() + 1);
    }
    return std::string(id);
}

std::string readableAppName(std::string_view identifier)
{
    std::string_view last = lastElement(identifier);
    // With two elements the word before would be the domain, so "com.desktop" stays "Desktop" and
    // does not become "Com".
    if (isGenericLast(last) && elementCount(identifier) > 2) {
        const std::string_view rest = identifier.substr(0, identifier.size() - last.size() - 1);
        last = lastElement(rest);
    }
    // "kite-app": the word before a generic ending names it.
    if (const size_t dash = last.rfind('-');
        dash != std::string_view::npos && dash > 0 && isGenericLast(last.substr(dash + 1))) {
        last = last.substr(0, dash);
    }
    return readableWord(last);
}

std::vector<OrphanGroup> groupOrphans(
    std::vector<OrphanFind> finds, const std::function<OrphanNameHint(const OrphanFind&)>& hint)
{
    // Each find's app key, then the shortest key it extends at "." among them.
    std::vector<std::string> spelled(finds.size());
    std::vector<std::string> keys(finds.size());
    std::unordered_map<std::string, size_t> known;  // key -> first find
    for (size_t i = 0; i < finds.size(); ++i) {
        spelled[i] = appIdentifierOf(finds[i].identifier);
        keys[i] = nameKey(spelled[i]);
        // emplace keeps the first find of a key, so its spelling is the one the group shows.
        known.emplace(keys[i], i);
    }
    const auto rootOf = [&](const std::string& key) -> std::string {
        // Walk up at ".", keeping the shortest key of three elements or more that is listed.
        std::string root = key;
        // A key that is not listed does not end the walk: "com.x.y.sync.core" passes the unlisted
        // "com.x.y.sync" and still reaches a listed "com.x.y". Later hits are shorter and replace
        // earlier ones. The dot > 0 test keeps dot - 1 from wrapping around.
        for (size_t dot = key.rfind('.'); dot != std::string::npos && dot > 0;
             dot = key.rfind('.', dot - 1)) {
            const std::string up = key.substr(0, dot);
            if (elementCount(up) < 3) {
                break;
            }
            if (known.contains(up)) {
                root = up;
            }
        }
        return root;
    };
    std::vector<OrphanGroup> groups;
    std::unordered_map<std::string, size_t> byRoot;
    std::vector<OrphanNameHint> best;
    for (size_t i = 0; i < finds.size(); ++i) {
        const std::string root = rootOf(keys[i]);
        // The index stored here serves both `groups` and `best`, so the two must grow together.
        auto [it, added] = byRoot.emplace(root, groups.size());
        if (added) {
            // The root may belong to a later find: if "com.x.Y.sync" comes before "com.x.Y", the
            // group takes the first one's place in the order and the second one's identifier. at()
            // finds it because a root is one of the listed keys.
            groups.push_back({spelled[known.at(root)], {}, {}});
            best.push_back({});
        }
        OrphanGroup& group = groups[it->second];
        if (hint) {
            OrphanNameHint h = hint(finds[i]);
            OrphanNameHint& b = best[it->second];
            // On equal ranks the earlier find's name stays.
            if (!h.name.empty() && (b.name.empty() || h.rank < b.rank)) {
                b = std::move(h);
            }
        }
        // The move comes after the hint, which still reads this find.
        group.finds.push_back(std::move(finds[i]));
    }
    for (size_t g = 0; g < groups.size(); ++g) {
        groups[g].name =
            best[g].name.empty() ? readableAppName(groups[g].identifier) : best[g].name;
    }
    return groups;
}

OrphanNameHint orphanNameHint(const OrphanFind& find)
{
    const std::string dir = parentDir(find.hit.Path);
    const std::string folder = baseName(dir);
    if (folder != "LaunchAgents" && folder != "LaunchDaemons") {
        return {};
    }
    const auto job = readLaunchdJob(dir, baseName(find.hit.Path));
    if (!job || job->program.empty()) {
        return {};
    }
    if (std::string app = appNameInPath(job->program); !app.empty()) {
        return {std::move(app), 1};
    }
    const std::string file = baseName(job->program);
    // A helper tool named by its identifier says nothing the identifier does not.
    if (file.empty() || file.find('.') != std::string::npos) {
        return {};
    }
    return {readableWord(file), 2};
}

std::string orphanRowNote(std::string_view reason)
{
    std::string out;
    size_t start = 0;
    // After the last clause `start` is past the end, which ends the loop. A reason that ends in ";
    // " gives one more, empty clause, which is skipped.
    while (start <= reason.size()) {
        size_t end = reason.find("; ", start);
        if (end == std::string_view::npos) {
            end = reason.size();
        }
        const std::string_view clause = reason.substr(start, end - start);
        if (!clause.empty() && !clause.starts_with(kNobodysClause)) {
            out += out.empty() ? "" : "; ";
            out += clause;
        }
        start = end + 2;
    }
    return out;
}

}  // namespace velkin
