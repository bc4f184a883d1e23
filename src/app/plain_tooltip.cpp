/*
 * Wraps escaped text in a pre-formatted paragraph, but only where Qt would detect markup.
 */
#include "app/plain_tooltip.h"

#include <QTextDocument>

namespace velkin::app {

QString plainToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

}  // namespace velkin::app
