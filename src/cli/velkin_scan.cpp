// velkin-scan: lists what a drop of the given bundles on the window would list, through the
// same drop (core/scan/drop.h). Moves nothing.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs/privacy_access.h"
#include "core/format.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/receipts/install_records.h"
#include "core/scan/drop.h"
#include "core/scan/find_json.h"
#include "core/scan/hit.h"
#include "core/scan/orphan_owners.h"
#include "core/scan/orphans.h"
#include "core/scan/protected_apps.h"
#include "core/scan/scanner.h"
#include "core/scan/trashed_apps.h"
#include "core/settings/exclusions.h"
#include "core/trash/volume_trash.h"
#include "core/unicode.h"

namespace {

constexpr const char* kUsage =
    "usage: velkin-scan [--json] [--settings FILE] [--root DIR] [--home DIR]\n"
    "                   [--library DIR] [--applications DIR]... APP...\n"
    "       velkin-scan --orphans [--json] [--settings FILE] [--root DIR] [--home DIR]\n"
    "                   [--library DIR] [--applications DIR]...\n"
    "       velkin-scan --trashed [--json] [--settings FILE] [--root DIR] [--home DIR]\n"
    "                   [--library DIR] [--applications DIR]...\n"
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
    "                 and /System/Library/CoreServices, those of the root with --root, and\n"
    "                 ~/Downloads, ~/Desktop and /Users/Shared, where people run apps\n"
    "                 from; apps at any depth of these folders count);\n"
    "                 \"app\" is that identifier. On macOS, without --root, an app that\n"
    "                 Launch Services knows elsewhere (an external disk) counts as installed.\n"
    "                 When not every installed app can be looked at, or such an app is on a\n"
    "                 volume that is not mounted, nothing is listed, the reason goes to\n"
    "                 standard error and the exit status is 1\n"
    "  --trashed      instead of APPs, lists the apps in the home's Trash and in each\n"
    "                 mounted volume's, each as a drop of it would be listed, except that\n"
    "                 nothing of an app with another copy installed (in the --orphans\n"
    "                 folders) is ticked\n"
    "  --settings FILE\n"
    "                 the settings file whose never-listed items and apps no scan lists\n"
    "                 (default: the window's, sandboxfs/settings.json in the user's\n"
    "                 configuration folder); one that cannot be read is said on standard\n"
    "                 error, and nothing is kept off the list\n"
    "  --help         this text\n"
    "\n"
    "In the table, each row starts with [x] when the window would tick it and [ ] when\n"
    "it would leave it for the user to decide; the last line totals all finds and the\n"
    "ticked ones.\n"
    "In the table, a path with characters a terminal would not show as they are (line breaks,\n"
    "escape sequences, bidirectional controls) is printed quoted as $'...', as ls does.\n"
    "In the table, each app that a package or a Homebrew cask installed is named first:\n"
    "\"APP: installed by the package ID\", \"APP: installed by Homebrew (cask TOKEN)\".\n"
    "The bundles are taken as a drop on the window takes them: each bundle once (the same\n"
    "folder given twice, a link beside where it leads), a link listed where it leads, a\n"
    "bundle without Contents/Info.plist listed unticked, and an app macOS keeps for itself\n"
    "(inside /System, or on a read-only volume) refused.\n"
    "A bundle that cannot be scanned or is refused, and a path that does not end in .app,\n"
    "is reported on standard error; the others are still listed, and the exit status is 1.\n"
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
        std::printf("%s\n", velkin::findJsonLine(f.app, f.hit, f.origin).c_str());
    }
}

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

// What the window never lists, read from `file` (the window's settings when empty). A file
// that cannot be taken is said, and then nothing is kept off the list.
std::shared_ptr<const velkin::NeverList> neverListOf(std::string file)
{
    if (file.empty()) {
        auto path = velkin::defaultSettingsPath();
        if (!path) {
            return {};
        }
        file = std::move(*path);
    }
    const velkin::SettingsRead read = velkin::readSettings(file);
    if (read.problem) {
        std::fprintf(stderr, "velkin-scan: %s; nothing is kept off the list\n",
                     velkin::quoteUnprintable(read.problem.message()).c_str());
        return {};
    }
    if (read.exclusions.items.empty() && read.exclusions.apps.empty()) {
        return {};
    }
    return std::make_shared<const velkin::NeverList>(read.exclusions);
}

