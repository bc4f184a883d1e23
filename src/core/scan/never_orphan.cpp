#include "core/scan/never_orphan.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>

#include "core/unicode.h"

namespace velkin {
namespace {

struct Shared {
    std::string_view prefix;  // a nameKey; matches itself and what extends it at "."
    const char* why;
};

// Data that outlives any one app, or that no app's removal makes stale.
constexpr Shared kShared[] = {
    {"com.apple", "Apple's own data: macOS keeps it"},
    {"org.sparkle-project", "Sparkle, the updater many apps embed, shares it between them"},
    {"com.google.keystone", "Google Software Update serves every Google app installed"},
    {"com.google.softwareupdate", "Google Software Update serves every Google app installed"},
    {"com.google.googleupdater", "Google's updater serves every Google app installed"},
    {"com.microsoft.autoupdate", "Microsoft AutoUpdate serves every Microsoft app installed"},
    {"com.crashlytics", "Crashlytics, a crash reporter many apps embed, files it for all"},
    {"io.fabric", "Fabric, Crashlytics' older name, files it for all the apps that embed it"},
    {"io.sentry", "Sentry, a crash reporter many apps embed, files it for all"},
    {"com.plausiblelabs", "PLCrashReporter, which many apps embed, files it for all"},
    {"net.hockeyapp", "HockeyApp, a crash reporter many apps embed, files it for all"},
    {"org.qt-project", "Qt, a framework many apps embed, keeps it for all"},
    {"com.trolltech", "Qt, under its older name, keeps it for all the apps that embed it"},
    {"org.chromium", "the Chromium Embedded Framework files it for every app that embeds it"},
    {"org.cef", "the Chromium Embedded Framework files it for every app that embeds it"},
    {"com.github.electron", "Electron's default identifier, shared by apps that keep it"},
    {"org.mozilla.updater", "Mozilla's updater serves every Mozilla app installed"},
};

// Teams whose every app group is Apple's. Only teams that Apple's own apps show in public:
// 243LU875E5 names the Podcasts app's group container (243LU875E5.groups.com.apple.podcasts),
// K36BKF7T3D Apple Configurator's (K36BKF7T3D.group.com.apple.configurator) and is the team
// that codesign reports for macOS installers signed by Apple. None is guessed.
constexpr std::string_view kAppleTeams[] = {"243lu875e5", "k36bkf7t3d"};

bool extendsAtDot(std::string_view key, std::string_view prefix)
{
    return key.starts_with(prefix) && (key.size() == prefix.size() || key[prefix.size()] == '.');
}

// The team a name starts with, "<teamid>.": ten lower-case letters and digits; empty when none.
std::string_view teamOf(std::string_view key)
{
    if (key.size() <= 11 || key[10] != '.') {
        return {};
    }
    for (size_t i = 0; i < 10; ++i) {
        const char c = key[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) {
            return {};
        }
    }
    return key.substr(0, 10);
}

}  // namespace

std::string_view identifierInGroup(std::string_view key)
{
    if (key.starts_with("group.")) {
        return key.substr(6);
    }
    if (const std::string_view team = teamOf(key); !team.empty()) {
        const std::string_view rest = key.substr(11);
        // A team's group may still say what it is: Apple's own write "groups.".
        for (const std::string_view word : {"group.", "groups."}) {
            if (rest.starts_with(word) && rest.size() > word.size()) {
                return rest.substr(word.size());
            }
        }
        return rest;
    }
    return key;
}

std::string neverOrphanReason(std::string_view identifier)
{
    return neverOrphanReasonOfKey(nameKey(identifier));
}

std::string neverOrphanReasonOfKey(std::string_view key)
{
    const std::string_view team = teamOf(key);
    if (std::find(std::begin(kAppleTeams), std::end(kAppleTeams), team) != std::end(kAppleTeams)) {
        std::string shown(team);  // as Apple writes team identifiers
        for (char& c : shown) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return "Apple's own data: the team " + shown + " is Apple's";
    }
    for (const std::string_view k : {key, identifierInGroup(key)}) {
        for (const Shared& s : kShared) {
            if (extendsAtDot(k, s.prefix)) {
                return s.why;
            }
        }
    }
    return {};
}

}  // namespace velkin
