/*
 * Measures the contrast of two colours and shifts a colour towards black or white until it can be
 * read. Foregrounds are first flattened with over(), and readableOn() searches the mixes with
 * contrastRatio() as its test.
 */
#include "app/contrast.h"

#include <algorithm>
#include <cmath>

namespace velkin::app {

namespace {

// Turns an sRGB channel into linear light, which luminance needs: 0.5 becomes about 0.214.
double channel(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c)
{
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

// The result is opaque and the alpha of `bottom` is ignored, so `bottom` should be opaque already.
QColor over(const QColor& top, const QColor& bottom)
{
    const QColor t = top.toRgb();
    const QColor b = bottom.toRgb();
    const double a = t.alphaF();
    return QColor::fromRgbF(static_cast<float>(t.redF() * a + b.redF() * (1 - a)),
                            static_cast<float>(t.greenF() * a + b.greenF() * (1 - a)),
                            static_cast<float>(t.blueF() * a + b.blueF() * (1 - a)));
}

QColor mix(const QColor& from, const QColor& to, double t)
{
    return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * t),
                            static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * t),
                            static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * t));
}

}  // namespace

double contrastRatio(const QColor& foreground, const QColor& background)
{
    const QColor base = background.toRgb();
    const double a = luminance(over(foreground, base));
    const double b = luminance(base);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor readableOn(const QColor& wanted, const QColor& background, double ratio)
{
    const QColor base = over(background, Qt::white);
    const QColor start = over(wanted, base);
    if (contrastRatio(start, base) >= ratio) {
        return wanted;
    }
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    // The two ratios multiply to 21, so the larger is at least about 4.58 and the default of 4.5
    // can be reached on any background.
    const QColor end = contrastRatio(black, base) >= contrastRatio(white, base) ? black : white;
    // The ratio grows along the way: the least step that reaches it, to within 1/256.
    double lo = 0;
    // `hi` moves only to mixes that reach the ratio; if none does, it stays 1 and the result is
    // plain black or white.
    double hi = 1;
    for (int i = 0; i < 8; ++i) {
        const double mid = (lo + hi) / 2;
        (contrastRatio(mix(start, end, mid), base) >= ratio ? hi : lo) = mid;
    }
    // Drawn in 8 bits a channel: the colour as it will be drawn must reach the ratio too.
    const auto drawn = [&](double t) {
        const QColor c = mix(start, end, t);
        return QColor(c.red(), c.green(), c.blue());
    };
    // Rounding can lose a little contrast, so step on towards the end colour, at most to 1.
    while (hi < 1 && contrastRatio(drawn(hi), base) < ratio) {
        hi = std::min(1.0, hi + 1.0 / 256);
    }
    return drawn(hi);
}

}  // namespace velkin::app
