#include "app/ui/move_summary.h"

#include <QStringList>
#include <string>
#include <unordered_set>

#include "core/fs/paths.h"

namespace velkin::app {

namespace {

// Reasons listed by name in the dialog; the rest are counted.
constexpr size_t kReasonsShown = 3;

}  // namespace

MoveSummary summarizeMove(const std::vector<Hit>& hits, const std::vector<MoveItem>& sent,
                          const MoveOutcome& outcome, size_t processed)
{
    std::unordered_set<std::string> stays(outcome.failedPerm.begin(), outcome.failedPerm.end());
    for (const auto& item : outcome.notMoved) {
        stays.insert(item.path);
    }
    size_t untried = 0;
    if (outcome.stopped) {
        for (size_t i = std::min(processed, sent.size()); i < sent.size(); ++i) {
            stays.insert(sent[i].path);
            ++untried;
        }
    }

    MoveSummary summary;
    summary.keep.reserve(hits.size());
    for (const Hit& hit : hits) {
        const bool moved = hit.Selected && !stays.contains(hit.Path);
        summary.keep.push_back(moved ? 0 : 1);
        summary.moved += moved ? 1 : 0;
    }

    QString movedLine = QStringLiteral("Moved %1 item(s) to the Trash.").arg(summary.moved);
    if (outcome.journalError) {
        // Said right after the count, since it concerns the items just counted. What the
        // journal said, without the item it was recording.
        const Error why =
            outcome.journalError.cause() ? outcome.journalError.cause() : outcome.journalError;
        movedLine += QStringLiteral("\nThis move cannot be undone with Put Back: ") +
                     QString::fromStdString(why.message()) + QLatin1Char('.');
    }
    const QString stoppedLine =
        QStringLiteral("Stopped before the other %1 item(s); they stay in the list.").arg(untried);
    const bool restricted = !outcome.failedPerm.empty() || !outcome.notMoved.empty();
    if (!restricted && untried == 0) {
        summary.title = QStringLiteral("Done");
        summary.message = movedLine;
        return summary;
    }
    if (!restricted) {
        summary.title = QStringLiteral("Stopped");
        summary.message = movedLine + QLatin1Char('\n') + stoppedLine;
        return summary;
    }

    QStringList lines{movedLine};
    if (!outcome.failedPerm.empty()) {
        lines << QStringLiteral("macOS didn't allow moving %1 item(s).")
                     .arg(outcome.failedPerm.size());
    }
    if (!outcome.notMoved.empty()) {
        lines << QStringLiteral("%1 item(s) could not be moved:").arg(outcome.notMoved.size());
        for (size_t i = 0; i < outcome.notMoved.size() && i < kReasonsShown; ++i) {
            const auto& item = outcome.notMoved[i];
            lines << QStringLiteral("\u2022 %1: %2")
                         .arg(QString::fromStdString(baseName(item.path)),
                              QString::fromStdString(item.reason.message()));
        }
        if (outcome.notMoved.size() > kReasonsShown) {
            lines << QStringLiteral("\u2022 and %1 more")
                         .arg(outcome.notMoved.size() - kReasonsShown);
        }
    }
    if (untried > 0) {
        lines << stoppedLine;
    }
    summary.title = QStringLiteral("Finished with restrictions");
    summary.message = lines.join(QLatin1Char('\n')) +
                      QStringLiteral(
                          "\n\nYou can remove those directly in Finder (or by clicking "
                          "the paths here).");
    return summary;
}

}  // namespace velkin::app
