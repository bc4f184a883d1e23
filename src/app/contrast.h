#pragma once

#include <QColor>

namespace velkin::app {

// The contrast ratio of two colours as WCAG 2 defines it, 1 to 21. A colour that is not opaque
// is first laid over `background`, as it is drawn.
double contrastRatio(const QColor& foreground, const QColor& background);

// `wanted` where it already contrasts `ratio` with `background`, else the nearest colour on
// the way from it to black or white (whichever stands out more there) that does: a grey note
// stays grey, only as dark or as light as reading it needs.
QColor readableOn(const QColor& wanted, const QColor& background, double ratio = 4.5);

}  // namespace velkin::app
