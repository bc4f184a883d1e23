#include "app/putback/put_back_summary.h"

#include <QStringList>

#include "core/fs/paths.h"
#include "core/trash/outcome_report.h"

namespace velkin::app {

namespace {

// Enough to see what happened without a dialog taller than the screen.
constexpr int kMaxListed = 10;

// "1 item", "3 items".
QString items(size_t n)
{
    return n == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(n);
}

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

// A paragraph headed by `heading` (its %1 the count of items, %2 "is" or "are") naming the items
// of `paths`; none when empty.
void appendNames(QString& text, const QString& heading, const std::vector<std::string>& paths)
{
    if (paths.empty()) {
        return;
    }
    QStringList names;
    for (const std::string& p : paths) {
        names.append(fromStd(baseName(p)));
    }
    const QString verb = paths.size() == 1 ? QStringLiteral("is") : QStringLiteral("are");
    text += QStringLiteral("\n\n") +
            (heading.contains(QStringLiteral("%2")) ? heading.arg(items(paths.size()), verb)
                                                    : heading.arg(items(paths.size())));
    appendList(text, names);
}

}  // namespace

PutBackSummary summarize(const PutBackOutcome& outcome)
{
    const OutcomeReport report = reportPutBack(outcome);
    QString text = fromStd(report.headline());
    if (report.alreadyBack > 0) {
        text += QStringLiteral(" %1 %2 back in place already.")
                    .arg(items(report.alreadyBack), report.alreadyBack == 1
                                                        ? QStringLiteral("was")
                                                        : QStringLiteral("were"));
    }
    if (!report.unrecorded.empty()) {
        text += QStringLiteral("\nVelkin could not record this: ") + fromStd(report.unrecorded) +
                QLatin1Char('.');
    }
    if (report.clean()) {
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
        text += QStringLiteral("\n\n%1 stayed in the Trash:").arg(items(stayed.size()));
        appendList(text, stayed);
    }
    appendNames(text,
                QStringLiteral("%1 stayed in the Trash because you declined access to "
                               "their folder:"),
                report.declined);
    appendNames(text, QStringLiteral("%1 %2 no longer in the Trash:"), report.gone);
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
