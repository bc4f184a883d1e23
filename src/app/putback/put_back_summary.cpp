#include "app/putback/put_back_summary.h"

#include <QStringList>

#include "app/ui/service_lines.h"
#include "core/fs/paths.h"
#include "core/trash/outcome_report.h"

namespace velkin::app {

namespace {

// Enough to see what happened without a dialog taller than the screen.
constexpr int kMaxListed = 8;

QString fromStd(const std::string& s)
{
    return QString::fromStdString(s);
}

void appendList(QString& text, const QStringList& lines)
{
    for (int i = 0; i < lines.size() && i < kMaxListed; ++i) {
        text += QStringLiteral("\n") + lines[i];
    }
    if (lines.size() > kMaxListed) {
        text += QStringLiteral("\n\u2026and %1 more.").arg(lines.size() - kMaxListed);
    }
}

// A paragraph headed by `heading` (its %1 the count) naming the items of `paths`; none when empty.
void appendNames(QString& text, const QString& heading, const std::vector<std::string>& paths)
{
    if (paths.empty()) {
        return;
    }
    QStringList names;
    for (const std::string& p : paths) {
        names.append(fromStd(baseName(p)));
    }
    text += QStringLiteral("\n\n") + heading.arg(names.size());
    appendList(text, names);
}

}  // namespace

PutBackSummary summarize(const PutBackOutcome& outcome)
{
    const OutcomeReport report = reportPutBack(outcome);
    QString text = fromStd(report.headline());
    if (report.alreadyBack > 0) {
        text += QStringLiteral(" %1 item(s) were back in place already.").arg(report.alreadyBack);
    }
    if (!report.unrecorded.empty()) {
        text += QStringLiteral("\nVelkin could not record this: ") + fromStd(report.unrecorded) +
                QLatin1Char('.');
    }
    for (const QString& line : serviceLines(outcome)) {
        text += QLatin1Char('\n') + line;
    }
    if (report.clean() && !servicesFailed(outcome)) {
        return {QStringLiteral("Done"), text};
    }
    QStringList stayed;
    for (const std::string& p : report.refused) {
        stayed.append(QStringLiteral("%1: macOS didn't allow putting it back into %2.")
                          .arg(fromStd(baseName(p)), fromStd(parentDir(p))));
    }
    for (const auto& left : report.left) {
        stayed.append(fromStd(baseName(left.path)) + QStringLiteral(": ") + fromStd(left.reason) +
                      QLatin1Char('.'));
    }
    if (!stayed.isEmpty()) {
        text += QStringLiteral("\n\n%1 item(s) stayed in the Trash:").arg(stayed.size());
        appendList(text, stayed);
    }
    appendNames(text,
                QStringLiteral("%1 item(s) stayed in the Trash because you declined access to "
                               "their folder:"),
                report.declined);
    appendNames(text, QStringLiteral("%1 item(s) are no longer in the Trash:"), report.gone);
    const bool byHand = !report.refused.empty() || !report.declined.empty() ||
                        std::any_of(outcome.results.begin(), outcome.results.end(),
                                    [](const PutBackResult& r) {
                                        return r.status == PutBackStatus::Failed;
                                    });
    if (byHand) {
        text += QStringLiteral("\n\nYou can drag those out of the Trash in Finder.");
    }
    return {QStringLiteral("Finished with restrictions"), text};
}

}  // namespace velkin::app