// What the command line asks for.
struct Request {
    bool json = false;
    bool orphans = false;
    bool trashed = false;
    std::vector<std::string> apps;
    velkin::ScanRoots roots = velkin::defaultScanRoots();
    std::string root;  // --root, or empty
    std::string settings;  // --settings, or empty for the window's
};

// The request, or the exit status when there is nothing more to do (--help, a mistake).
std::expected<Request, int> parseRequest(int argc, char** argv)
{
    Request req;
    bool defaultApplications = true;
    bool libraryGiven = false;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            std::fputs(kUsage, stdout);
            return std::unexpected(0);
        } else if (options && arg == "--json") {
            req.json = true;
        } else if (options && arg == "--orphans") {
            req.orphans = true;
        } else if (options && arg == "--trashed") {
            req.trashed = true;
        } else if (options && arg == "--settings") {
            if (i + 1 == argc || argv[i + 1][0] == '\0') {
                std::fprintf(stderr, "velkin-scan: --settings needs a file\n%s", kUsage);
                return std::unexpected(2);
            }
            auto file = velkin::absPath(argv[++i]);
            if (!file) {
                std::fprintf(stderr, "velkin-scan: --settings: %s\n",
                             file.error().message().c_str());
                return std::unexpected(2);
            }
            req.settings = std::move(*file);
        } else if (options && (arg == "--home" || arg == "--library" || arg == "--applications" ||
                               arg == "--root")) {
            if (i + 1 == argc) {
                std::fprintf(stderr, "velkin-scan: %s needs a folder\n%s", argv[i], kUsage);
                return std::unexpected(2);
            }
            auto dir = rootOption(argv[++i], arg != "--applications");
            if (!dir) {
                std::fprintf(stderr, "velkin-scan: %s: %s\n", argv[i - 1],
                             dir.error().message().c_str());
                return std::unexpected(2);
            }
            if (arg == "--root") {
                req.root = std::move(*dir);
            } else if (arg == "--applications") {
                if (defaultApplications) {
                    req.roots.applications.clear();
                    defaultApplications = false;
                }
                req.roots.applications.push_back(std::move(*dir));
            } else {
                libraryGiven = libraryGiven || arg == "--library";
                (arg == "--home" ? req.roots.home : req.roots.systemLibrary) = std::move(*dir);
            }
        } else if (options && arg.size() > 1 && arg.front() == '-') {
            std::fprintf(stderr, "velkin-scan: unknown option %s\n%s", argv[i], kUsage);
            return std::unexpected(2);
        } else {
            req.apps.emplace_back(arg);
        }
    }
    if (req.apps.empty() != (req.orphans != req.trashed) || (req.orphans && req.trashed)) {
        std::fputs(kUsage, stderr);
        return std::unexpected(2);
    }
    velkin::ScanRoots& roots = req.roots;
    if ((req.orphans || req.trashed) && defaultApplications) {
        roots.applications = velkin::defaultOrphanRoots().applications;
    }
    if (!req.root.empty()) {
        roots.systemRoot = req.root;
        if (!libraryGiven) {
            roots.systemLibrary = velkin::joinPath(req.root, "Library");
        }
        if (defaultApplications) {
            if (!req.orphans && !req.trashed) {
                roots.applications = {"/Applications", "/System/Applications", "~/Applications"};
            }
            // The root's own folders of apps; the home's stay where the home is.
            for (std::string& folder : roots.applications) {
                if (folder.starts_with('/')) {
                    folder = velkin::joinPath(req.root, std::string_view(folder).substr(1));
                }
            }
        }
    }
    req.roots.neverList = neverListOf(req.settings);
    return req;
}

