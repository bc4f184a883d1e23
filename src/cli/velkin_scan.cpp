// velkin-scan: lists what a drop of the given bundles on the window would list. Moves nothing.

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/format.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/receipts/install_records.h"
#include "core/scan/hit.h"
#include "core/scan/orphan_owners.h"
#include "core/scan/orphans.h"
#include "core/scan/scanner.h"
#include "core/unicode.h"

namespace {

constexpr const char* kUsage =
    "usage: velkin-scan [--json] [--root DIR] [--home DIR] [--library DIR]\n"
    "                   [--applications DIR]... APP...\n"
    "       velkin-scan --orphans [--json] [--root DIR] [--home DIR] [--library DIR]\n"
    "                   [--applications DIR]...\n"
    "\n"
    "Lists what dropping the given .app bundles on Velkin's window would list: the bundle\n"
    "itself and its leftovers in ~/Library and /Library, with kind, scope, size and path,\n"
    "in the window's order, and what its installer package or Homebrew cask says it put\n"
    "there. It is a dry run: nothing is moved or changed.\n"
    "\n"
    "  --json         one JSON object per find and line: {\"app\", \"path\", \"kind\",\n"
    "                 \"scope\", \"size\", \"size_text\", \"reason\", \"selected\"}, where\n"
    "                 \"reason\" says why the find is the app's and \"selected\" whether the\n"
    "                 window would tick it, and \"installed_by\" (when known) which packages\n"
    "                 or Homebrew cask installed the app; bytes that are not UTF-8 are shown\n"
    "                 as U+FFFD\n"
    "  --root DIR     the root of the system volume whose Library, Applications,\n"
    "                 System/Applications and var/db/receipts (or private/var/db/receipts)\n"
    "                 are searched, and whose opt/homebrew and usr/local Caskroom are read\n"
    "                 (default: /), for example a mounted disk of an old Mac; it must exist\n"
    "  --home DIR     the home folder whose Library is searched (default: $HOME); it must\n"
    "                 exist\n"
    "  --library DIR  the machine-wide Library (default: the root's Library); it must exist\n"
    "  --applications DIR\n"
    "                 a folder of installed apps, whose data a scan leaves out or unticks;\n"
    "                 may be given more than once (default: /Applications and\n"
    "                 ~/Applications of the home searched, and with --root the root's\n"
    "                 Applications and System/Applications); the folder of each APP counts\n"
    "                 too\n"
    "  --orphans      instead of APPs, lists what apps that are no longer installed left:\n"
    "                 entries named for an identifier that no installed app has (default\n"
    "                 --applications: /Applications, ~/Applications, /System/Applications\n"
    "                 and /System/Library/CoreServices, those of the root with --root);\n"
    "                 \"app\" is that identifier. On macOS, without --root, an app that\n"
    "                 Launch Services knows elsewhere (an external disk) counts as installed.\n"
    "                 When not every installed app can be looked at, or such an app is on a\n"
    "                 volume that is not mounted, nothing is listed, the reason goes to\n"
    "                 standard error and the exit status is 1\n"
    "  --help         this text\n"
    "\n"
    "In the table, each row starts with [x] when the window would tick it and [ ] when\n"
    "it would leave it for the user to decide; the last line totals all finds and the\n"
    "ticked ones.\n"
    "In the table, a path with characters a terminal would not show as they are (line breaks,\n"
    "escape sequences, bidirectional controls) is printed quoted as $'...', as ls does.\n"
    "In the table, each app that a package or a Homebrew cask installed is named first:\n"
    "\"APP: installed by the package ID\", \"APP: installed by Homebrew (cask TOKEN)\".\n"
    "A bundle that cannot be scanned is reported on standard error; the others are still\n"
    "listed, and the exit status is 1.\n"
    "When not every installed app can be looked at, one line on standard error says so and\n"
    "why; the finds that another app might own are then left unticked.\n";

struct Find {
    std::string app;  // as given on the command line; for a leftover, its identifier
    velkin::Hit hit;
    std::string origin;  // which packages or cask installed the app, or empty
};

void printTable(const std::vector<Find>& finds, const std::vector<Find>& origins)
{
    for (const Find& o : origins) {
        std::printf("%s: %s\n", velkin::quoteUnprintable(o.app).c_str(),
                    velkin::quoteUnprintable(o.origin).c_str());
    }
    size_t kindWidth = 0;
    size_t sizeWidth = 0;
    int64_t total = 0;
    size_t ticked = 0;
    int64_t tickedBytes = 0;
    std::vector<std::pair<std::string, std::string>> cells;
    for (const Find& f : finds) {
        cells.emplace_back(velkin::kindLabel(f.hit), velkin::formatBytes(f.hit.SizeBytes));
        kindWidth = std::max(kindWidth, cells.back().first.size());
        sizeWidth = std::max(sizeWidth, cells.back().second.size());
        total += f.hit.SizeBytes;
        if (f.hit.Selected) {
            ++ticked;
            tickedBytes += f.hit.SizeBytes;
        }
    }
    for (size_t i = 0; i < finds.size(); ++i) {
        std::printf("%s %-*s  %*s  %s\n", finds[i].hit.Selected ? "[x]" : "[ ]",
                    static_cast<int>(kindWidth), cells[i].first.c_str(),
                    static_cast<int>(sizeWidth), cells[i].second.c_str(),
                    velkin::quoteUnprintable(finds[i].hit.Path).c_str());
    }
    std::printf("%zu %s, %s; %zu ticked, %s\n", finds.size(), finds.size() == 1 ? "item" : "items",
                velkin::formatBytes(total).c_str(), ticked,
                velkin::formatBytes(tickedBytes).c_str());
}

void printJson(const std::vector<Find>& finds)
{
    for (const Find& f : finds) {
        nlohmann::ordered_json line = {
            {"app", f.app},
            {"path", f.hit.Path},
            {"kind", velkin::label(f.hit.Kind)},
            {"scope", velkin::label(f.hit.Scope)},
            {"size", f.hit.SizeBytes},
            {"size_text", velkin::formatBytes(f.hit.SizeBytes)},
            {"reason", f.hit.Reason},
            {"selected", f.hit.Selected},
        };
        if (!f.origin.empty()) {
            line["installed_by"] = f.origin;
        }
        const std::string text =
            line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        std::printf("%s\n", text.c_str());
    }
}

}  // namespace

