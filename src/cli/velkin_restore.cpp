// velkin-restore: lists what Velkin moved to the Trash and puts it back where it came from.

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/format.h"
#include "core/library/layout.h"
#include "core/privileged/elevation.h"
#include "core/trash/journal_file.h"
#include "core/trash/breadcrumb.h"
#include "core/trash/crumb_runs.h"
#include "core/trash/journal_runs.h"
#include "core/trash/outcome_report.h"
#include "core/trash/put_back.h"
#include "core/system/service_control.h"
#include "core/trash/volume_trash.h"
#include "core/unicode.h"

namespace {

using velkin::ItemState;
using velkin::JournalRecord;
using velkin::JournalRun;
using velkin::PutBackStatus;

constexpr const char* kUsage =
    "usage: velkin-restore [--json] [--breadcrumbs] [list [RUN]]\n"
    "       velkin-restore [--json] [--breadcrumbs] [--dry-run] put-back RUN [ITEM...]\n"
    "\n"
    "Puts back what Velkin moved to the Trash, item by item, exactly where it came from.\n"
    "\n"
    "  list                 the runs of \"Move Selected to Trash\", newest first: number,\n"
    "                       date, items, how many are still in the Trash, size, name, and\n"
    "                       the apps its items were listed for; then the runs found only by\n"
    "                       the notes Velkin leaves on each item in the Trash\n"
    "  list RUN             the items of one run: number, state, kind, size, original path\n"
    "  put-back RUN [ITEM...]\n"
    "                       renames the run's items that are still in the Trash (or only the\n"
    "                       numbered ones) back to where they came from\n"
    "\n"
    "  RUN                  a run's number in the list (1 is the newest) or its name\n"
    "  --dry-run            says what put-back would do and changes nothing\n"
    "  --breadcrumbs        works from the notes Velkin leaves on each item in the Trash\n"
    "                       (~/.Trash and the .Trashes of every mounted volume) instead of\n"
    "                       its journal, for when the journal is lost; a note alone puts an\n"
    "                       item back only into a folder of yours that exists, in a Library or\n"
    "                       Applications folder, and never where programs start at login\n"
    "  --json               one JSON object per line, in ASCII (\\uXXXX for the rest); bytes\n"
    "                       that are not UTF-8 are shown as U+FFFD\n"
    "  --help               this text\n"
    "\n"
    "Nothing is ever replaced: an item whose place is taken stays in the Trash. An item is\n"
    "put back only if it is the very one that was moved (the Trash may hold another of the\n"
    "same name by now); folders that vanished since are made again inside your home folder\n"
    "or a Library folder. Paths with characters a terminal would not show as they are are\n"
    "printed quoted as $'...', as ls does.\n"
    "\n"
    "Exit status: 0 when everything asked for went back (or would, or was back already), 1\n"
    "when something stayed in the Trash, the journal could not be read, or what was put back\n"
    "could not be recorded in it, 2 for a usage error.\n";

// What a run known only by the notes on its items in the Trash says in place of its apps.
constexpr const char* kFoundInTrash = "(found in the Trash, from the notes on its items)";

constexpr const char* kRefusedAdvice =
    "The terminal cannot ask for access to a folder. Use Put Back... in Velkin's window,\n"
    "which can, or allow this terminal to write there (on macOS: System Settings > Privacy &\n"
    "Security > Full Disk Access) and run this again.\n";

using Json = nlohmann::ordered_json;

void printJson(const Json& j)
{
    // Every character past ASCII escaped too, so that no name sends a terminal a control
    // character (C1 controls are UTF-8 as well).
    std::printf("%s\n", j.dump(-1, ' ', true, Json::error_handler_t::replace).c_str());
}

std::string shown(std::string_view s)
{
    return velkin::quoteUnprintable(s);
}

std::string localTime(int64_t t)
{
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    ::localtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    return buf;
}

std::string utcTime(int64_t t)
{
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    ::gmtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string kindText(const JournalRecord& r)
{
    return shown(velkin::kindLabel(r.item.kind, r.item.scope));
}

// What the disk says now, which may be newer than the journal's word.
std::vector<ItemState> liveStates(const JournalRun& run)
{
    std::vector<ItemState> states;
    for (const JournalRecord& r : run.items) {
        states.push_back(velkin::trashState(r));
    }
    return states;
}

std::string resultWord(PutBackStatus s, bool dryRun)
{
    switch (s) {
        case PutBackStatus::PutBack:
            return dryRun ? "would put back" : "put back";
        case PutBackStatus::AlreadyBack:
            return "already back";
        case PutBackStatus::Taken:
            return "taken";
        case PutBackStatus::NotInTrash:
            return "gone";
        case PutBackStatus::Refused:
            return "refused";
        case PutBackStatus::Declined:
            return "declined";
        case PutBackStatus::Failed:
            break;
    }
    return "failed";
}

std::optional<size_t> number(std::string_view s)
{
    if (s.empty() || s.size() > 9) {
        return std::nullopt;
    }
    size_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        n = n * 10 + static_cast<size_t>(c - '0');
    }
    return n;
}

const JournalRun* findRun(const velkin::JournalRuns& runs, const std::string& which)
{
    if (auto n = number(which); n && *n >= 1 && *n <= runs.runs.size()) {
        return &runs.runs[*n - 1];
    }
    return runs.find(which);
}

void listRuns(const velkin::JournalRuns& runs, bool json)
{
    size_t index = 0;
    std::vector<std::vector<std::string>> rows;
    for (const JournalRun& run : runs.runs) {
        ++index;
        size_t inTrash = 0;
        for (ItemState s : liveStates(run)) {
            inTrash += s == ItemState::InTrash;
        }
        if (json) {
            printJson(Json{{"number", index},
                           {"run", run.id},
                           {"time", utcTime(run.time)},
                           {"items", run.items.size()},
                           {"in_trash", inTrash},
                           {"size", run.totalBytes()},
                           {"apps", run.appsText()},
                           {"found_in_trash", run.fromBreadcrumbs}});
            continue;
        }
        // The notes in the Trash say where each item came from, not what it is or weighs.
        rows.push_back({std::to_string(index), localTime(run.time),
                        std::to_string(run.items.size()), std::to_string(inTrash),
                        run.fromBreadcrumbs ? "-" : velkin::formatBytes(run.totalBytes()),
                        shown(run.id), run.fromBreadcrumbs ? kFoundInTrash : shown(run.appsText())});
    }
    if (json) {
        return;
    }
    if (rows.empty()) {
        std::printf("No moves to put back.\n");
        return;
    }
    rows.insert(rows.begin(), {"#", "Date", "Items", "In Trash", "Size", "Run", "Apps"});
    std::vector<size_t> width(7, 0);
    for (const auto& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            width[c] = std::max(width[c], row[c].size());
        }
    }
    for (const auto& row : rows) {
        // Numbers to the right, words to the left.
        std::printf("%*s  %-*s  %*s  %*s  %*s  %-*s  %s\n", int(width[0]), row[0].c_str(),
                    int(width[1]), row[1].c_str(), int(width[2]), row[2].c_str(), int(width[3]),
                    row[3].c_str(), int(width[4]), row[4].c_str(), int(width[5]), row[5].c_str(),
                    row[6].c_str());
    }
}

