#include "core/settings/exclusions.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/fs/fsutil.h"
#include "core/fs/paths.h"
#include "core/fs/replace_file.h"
#include "core/fs/sysfs.h"
#include "core/json_path.h"
#include "core/unicode.h"

namespace velkin {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kFormatKey = "velkin-settings";
constexpr int kFormatVersion = 1;
// {"never_list": {"items": [{"hex": ...}]}} is three levels below the top.
constexpr int kMaxDepth = 4;

Error refuse(const std::string& path, const std::string& why)
{
    return Error::make("the settings file " + path + " " + why);
}

// Nothing of the file is kept unless all of it is as we write it: half a list would bring
// back items the user had put away.
std::expected<Exclusions, std::string> decode(std::string_view text)
{
    bool tooDeep = false;
    Json::parser_callback_t keep = [&](int depth, Json::parse_event_t, Json&) {
        if (depth > kMaxDepth) {
            tooDeep = true;
            return false;
        }
        return true;
    };
    const Json j = Json::parse(text, keep, /*allow_exceptions=*/false);
    if (tooDeep) {
        return std::unexpected("is nested too deeply");
    }
    if (j.is_discarded() || !j.is_object()) {
        return std::unexpected("is not JSON");
    }
    const auto version = j.find(kFormatKey);
    if (version == j.end() || !version->is_number_integer() || *version != kFormatVersion) {
        return std::unexpected("is not in a format this version knows");
    }
    Exclusions out;
    const auto never = j.find("never_list");
    if (never == j.end()) {
        return out;
    }
    if (!never->is_object()) {
        return std::unexpected("has a never_list that is not an object");
    }
    size_t count = 0;
    for (const char* key : {"items", "apps"}) {
        const auto list = never->find(key);
        if (list == never->end()) {
            continue;
        }
        if (!list->is_array()) {
            return std::unexpected(std::string("has ") + key + " that is not a list");
        }
        count += list->size();
        if (count > kMaxExclusions) {
            return std::unexpected("holds more than " + std::to_string(kMaxExclusions) +
                                   " entries");
        }
        for (const Json& entry : *list) {
            if (key[0] == 'i') {
                std::optional<std::string> p = pathFromJson(entry);
                if (!p || p->empty() || p->front() != '/' || cleanPath(*p) != *p ||
                    sysfs::hasNul(*p)) {
                    return std::unexpected("has an item that is not an absolute, clean path");
                }
                out.items.push_back(std::move(*p));
            } else {
                if (!entry.is_string() || entry.get_ref<const std::string&>().empty()) {
                    return std::unexpected("has an app that is not an identifier");
                }
                out.apps.push_back(entry.get<std::string>());
            }
        }
    }
    return out;
}

std::string encode(const Exclusions& ex)
{
    Json items = Json::array();
    for (const std::string& p : ex.items) {
        items.push_back(pathToJson<Json>(p));
    }
    Json apps = Json::array();
    for (const std::string& a : ex.apps) {
        apps.push_back(a);
    }
    const Json j = {{kFormatKey, kFormatVersion},
                    {"never_list", {{"items", std::move(items)}, {"apps", std::move(apps)}}}};
    return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Each entry once, the first kept where it stood.
template <class Key>
void dedupe(std::vector<std::string>& list, Key key)
{
    std::unordered_set<std::string> seen;
    std::erase_if(list, [&](const std::string& s) { return !seen.insert(key(s)).second; });
}

// The volume an item lies on may not hold it any more: the nearest folder that exists answers.
bool ignoresCaseAt(std::string path)
{
    while (path.size() > 1) {
        if (sysfs::lstat(path)) {
            return volumeIgnoresCase(path);
        }
        path = parentDir(path);
    }
    return volumeIgnoresCase("/");
}

}  // namespace

std::expected<std::string, Error> defaultSettingsPath()
{
    auto config = userConfigDir();
    if (!config) {
        return config;
    }
    return joinPath(joinPath(*config, "sandboxfs"), "settings.json");
}

SettingsRead readSettings(const std::string& path)
{
    SettingsRead out;
    auto text = sysfs::readFile(path, kSettingsMaxBytes);
    if (!text) {
        if (text.error().isNotFound()) {
            out.missing = true;
        } else {
            out.problem = text.error().wrap("the settings file cannot be read");
        }
        return out;
    }
    auto decoded = decode(*text);
    if (!decoded) {
        out.problem = refuse(path, decoded.error());
        return out;
    }
    out.exclusions = std::move(*decoded);
    return out;
}

Error writeSettings(const std::string& path, const Exclusions& exclusions)
{
    const std::string dir = parentDir(path);
    if (Error err = sysfs::mkdirAll(dir, 0755)) {
        return err;
    }
    // Replaces a link itself, never what it leads to.
    return replaceFileWhole(path, encode(exclusions), 0644);
}

Error updateSettings(const std::string& path, const std::function<void(Exclusions&)>& change)
{
    SettingsRead now = readSettings(path);
    if (now.problem) {
        return now.problem.wrap("nothing was changed");
    }
    Exclusions next = now.exclusions;
    change(next);
    dedupe(next.items, [](const std::string& s) { return s; });
    dedupe(next.apps, [](const std::string& s) { return nameKey(s); });
    if (next.items.size() + next.apps.size() > kMaxExclusions) {
        return Error::make("no more than " + std::to_string(kMaxExclusions) +
                           " items and apps can be kept off the list");
    }
    if (next == now.exclusions && !now.missing) {
        return {};
    }
    return writeSettings(path, next);
}

NeverList::NeverList(const Exclusions& exclusions)
{
    for (const std::string& item : exclusions.items) {
        if (ignoresCaseAt(item)) {
            folded_.insert(nameKey(item));
        } else {
            exact_.insert(item);
        }
    }
    for (const std::string& app : exclusions.apps) {
        apps_.insert(nameKey(app));
    }
}

bool NeverList::excludesPath(std::string_view path) const
{
    const auto within = [](const std::unordered_set<std::string>& set, std::string_view p) {
        // The path itself, then each folder above it.
        for (;;) {
            if (set.contains(std::string(p))) {
                return true;
            }
            const size_t slash = p.rfind('/');
            if (slash == std::string_view::npos || slash == 0) {
                return false;
            }
            p = p.substr(0, slash);
        }
    };
    if (!exact_.empty() && within(exact_, path)) {
        return true;
    }
    return !folded_.empty() && within(folded_, nameKey(path));
}

bool NeverList::excludesApp(std::string_view identifier) const
{
    return !apps_.empty() && !identifier.empty() && apps_.contains(nameKey(identifier));
}

}  // namespace velkin
