#include "app/putback/put_back_summary.h"

#include <QStringList>
#include <algorithm>
#include <unordered_map>

#include "app/ui/service_lines.h"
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

// One line of a paragraph, with the app its item was moved for.
struct Line {
    QString app;
    QString text;
};

// The first kMaxListed lines, under their apps' names when they are more than one app's; the
// rest counted.
void appendList(QString& text, const std::vector<Line>& lines)
{
    const size_t shown = std::min(lines.size(), static_cast<size_t>(kMaxListed));
    QStringList apps;  // in the order they come
    for (size_t i = 0; i < shown; ++i) {
        if (!apps.contains(lines[i].app)) {
            apps.append(lines[i].app);
        }
    }
    for (const QString& app : apps) {
        if (apps.size() > 1) {
            text += QStringLiteral("\n") + (app.isEmpty() ? QStringLiteral("Other") : app) +
                    QLatin1Char(':');
        }
        for (size_t i = 0; i < shown; ++i) {
            if (lines[i].app == app) {
                text += QStringLiteral("\n") + lines[i].text;
            }
        }
    }
    if (lines.size() > shown) {
        text += QStringLiteral("\n\u2026and %1 more.").arg(lines.size() - shown);
    }
}

// A paragraph headed by `heading` (its %1 the count of items, %2 "is" or "are") naming the items
// of `paths`; none when empty.
void appendNames(QString& text, const QString& heading, const std::vector<std::string>& paths,
                 const std::unordered_map<std::string, QString>& appOf)
{
    if (paths.empty()) {
        return;
    }
    std::vector<Line> names;
    for (const std::string& p : paths) {
        const auto app = appOf.find(p);
        names.push_back({app == appOf.end() ? QString() : app->second, fromStd(baseName(p))});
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
    for (const QString& line : serviceLines(outcome)) {
        text += QLatin1Char('\n') + line;
    }
    if (report.clean() && !servicesFailed(outcome)) {
        return {QStringLiteral("Done"), text};
    }
    std::unordered_map<std::string, QString> appOf;
    for (const PutBackResult& res : outcome.results) {
        appOf.emplace(res.record.item.originalPath, fromStd(res.record.item.app));
    }
    const auto appFor = [&appOf](const std::string& path) {
        const auto app = appOf.find(path);
        return app == appOf.end() ? QString() : app->second;
    };
    std::vector<Line> stayed;
    for (const std::string& p : report.refused) {
        stayed.push_back({appFor(p), QStringLiteral("%1: macOS didn't allow putting it back into %2.")
                                         .arg(fromStd(baseName(p)), fromStd(parentDir(p)))});
    }
    for (const auto& left : report.left) {
        stayed.push_back({appFor(left.path), fromStd(baseName(left.path)) + QStringLiteral(": ") +
                                                 fromStd(left.reason) + QLatin1Char('.')});
    }
    if (!stayed.empty()) {
        text += QStringLiteral("\n\n%1 stayed in the Trash:").arg(items(stayed.size()));
        appendList(text, stayed);
    }
    appendNames(text,
                QStringLiteral("%1 stayed in the Trash because you declined access to "
                               "their folder:"),
                report.declined, appOf);
    appendNames(text, QStringLiteral("%1 %2 no longer in the Trash:"), report.gone, appOf);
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
