#include "core/receipts/cask.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <tuple>

#include "core/fs/glob.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"

namespace velkin {
namespace {

constexpr int kMaxCaskJsonDepth = 64;
constexpr size_t kMaxCaskListing = 1000;

using Json = nlohmann::json;

// A member that may be one string or a list of strings.
void addStrings(const Json& v, std::vector<std::string>& out)
{
    if (v.is_string()) {
        out.push_back(v.get<std::string>());
    } else if (v.is_array()) {
        for (const Json& item : v) {
            if (item.is_string()) {
                out.push_back(item.get<std::string>());
            }
        }
    }
}

// "zap" and "uninstall" hold a list of objects (or one object).
template <typename F>
void eachStanza(const Json& v, F&& f)
{
    if (v.is_object()) {
        f(v);
    } else if (v.is_array()) {
        for (const Json& item : v) {
            if (item.is_object()) {
                f(item);
            }
        }
    }
}

bool hasPattern(std::string_view s)
{
    return s.find_first_of("*?[") != std::string_view::npos;
}

}  // namespace

std::expected<Cask, Error> parseCaskJson(std::string_view json)
{
    bool tooDeep = false;
    const Json::parser_callback_t limit = [&tooDeep](int depth, Json::parse_event_t, Json&) {
        if (depth > kMaxCaskJsonDepth) {
            tooDeep = true;
            return false;
        }
        return true;
    };
    const Json j = Json::parse(json.begin(), json.end(), limit, false);
    if (j.is_discarded() || tooDeep || !j.is_object()) {
        return std::unexpected(Error::make(tooDeep ? "cask definition nested too deeply"
                                                   : "malformed cask definition"));
    }
    Cask c;
    if (const auto t = j.find("token"); t != j.end() && t->is_string()) {
        c.token = t->get<std::string>();
    }
    if (c.token.empty()) {
        return std::unexpected(Error::make("cask definition has no token"));
    }
    const auto artifacts = j.find("artifacts");
    if (artifacts == j.end() || !artifacts->is_array()) {
        return c;
    }
    for (const Json& a : *artifacts) {
        if (!a.is_object()) {
            continue;
        }
        for (const auto& [key, v] : a.items()) {
            if (key == "app" && v.is_array() && !v.empty() && v[0].is_string()) {
                std::string name = v[0].get<std::string>();
                if (v.size() > 1 && v[1].is_object()) {
                    if (const auto t = v[1].find("target"); t != v[1].end() && t->is_string()) {
                        name = t->get<std::string>();
                    }
                }
                c.apps.push_back(std::move(name));
            } else if (key == "zap") {
                eachStanza(v, [&c](const Json& s) {
                    if (const auto t = s.find("trash"); t != s.end()) {
                        addStrings(*t, c.zapTrash);
                    }
                    if (const auto r = s.find("rmdir"); r != s.end()) {
                        addStrings(*r, c.zapRmdir);
                    }
                });
            } else if (key == "uninstall") {
                eachStanza(v, [&c](const Json& s) {
                    if (const auto d = s.find("delete"); d != s.end()) {
                        addStrings(*d, c.uninstallDelete);
                    }
                });
            }
        }
    }
    return c;
}

void CaskIndex::build()
{
    for (const char* rel : {"opt/homebrew/Caskroom", "usr/local/Caskroom"}) {
        const std::string room = places_.onRoot(rel);
        for (const DirEntry& e : listEntries(room, kMaxCasks)) {
            if (!e.isDir || e.name.starts_with('.') || !isPlainElement(e.name) ||
                casks_.size() >= kMaxCasks) {
                continue;
            }
            const std::string folder = joinPath(room, e.name);
            const std::string meta = joinPath(folder, ".metadata");
            // The newest definition kept, preferring a version still installed.
            std::tuple<bool, std::string, std::string> best;
            std::string bestPath;
            for (const DirEntry& v : listEntries(meta, kMaxCaskListing)) {
                if (!v.isDir || !isPlainElement(v.name)) {
                    continue;
                }
                const bool installed = sysfs::lstat(joinPath(folder, v.name)).has_value();
                for (const DirEntry& ts : listEntries(joinPath(meta, v.name), kMaxCaskListing)) {
                    const std::string file =
                        joinPath(joinPath(meta, v.name, ts.name), "Casks", e.name + ".json");
                    auto key = std::tuple(installed, v.name, ts.name);
                    if (ts.isDir && isPlainElement(ts.name) && (bestPath.empty() || key > best) &&
                        sysfs::lstat(file)) {
                        best = std::move(key);
                        bestPath = file;
                    }
                }
            }
            if (bestPath.empty()) {
                continue;
            }
            auto text = sysfs::readFile(bestPath, kMaxCaskJsonBytes);
            if (!text) {
                continue;
            }
            auto cask = parseCaskJson(*text);
            if (!cask) {
                continue;
            }
            cask->token = e.name;
            cask->folder = folder;
            casks_.push_back(std::move(*cask));
        }
    }
}

const Cask* CaskIndex::caskOf(const std::vector<std::string>& bundlePaths)
{
    if (!built_) {
        built_ = true;
        build();
    }
    for (const Cask& c : casks_) {
        for (const std::string& b : bundlePaths) {
            if (isUnder(b, c.folder)) {
                return &c;
            }
            for (const std::string& app : c.apps) {
                if (hasDotDotElement(app) || sysfs::hasNul(app)) {
                    continue;
                }
                std::vector<std::string> at;
                if (app.starts_with("~/")) {
                    if (!places_.home.empty()) {
                        at.push_back(joinPath(places_.home, app.substr(2)));
                    }
                } else if (app.starts_with("/")) {
                    at.push_back(places_.onRoot(app));
                } else {
                    at.push_back(places_.onRoot(joinPath("Applications", app)));
                    if (!places_.home.empty()) {
                        at.push_back(joinPath(places_.home, "Applications", app));
                    }
                }
                if (std::find(at.begin(), at.end(), b) != at.end()) {
                    return &c;
                }
            }
        }
    }
    return nullptr;
}

std::vector<std::string> CaskIndex::expand(std::string_view written) const
{
    if (hasDotDotElement(written) || sysfs::hasNul(written)) {
        return {};
    }
    std::string path;
    if (written.starts_with("~/")) {
        if (places_.home.empty()) {
            return {};
        }
        path = joinPath(places_.home, written.substr(2));
    } else if (written.starts_with("/")) {
        path = places_.onRoot(written);
    } else {
        return {};
    }
    if (!hasPattern(path)) {
        return {path};
    }
    if (!places_.inHome(path) && !places_.inLibraryFolders(path)) {
        return {};
    }
    std::vector<std::string> at = {"/"};
    size_t start = 1;
    while (start <= path.size() && !at.empty()) {
        const size_t slash = std::min(path.find('/', start), path.size());
        const std::string_view element = std::string_view(path).substr(start, slash - start);
        std::vector<std::string> next;
        for (const std::string& dir : at) {
            if (!hasPattern(element)) {
                next.push_back(joinPath(dir, element));
                continue;
            }
            for (std::string& m : listMatching(dir, element)) {
                if (next.size() < kMaxCaskMatches) {
                    next.push_back(std::move(m));
                }
            }
        }
        at = std::move(next);
        start = slash + 1;
    }
    return at;
}

std::vector<InstallerFind> CaskIndex::finds(const Cask& cask,
                                            const std::vector<std::string>& bundlePaths) const
{
    struct Listed {
        bool exact = false;    // named as it is, to trash or delete
        bool rmdir = false;    // named as a folder to remove when empty
        bool pattern = false;  // a pattern to trash or delete reached it
    };
    std::map<std::string, Listed> found;
    const auto take = [&](const std::vector<std::string>& written, bool rmdir) {
        for (const std::string& w : written) {
            const bool pattern = hasPattern(w);
            for (std::string& p : expand(w)) {
                const bool nearBundle =
                    std::any_of(bundlePaths.begin(), bundlePaths.end(), [&](const auto& b) {
                        return p == b || isUnder(p, b) || isUnder(b, p);
                    });
                if (nearBundle ||
                    isProtectedPath(places_.protectedRoots(), p, !pattern && !rmdir) ||
                    places_.isReceiptStore(p) || !sysfs::lstat(p)) {
                    continue;
                }
                Listed& l = found[std::move(p)];
                (rmdir ? l.rmdir : pattern ? l.pattern : l.exact) = true;
            }
        }
    };
    take(cask.zapTrash, false);
    take(cask.uninstallDelete, false);
    take(cask.zapRmdir, true);

    // As Homebrew's rmdir, a folder goes only when it is empty once what the cask names exactly
    // in it is gone: what a pattern reached there must first be the app's, so it keeps the
    // folder.
    for (auto it = found.begin(); it != found.end();) {
        Listed& l = it->second;
        const auto names = !l.exact && l.rmdir ? listNames(it->first) : std::vector<std::string>{};
        const bool more = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
            const auto in = found.find(joinPath(it->first, n));
            return in == found.end() || !in->second.exact;
        });
        l.rmdir = l.rmdir && !more;
        it = !l.exact && !l.rmdir && !l.pattern ? found.erase(it) : std::next(it);
    }
    std::vector<InstallerFind> out;
    for (const auto& [path, listed] : found) {
        bool nested = false;
        for (std::string a = parentDir(path); a.size() > 1 && !nested; a = parentDir(a)) {
            nested = found.contains(a);
        }
        if (nested) {
            continue;
        }
        out.push_back(InstallerFind{.path = path,
                                    .kind = places_.kindOf(path),
                                    .scope = places_.scopeOf(path),
                                    .selected = places_.inHome(path) ||
                                                places_.inLibraryFolders(path),
                                    .reason = "listed by the Homebrew cask " + cask.token,
                                    .byPattern = !listed.exact && !listed.rmdir,
                                    .namedExactly = listed.exact});
    }
    // Homebrew's record of the cask, so that `brew` forgets it as `brew uninstall` would. Not
    // while the app itself lies in it: that record goes with the app it holds.
    const bool holdsBundle = std::any_of(bundlePaths.begin(), bundlePaths.end(),
                                         [&](const auto& b) { return isUnder(b, cask.folder); });
    if (!holdsBundle && sysfs::lstat(cask.folder)) {
        out.push_back(InstallerFind{.path = cask.folder,
                                    .kind = FindKind::HomebrewRecord,
                                    .scope = FindScope::System,
                                    .selected = true,
                                    .reason = "Homebrew's record of the cask " + cask.token});
    }
    return out;
}

}  // namespace velkin
