/*
 * Words the background-service side of a move and of a put back, and tells whether it went wrong.
 * For both, a system that lacks these services is kept apart from a service that failed: the first
 * gets one line for the whole run and is no failure, the second gets a line for each problem and
 * is one.
 */
#include "app/ui/service_lines.h"

#include "app/ui/status_texts.h"
#include "core/fs/paths.h"

namespace velkin::app {

namespace {

QString fromStd(const std::string& s)
{
    return QString::fromStdString(s);
}

QString unavailableLine()
{
    return QStringLiteral("Stopping launchd jobs and updating Launch Services is not available on "
                          "this system, so nothing was stopped or unregistered.");
}

}  // namespace

QStringList serviceLines(const MoveOutcome& outcome)
{
    QStringList lines;
    if (!outcome.stoppedJobs.empty()) {
        const qint64 n = static_cast<qint64>(outcome.stoppedJobs.size());
        // One job gives "Stopped 1 background job of the moved items; Put Back starts it again."
        lines << QStringLiteral("Stopped %1 of the moved items; Put Back starts %2 again.")
                     .arg(pluralText(n, "background job", "background jobs"),
                          n == 1 ? QStringLiteral("it") : QStringLiteral("them"));
    }
    if (outcome.servicesUnavailable) {
        lines << unavailableLine();
    }
    for (const MoveOutcome::NotMoved& p : outcome.serviceProblems) {
        lines << QStringLiteral("\u2022 %1: %2").arg(fromStd(baseName(p.path)),
                                                    fromStd(p.reason.message()));
    }
    return lines;
}

QStringList serviceLines(const PutBackOutcome& outcome)
{
    QStringList lines;
    bool unavailable = false;
    for (const PutBackResult& r : outcome.results) {
        // Only noted here, so ten results with this error still give a single line after the loop.
        if (r.serviceError.is(errServicesUnavailable)) {
            unavailable = true;
        } else if (r.serviceError) {
            lines << QStringLiteral("%1 is back, but %2.")
                         .arg(fromStd(baseName(r.record.item.originalPath)),
                              fromStd(r.serviceError.message()));
        }
    }
    if (unavailable) {
        lines << QStringLiteral("Starting launchd jobs and registering apps with Launch Services "
                                "is not available on this system, so nothing was started.");
    }
    return lines;
}

// servicesUnavailable alone adds a line but is no failure, so a move with no other trouble can
// still be titled "Done".
bool servicesFailed(const MoveOutcome& outcome)
{
    return !outcome.serviceProblems.empty();
}

bool servicesFailed(const PutBackOutcome& outcome)
{
    for (const PutBackResult& r : outcome.results) {
        // The same tests as in serviceLines, so this is true exactly when that writes an "is back,
        // but" line.
        if (r.serviceError && !r.serviceError.is(errServicesUnavailable)) {
            return true;
        }
    }
    return false;
}

}  // namespace velkin::app