// --orphans: what apps no longer installed left.
int listOrphans(const Request& req)
{
    velkin::OrphanOptions opts;
    if (req.root.empty()) {
        // What the running system knows; a root given is another system's.
        opts.knownApps = velkin::systemKnownApps();
    }
    auto found = velkin::scanOrphans(req.roots, {}, opts);
    if (!found) {
        std::fprintf(stderr, "velkin-scan: %s\n",
                     velkin::quoteUnprintable(found.error().message()).c_str());
        return 1;
    }
    std::vector<Find> finds;
    for (velkin::OrphanFind& f : *found) {
        finds.push_back(Find{std::move(f.identifier), std::move(f.hit), {}});
    }
    req.json ? printJson(finds) : printTable(finds, {});
    return 0;
}

// The bundles of `plan`, as a drop of them on the window lists them; `scan` scans them.
int listBundles(const Request& req, const velkin::DropPlan& plan,
                const std::function<velkin::Error(const velkin::DropOptions&,
                                                  const velkin::DropControl&)>& scan)
{
    bool failed = false;
    const auto fail = [&failed](const std::string& app, const std::string& why) {
        std::fprintf(stderr, "velkin-scan: %s: %s\n", velkin::quoteUnprintable(app).c_str(),
                     velkin::quoteUnprintable(why).c_str());
        failed = true;
    };
    for (const std::string& path : plan.notApps) {
        fail(path, velkin::errNotAnApp.message());
    }
    std::vector<Find> finds;
    std::vector<Find> origins;
    velkin::DropOptions options;
    options.roots = req.roots;
    options.protectedReason = velkin::protectedAppReason;
    velkin::DropControl control;
    control.done = [&](size_t i, velkin::DropResult result) {
        const std::string& app = plan.apps[i].given;
        if (!result.finds) {
            fail(app, result.finds.error().message());
            return;
        }
        const std::string origin = result.origin.text();
        if (!origin.empty()) {
            origins.push_back(Find{app, {}, origin});
        }
        for (velkin::Hit& h : *result.finds) {
            finds.push_back(Find{app, std::move(h), origin});
        }
    };
    control.indexGap = [](const velkin::Error& why) {
        std::fprintf(stderr, "velkin-scan: %s\n",
                     velkin::quoteUnprintable(velkin::indexGapNotice(why)).c_str());
    };
    size_t refused = 0;
    control.refusedFolders = [&refused](const std::vector<std::string>& folders) {
        refused = folders.size();
    };
    scan(options, control);
    if (refused > 0) {
        std::fprintf(stderr, "velkin-scan: %s\n", velkin::refusedFoldersNotice(refused).c_str());
    }
    req.json ? printJson(finds) : printTable(finds, origins);
    return failed ? 1 : 0;
}

// The bundles given.
int listDrop(const Request& req)
{
    const velkin::DropPlan plan = velkin::planDrop(req.apps);
    return listBundles(req, plan, [&](const velkin::DropOptions& o, const velkin::DropControl& c) {
        return velkin::scanDrop(plan.apps, o, c);
    });
}

// --trashed: the apps in the Trash folders of the home and of each mounted volume.
int listTrashed(const Request& req)
{
    const std::vector<velkin::TrashedApp> apps =
        velkin::trashedApps(velkin::trashFolders(req.roots.home, ::getuid()), req.roots);
    const velkin::DropPlan plan = velkin::planDrop(velkin::trashedPaths(apps));
    return listBundles(req, plan, [&](const velkin::DropOptions& o, const velkin::DropControl& c) {
        return velkin::scanTrashed(plan.apps, apps, o, c);
    });
}

}  // namespace

int main(int argc, char** argv)
{
    const auto req = parseRequest(argc, argv);
    if (!req) {
        return req.error();
    }
    if (req->trashed) {
        return listTrashed(*req);
    }
    return req->orphans ? listOrphans(*req) : listDrop(*req);
}