// The folder given with --root, --home, --library or --applications, made absolute so the listed
// paths are. A root, home or Library that is not there would only list nothing, as if clean.
std::expected<std::string, velkin::Error> rootOption(std::string_view value, bool mustExist)
{
    if (value.empty()) {
        return std::unexpected(velkin::Error::make("empty folder"));
    }
    auto dir = velkin::absPath(value);
    if (!dir || !mustExist) {
        return dir;
    }
    const auto st = velkin::sysfs::stat(*dir);
    if (!st) {
        return std::unexpected(st.error());
    }
    if (!S_ISDIR(st->st_mode)) {
        return std::unexpected(velkin::Error::make("not a folder: " + *dir));
    }
    return dir;
}

int main(int argc, char** argv)
{
    bool json = false;
    bool orphans = false;
    std::vector<std::string> apps;
    velkin::ScanRoots roots = velkin::defaultScanRoots();
    bool defaultApplications = true;
    bool libraryGiven = false;
    std::string root;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (options && arg == "--json") {
            json = true;
        } else if (options && arg == "--orphans") {
            orphans = true;
        } else if (options && (arg == "--home" || arg == "--library" || arg == "--applications" ||
                               arg == "--root")) {
            if (i + 1 == argc) {
                std::fprintf(stderr, "velkin-scan: %s needs a folder\n%s", argv[i], kUsage);
                return 2;
            }
            auto dir = rootOption(argv[++i], arg != "--applications");
            if (!dir) {
                std::fprintf(stderr, "velkin-scan: %s: %s\n", argv[i - 1],
                             dir.error().message().c_str());
                return 2;
            }
            if (arg == "--root") {
                root = std::move(*dir);
            } else if (arg == "--applications") {
                if (defaultApplications) {
                    roots.applications.clear();
                    defaultApplications = false;
                }
                roots.applications.push_back(std::move(*dir));
            } else {
                libraryGiven = libraryGiven || arg == "--library";
                (arg == "--home" ? roots.home : roots.systemLibrary) = std::move(*dir);
            }
        } else if (options && arg.size() > 1 && arg.front() == '-') {
            std::fprintf(stderr, "velkin-scan: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        } else {
            apps.emplace_back(arg);
        }
    }
    if (apps.empty() != orphans) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (orphans && defaultApplications) {
        roots.applications = velkin::defaultOrphanRoots().applications;
    }
    if (!root.empty()) {
        roots.systemRoot = root;
        if (!libraryGiven) {
            roots.systemLibrary = velkin::joinPath(root, "Library");
        }
        if (defaultApplications) {
            if (!orphans) {
                roots.applications = {"/Applications", "/System/Applications", "~/Applications"};
            }
            // The root's own folders of apps; the home's stay where the home is.
            for (std::string& folder : roots.applications) {
                if (folder.starts_with('/')) {
                    folder = velkin::joinPath(root, std::string_view(folder).substr(1));
                }
            }
        }
    }

    std::vector<Find> finds;
    if (orphans) {
        velkin::OrphanOptions opts;
        if (root.empty()) {
            // What the running system knows; a root given is another system's.
            opts.knownApps = velkin::systemKnownApps();
        }
        auto found = velkin::scanOrphans(roots, {}, opts);
        if (!found) {
            std::fprintf(stderr, "velkin-scan: %s\n",
                         velkin::quoteUnprintable(found.error().message()).c_str());
            return 1;
        }
        for (velkin::OrphanFind& f : *found) {
            finds.push_back(Find{std::move(f.identifier), std::move(f.hit), {}});
        }
        json ? printJson(finds) : printTable(finds, {});
        return 0;
    }

    // The drop's own scanner, so that each bundle's origin comes from the records its scan read.
    velkin::Scanner scanner(roots, velkin::kScanEverything);
    scanner.prepare(apps);
    std::string scanned;  // the bundle's path as the drop made it absolute
    const velkin::BundleScan scanOne = [&](std::string_view appPath,
                                           const velkin::ScanControl& one) {
        scanned = appPath;
        return scanner.scan(appPath, one);
    };
    std::vector<Find> origins;
    bool failed = false;
    velkin::DropControl control;
    control.done = [&](size_t bundle, std::expected<std::vector<velkin::Hit>, velkin::Error> hits) {
        const std::string& app = apps[bundle];
        if (!hits) {
            std::fprintf(stderr, "velkin-scan: %s: %s\n", velkin::quoteUnprintable(app).c_str(),
                         velkin::quoteUnprintable(hits.error().message()).c_str());
            failed = true;
            return;
        }
        std::string origin = scanner.origin(scanned).text();
        if (!origin.empty()) {
            origins.push_back(Find{app, {}, origin});
        }
        for (velkin::Hit& h : *hits) {
            finds.push_back(Find{app, std::move(h), origin});
        }
    };
    control.indexGap = [](const velkin::Error& why) {
        std::fprintf(stderr, "velkin-scan: %s\n",
                     velkin::quoteUnprintable(velkin::indexGapNotice(why)).c_str());
    };
    velkin::scanDrop(apps, scanOne, control);

    if (json) {
        printJson(finds);
    } else {
        printTable(finds, origins);
    }
    return failed ? 1 : 0;
}
