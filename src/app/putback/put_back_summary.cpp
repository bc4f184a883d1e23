#include "app/putback/put_back_summary.h"

#include <QStringList>

#include "core/fs/paths.h"

namespace velkin::app {

namespace {

// Enough to see what happened without a dialog taller than the screen.
constexpr int kMaxListed = 8;

QString fromStd(const std::string& s)
{
    return QString::fromStdString(s);
}

QString reason(const PutBackResult& r)
{
    switch (r.status) {
        case PutBackStatus::Taken:
            return QStringLiteral("something else is in its place now");
        case PutBackStatus::Refused:
            return QStringLiteral("macOS didn't allow putting it back into %1")
                .arg(fromStd(parentDir(r.record.item.originalPath)));
        default:
            return fromStd(r.error.message());
    }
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

}  // namespace

PutBackSummary summarize(const PutBackOutcome& outcome)
{
    QStringList stayed;
    QStringList gone;
    bool byHand = false;
    for (const PutBackResult& r : outcome.results) {
        const QString name = fromStd(baseName(r.record.item.originalPath));
        if (r.status == PutBackStatus::NotInTrash) {
            gone.append(name);
        } else if (r.status != PutBackStatus::PutBack) {
            stayed.append(name + QStringLiteral(": ") + reason(r) + QStringLiteral("."));
            byHand = byHand || r.status != PutBackStatus::Taken;
        }
    }
    const size_t back = outcome.count(PutBackStatus::PutBack);
    QString text = QStringLiteral("Put back %1 item(s).").arg(back);
    if (stayed.isEmpty() && gone.isEmpty()) {
        return {QStringLiteral("Done"), text};
    }
    if (!stayed.isEmpty()) {
        text += QStringLiteral("\n\n%1 item(s) stayed in the Trash:").arg(stayed.size());
        appendList(text, stayed);
    }
    if (!gone.isEmpty()) {
        text += QStringLiteral("\n\n%1 item(s) are no longer in the Trash:").arg(gone.size());
        appendList(text, gone);
    }
    if (byHand) {
        text += QStringLiteral("\n\nYou can drag those out of the Trash in Finder.");
    }
    return {QStringLiteral("Finished with restrictions"), text};
}

}  // namespace velkin::app