void listItems(const JournalRun& run, bool json)
{
    const std::vector<ItemState> states = liveStates(run);
    size_t stateWidth = 0;
    size_t kindWidth = 0;
    size_t sizeWidth = 0;
    for (size_t i = 0; i < run.items.size(); ++i) {
        stateWidth = std::max(stateWidth, velkin::stateWord(states[i]).size());
        kindWidth = std::max(kindWidth, kindText(run.items[i]).size());
        sizeWidth = std::max(sizeWidth, velkin::formatBytes(run.items[i].item.sizeBytes).size());
    }
    const int numberWidth = static_cast<int>(std::to_string(run.items.size()).size());
    for (size_t i = 0; i < run.items.size(); ++i) {
        const JournalRecord& r = run.items[i];
        if (json) {
            printJson(Json{{"run", run.id},
                           {"item", i + 1},
                           {"state", velkin::stateWord(states[i])},
                           {"kind", r.item.kind},
                           {"scope", r.item.scope},
                           {"size", r.item.sizeBytes},
                           {"time", utcTime(r.time)},
                           {"original", r.item.originalPath},
                           {"trash", r.item.trashPath}});
            continue;
        }
        std::printf("%*zu  %-*s  %-*s  %*s  %s\n", numberWidth, i + 1, int(stateWidth),
                    std::string(velkin::stateWord(states[i])).c_str(), int(kindWidth),
                    kindText(r).c_str(), int(sizeWidth),
                    velkin::formatBytes(r.item.sizeBytes).c_str(),
                    shown(r.item.originalPath).c_str());
    }
}

