#include "app/ui/move_summary.h"

#include <QStringList>
#include <string>
#include <cerrno>
#include <unordered_map>
#include <unordered_set>

#include "app/ui/message_queue.h"
#include "app/ui/service_lines.h"
#include "app/ui/status_texts.h"
#include "core/fs/paths.h"

namespace velkin::app {

namespace {

// Items and reasons listed by name in the dialog; the rest are counted.
constexpr size_t kNamesShown = 10;

QString fromStd(const std::string& s)
{
    return QString::fromStdString(s);
}

// "1 item", "3 items".
QString items(size_t n)
{
    return pluralText(static_cast<qint64>(n), "item", "items");
}

// The innermost error of `why` in plain words: what a person can act on, not the chain of
// what was being done.
QString recordCause(const Error& why)
{
    switch (why.code()) {
    case ENOSPC:
        return QStringLiteral("the disk is full");
    case EDQUOT:
        return QStringLiteral("your disk quota is used up");
    case EROFS:
        return QStringLiteral("the disk is read-only");
    case EACCES:
    case EPERM:
        return QStringLiteral("Velkin is not allowed to write its list of moved items");
    case EWOULDBLOCK:
        return QStringLiteral("another Velkin is recording a move right now");
    default:
        break;
    }
    Error inner = why;
    while (inner.cause()) {
        inner = inner.cause();
    }
    QString text = fromStd(inner.message());
    text.remove(QStringLiteral("; left as it is"));
    const qsizetype sep = text.lastIndexOf(QStringLiteral(": "));
    if (sep < 0) {
        return text;
    }
    const QString head = text.left(sep);
    const QString reason = text.mid(sep + 2);
    if (head.startsWith(QLatin1Char('/'))) {
        return head + QStringLiteral(" is ") + reason;  // "<file> is not a Velkin move journal"
    }
    const qsizetype path = head.indexOf(QLatin1Char('/'));
    return path < 0 ? reason : QStringLiteral("%1 (%2)").arg(reason, head.mid(path));
}

// The names of `paths` as bullets, at most kNamesShown of them, under their apps' names when
// they are more than one app's; the rest counted.
void appendNames(QStringList& lines, const std::vector<std::string>& paths,
                 const std::unordered_map<std::string, std::string>& appOf,
                 const std::vector<std::string>& reasons = {})
{
    std::vector<std::string> apps;  // in the order they come
    std::unordered_map<std::string, std::vector<size_t>> byApp;
    for (size_t i = 0; i < paths.size() && i < kNamesShown; ++i) {
        const auto found = appOf.find(paths[i]);
        const std::string app = found == appOf.end() ? std::string() : found->second;
        if (!byApp.contains(app)) {
            apps.push_back(app);
        }
        byApp[app].push_back(i);
    }
    for (const std::string& app : apps) {
        if (apps.size() > 1) {
            lines << (app.empty() ? QStringLiteral("Other:") : fromStd(app) + QLatin1Char(':'));
        }
        for (const size_t i : byApp[app]) {
            QString line = QStringLiteral("\u2022 %1").arg(fromStd(baseName(paths[i])));
            if (i < reasons.size()) {
                line += QStringLiteral(": ") + fromStd(reasons[i]);
            }
            lines << line;
        }
    }
    if (paths.size() > kNamesShown) {
        lines << QStringLiteral("\u2022 and %1 more").arg(paths.size() - kNamesShown);
    }
}

}  // namespace

QString cannotRecordText(const Error& why)
{
    return QStringLiteral("Velkin cannot record this move, so it could not be put back: ") +
           recordCause(why) + QLatin1Char('.');
}

MoveSummary summarizeMove(const std::vector<Hit>& hits, const std::vector<MoveItem>& sent,
                          const MoveOutcome& outcome)
{
    // Only what the mover says it moved leaves: an item it gave up on without a word (the one
    // whose error ended the run) stays listed, and so does a ticked row the filter hid, which
    // was never sent.
    const std::unordered_set<std::string> moved(outcome.moved.begin(), outcome.moved.end());

    MoveSummary summary;
    summary.report = reportMove(sent, outcome);
    const OutcomeReport& report = summary.report;
    summary.keep.reserve(hits.size());
    for (const Hit& hit : hits) {
        const bool leaves = hit.Selected && moved.contains(hit.Path);
        summary.keep.push_back(leaves ? 0 : 1);
    }

    QStringList lines{fromStd(report.headline())};
    if (!report.unrecorded.empty()) {
        // Said right after the count, since it concerns the items just counted.
        lines << QStringLiteral("This move cannot be undone with Put Back: ") +
                     fromStd(report.unrecorded) + QLatin1Char('.');
    }
    if (!report.ended.empty()) {
        lines << QStringLiteral("The move stopped early: ") + upperFirst(fromStd(report.ended)) +
                     QLatin1Char('.');
    }
    lines << serviceLines(outcome);
    const bool restricted = !report.refused.empty() || !report.declined.empty() ||
                            !report.left.empty() || !report.unrecorded.empty() ||
                            !report.ended.empty() || servicesFailed(outcome);
    const QString stoppedLine =
        QStringLiteral("Stopped before the other %1; they stay in the list.")
            .arg(items(report.notTried));
    if (!restricted && report.notTried == 0 && !report.stopped) {
        summary.title = QStringLiteral("Done");
        summary.message = lines.join(QLatin1Char('\n'));
        return summary;
    }
    if (!restricted) {
        summary.title = QStringLiteral("Stopped");
        summary.message = lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + stoppedLine;
        return summary;
    }

    std::unordered_map<std::string, std::string> appOf;
    for (const MoveItem& item : sent) {
        appOf.emplace(item.path, item.app);
    }
    if (!report.refused.empty()) {
        lines << QStringLiteral("macOS didn't allow moving %1.").arg(items(report.refused.size()));
        appendNames(lines, report.refused, appOf);
    }
    if (!report.declined.empty()) {
        lines << QStringLiteral("%1 stayed because you declined access to their folder:")
                     .arg(items(report.declined.size()));
        appendNames(lines, report.declined, appOf);
    }
    if (!report.left.empty()) {
        lines << QStringLiteral("%1 could not be moved:").arg(items(report.left.size()));
        std::vector<std::string> paths;
        std::vector<std::string> reasons;
        for (const auto& item : report.left) {
            paths.push_back(item.path);
            reasons.push_back(item.reason);
        }
        appendNames(lines, paths, appOf, reasons);
    }
    if (report.notTried > 0) {
        lines << stoppedLine;
    }
    summary.title = QStringLiteral("Finished with restrictions");
    summary.message = lines.join(QLatin1Char('\n'));
    if (!report.refused.empty() || !report.declined.empty() || !report.left.empty()) {
        summary.message += QStringLiteral(
            "\n\nYou can remove those directly in Finder (or by clicking the paths here).");
    }
    return summary;
}

}  // namespace velkin::app
