#include "app/ui/move_summary.h"

#include <QStringList>
#include <string>
#include <unordered_set>

#include "app/ui/message_queue.h"
#include "core/fs/paths.h"

namespace velkin::app {

namespace {

// Items and reasons listed by name in the dialog; the rest are counted.
constexpr size_t kNamesShown = 3;

QString fromStd(const std::string& s)
{
    return QString::fromStdString(s);
}

}  // namespace

QString cannotRecordText(const Error& why)
{
    return QStringLiteral("Velkin cannot record this move, so it could not be put back: ") +
           fromStd(why.message());
}

MoveSummary summarizeMove(const std::vector<Hit>& hits, const std::vector<MoveItem>& sent,
                          const MoveOutcome& outcome)
{
    std::unordered_set<std::string> stays(outcome.failedPerm.begin(), outcome.failedPerm.end());
    stays.insert(outcome.declined.begin(), outcome.declined.end());
    for (const auto& item : outcome.notMoved) {
        stays.insert(item.path);
    }
    for (size_t i = std::min(outcome.tried, sent.size()); i < sent.size(); ++i) {
        stays.insert(sent[i].path);
    }

    // Only what was sent moved: a ticked row the filter hid stays.
    std::unordered_set<std::string> sentPaths;
    for (const MoveItem& item : sent) {
        sentPaths.insert(item.path);
    }

    MoveSummary summary;
    summary.report = reportMove(sent, outcome);
    const OutcomeReport& report = summary.report;
    summary.keep.reserve(hits.size());
    for (const Hit& hit : hits) {
        const bool moved =
            hit.Selected && sentPaths.contains(hit.Path) && !stays.contains(hit.Path);
        summary.keep.push_back(moved ? 0 : 1);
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
    const bool restricted = !report.refused.empty() || !report.declined.empty() ||
                            !report.left.empty() || !report.unrecorded.empty() ||
                            !report.ended.empty();
    const QString stoppedLine = QStringLiteral(
                                    "Stopped before the other %1 item(s); they stay in "
                                    "the list.")
                                    .arg(report.notTried);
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

    if (!report.refused.empty()) {
        lines << QStringLiteral("macOS didn't allow moving %1 item(s).").arg(report.refused.size());
        for (size_t i = 0; i < report.refused.size() && i < kNamesShown; ++i) {
            lines << QStringLiteral("\u2022 %1").arg(fromStd(baseName(report.refused[i])));
        }
        if (report.refused.size() > kNamesShown) {
            lines << QStringLiteral("\u2022 and %1 more").arg(report.refused.size() - kNamesShown);
        }
    }
    if (!report.declined.empty()) {
        lines << QStringLiteral("%1 item(s) stayed because you declined access to their folder:")
                     .arg(report.declined.size());
        for (size_t i = 0; i < report.declined.size() && i < kNamesShown; ++i) {
            lines << QStringLiteral("\u2022 %1").arg(fromStd(baseName(report.declined[i])));
        }
        if (report.declined.size() > kNamesShown) {
            lines << QStringLiteral("\u2022 and %1 more").arg(report.declined.size() - kNamesShown);
        }
    }
    if (!report.left.empty()) {
        lines << QStringLiteral("%1 item(s) could not be moved:").arg(report.left.size());
        for (size_t i = 0; i < report.left.size() && i < kNamesShown; ++i) {
            const auto& item = report.left[i];
            lines << QStringLiteral("\u2022 %1: %2")
                         .arg(fromStd(baseName(item.path)), fromStd(item.reason));
        }
        if (report.left.size() > kNamesShown) {
            lines << QStringLiteral("\u2022 and %1 more").arg(report.left.size() - kNamesShown);
        }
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