// The run's moves whose outcome nobody can settle yet, each with why; they stay in the Trash, so
// a put back of the whole run never ends as a success while they are there.
size_t reportUnsettled(const JournalRun& run, bool json)
{
    for (const velkin::JournalIntent& in : run.pending) {
        if (json) {
            printJson(Json{{"run", run.id},
                           {"result", "unsettled"},
                           {"original", in.item.originalPath},
                           {"reason", in.unsettled}});
        } else {
            std::printf("%-14s  %s: %s\n", "not settled", shown(in.item.originalPath).c_str(),
                        shown(in.unsettled).c_str());
        }
    }
    return run.pending.size();
}

int putBackItems(const JournalRun& run, const std::vector<size_t>& picked,
                 const velkin::JournalFile* journal, bool dryRun, bool json)
{
    const size_t unsettled = picked.empty() ? reportUnsettled(run, json) : 0;
    std::vector<JournalRecord> items;
    std::vector<size_t> numbers;
    if (picked.empty()) {
        // The whole run: what the journal still knows to be in the Trash.
        for (size_t i = 0; i < run.items.size(); ++i) {
            if (run.items[i].state == ItemState::InTrash) {
                items.push_back(run.items[i]);
                numbers.push_back(i + 1);
            }
        }
    } else {
        for (size_t n : picked) {
            items.push_back(run.items[n - 1]);
            numbers.push_back(n);
        }
    }
    if (items.empty()) {
        if (unsettled > 0) {
            if (!json) {
                std::printf("%s of run %s not settled; nothing was put back.\n",
                            velkin::itemCount(unsettled).c_str(), shown(run.id).c_str());
            }
            return 1;
        }
        if (!json) {
            std::printf("Nothing of run %s is left in the Trash.\n", shown(run.id).c_str());
        }
        return 0;
    }

    velkin::PutBackOptions options;
    options.dryRun = dryRun;
    // A job stopped when its plist moved runs again, and a bundle is known to Launch Services
    // again, as after a put back in the window.
    const std::unique_ptr<velkin::ServiceControl> services = velkin::systemServiceControl();
    options.services = services.get();
    // What another user owns goes back through the privileged helper, with one approval.
    options.elevation = velkin::privileged::systemElevation();
    const velkin::PutBackOutcome out = velkin::putBack(items, journal, options);
    for (size_t i = 0; i < out.results.size(); ++i) {
        const velkin::PutBackResult& r = out.results[i];
        const std::string word = resultWord(r.status, dryRun);
        if (json) {
            Json line{{"run", run.id},
                      {"item", numbers[i]},
                      {"result", word},
                      {"original", r.record.item.originalPath},
                      {"trash", r.record.item.trashPath},
                      {"made_folders", r.madeFolders}};
            if (r.error) {
                line["reason"] = r.error.message();
            }
            if (r.serviceError && !r.serviceError.is(velkin::errServicesUnavailable)) {
                line["service"] = r.serviceError.message();
            }
            printJson(line);
            continue;
        }
        if (r.status == PutBackStatus::PutBack) {
            std::printf("%-14s  %s\n", word.c_str(), shown(r.record.item.originalPath).c_str());
            if (r.serviceError && !r.serviceError.is(velkin::errServicesUnavailable)) {
                std::printf("%-14s  %s\n", "", shown(r.serviceError.message()).c_str());
            }
            for (const std::string& dir : r.madeFolders) {
                std::printf("%-14s  %s %s\n", "", dryRun ? "would make" : "made",
                            shown(dir).c_str());
            }
        } else {
            std::printf("%-14s  %s\n", word.c_str(), shown(r.error.message()).c_str());
        }
    }

    const velkin::OutcomeReport report = velkin::reportPutBack(out);
    const size_t stayed = report.left.size() + report.refused.size() + report.declined.size();
    if (!json) {
        std::printf("%s", report.headline(dryRun).c_str());
        if (report.alreadyBack > 0) {
            std::printf(" %s back in place already.", velkin::itemCount(report.alreadyBack).c_str());
        }
        if (stayed > 0) {
            std::printf(" %s %s in the Trash.", velkin::itemCount(stayed).c_str(),
                        dryRun ? "would stay" : "stayed");
        }
        if (!report.gone.empty()) {
            std::printf(" %s no longer in the Trash.", velkin::itemCount(report.gone.size()).c_str());
        }
        if (unsettled > 0) {
            std::printf(" %s not settled.", velkin::itemCount(unsettled).c_str());
        }
        std::printf("\n");
        if (!report.refused.empty()) {
            std::printf("\n%s", kRefusedAdvice);
        }
    }
    if (out.journalError) {
        std::fprintf(stderr, "velkin-restore: what was put back could not be recorded: %s\n",
                     shown(out.journalError.message()).c_str());
        return 1;
    }
    return unsettled == 0 && report.done + report.alreadyBack == out.results.size() ? 0 : 1;
}

// The runs that the breadcrumbs in the Trash tell of, newest first: in ~/.Trash and in the
// Trash of every mounted volume that has one we may use.
velkin::JournalRuns runsFromBreadcrumbs()
{
    velkin::JournalRuns runs;
    velkin::addBreadcrumbRuns(runs);
    return runs;
}

int usageError(const std::string& message)
{
    std::fprintf(stderr, "velkin-restore: %s\n%s", message.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    bool json = false;
    bool dryRun = false;
    bool crumbs = false;
    std::vector<std::string> words;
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
        } else if (options && arg == "--dry-run") {
            dryRun = true;
        } else if (options && arg == "--breadcrumbs") {
            crumbs = true;
        } else if (options && arg.size() > 1 && arg.front() == '-') {
            return usageError("unknown option " + shown(arg));
        } else {
            words.emplace_back(arg);
        }
    }
    const std::string command = words.empty() ? "list" : words[0];
    if (command != "list" && command != "put-back") {
        return usageError("unknown command " + shown(command));
    }
    if (command == "list" && words.size() > 2) {
        return usageError("list takes one run at most");
    }
    if (command == "put-back" && words.size() < 2) {
        return usageError("put-back needs a run");
    }
    if (dryRun && command != "put-back") {
        return usageError("--dry-run goes with put-back");
    }

    auto path = velkin::JournalFile::defaultPath();
    if (!path) {
        std::fprintf(stderr, "velkin-restore: %s\n", shown(path.error().message()).c_str());
        return 1;
    }
    const velkin::JournalFile journal(*path);
    auto runs = crumbs ? std::expected<velkin::JournalRuns, velkin::Error>(runsFromBreadcrumbs())
                       : velkin::readRuns(journal);
    if (!runs) {
        std::fprintf(stderr, "velkin-restore: %s\n", shown(runs.error().message()).c_str());
        return 1;
    }
    if (!crumbs) {
        // What the journal no longer has (or never had) but the Trash still holds.
        velkin::addBreadcrumbRuns(*runs);
    }
    if (runs->skippedLines > 0) {
        std::fprintf(stderr, "velkin-restore: passed over %zu damaged %s in %s\n",
                     runs->skippedLines, runs->skippedLines == 1 ? "line" : "lines",
                     shown(*path).c_str());
    }

    if (words.size() < 2) {
        listRuns(*runs, json);
        return 0;
    }
    const JournalRun* run = findRun(*runs, words[1]);
    if (run == nullptr) {
        std::fprintf(stderr, "velkin-restore: no run %s in the journal\n", shown(words[1]).c_str());
        return 1;
    }
    if (command == "list") {
        listItems(*run, json);
        return 0;
    }
    std::vector<size_t> picked;
    for (size_t i = 2; i < words.size(); ++i) {
        auto n = number(words[i]);
        if (!n || *n < 1 || *n > run->items.size()) {
            return usageError("run " + shown(run->id) + " has no item " + shown(words[i]) +
                              " (1 to " + std::to_string(run->items.size()) + ")");
        }
        picked.push_back(*n);
    }
    // From the breadcrumbs there is no journal to mark.
    return putBackItems(*run, picked, run->fromBreadcrumbs ? nullptr : &journal, dryRun, json);
}
