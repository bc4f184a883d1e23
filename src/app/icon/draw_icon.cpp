// Draws Velkin's icon: an app tile and two of its leftovers dropping into a bin, on an indigo
// tile that follows the macOS icon grid (824-unit body on a 1024 canvas, room for the shadow).
//
//   velkin-draw-icon src/app/icon/icon.png
//
// The same drawing at a smaller size, for the images the program loads at start-up (drawn, not
// scaled down, so small sizes stay crisp):
//
//   for s in 16 32 64; do velkin-draw-icon src/app/icon/icon-$s.png $s; done
//   velkin-draw-icon src/app/icon/header.png 140
//   velkin-draw-icon src/app/icon/header@2x.png 280
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kCanvas = 1024;
constexpr QRectF kBody(100, 100, 824, 824);
constexpr qreal kBodyRadius = 185;

void drawShadow(QPainter& p)
{
    // A soft shadow from stacked, growing, faint copies of the body.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 24; ++i) {
        const qreal grow = i * 1.6;
        p.setBrush(QColor(10, 8, 40, 4));
        p.drawRoundedRect(kBody.translated(0, 14).adjusted(-grow, -grow, grow, grow),
                          kBodyRadius + grow, kBodyRadius + grow);
    }
}

void drawBody(QPainter& p)
{
    QLinearGradient fill(kBody.topLeft(), kBody.bottomLeft());
    fill.setColorAt(0.0, QColor(0x7b, 0x6c, 0xf0));
    fill.setColorAt(1.0, QColor(0x33, 0x27, 0x8f));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(kBody, kBodyRadius, kBodyRadius);

    // A faint glow behind the glyph keeps it from floating on a flat field.
    QRadialGradient glow(QPointF(512, 470), 420);
    glow.setColorAt(0.0, QColor(255, 255, 255, 46));
    glow.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setBrush(glow);
    p.drawRoundedRect(kBody, kBodyRadius, kBodyRadius);
}

void drawTile(QPainter& p, QPointF centre, qreal size, qreal angle, QColor top, QColor bottom)
{
    p.save();
    p.translate(centre);
    p.rotate(angle);
    const QRectF r(-size / 2, -size / 2, size, size);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0.0, top);
    fill.setColorAt(1.0, bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 10, 60, 60));
    p.drawRoundedRect(r.translated(0, size * 0.05), size * 0.23, size * 0.23);
    p.setBrush(fill);
    p.drawRoundedRect(r, size * 0.23, size * 0.23);
    p.restore();
}

void drawAppTile(QPainter& p)
{
    const QPointF centre(470, 370);
    const qreal size = 250;
    drawTile(p, centre, size, -16, QColor(0xff, 0xb3, 0x47), QColor(0xf2, 0x6b, 0x3a));
    // A simple emblem: a white ring with a dot, readable at Dock sizes.
    p.save();
    p.translate(centre);
    p.rotate(-16);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 235), 22, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(QPointF(0, 0), 62, 62);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawEllipse(QPointF(0, 0), 20, 20);
    p.restore();
}

void drawBin(QPainter& p)
{
    const QColor white(255, 255, 255);
    const QColor groove(0x4a, 0x3c, 0xb8);
    p.setPen(Qt::NoPen);

    // Lid and handle.
    p.setBrush(white);
    p.drawRoundedRect(QRectF(318, 560, 388, 46), 23, 23);
    p.drawRoundedRect(QRectF(452, 530, 120, 44), 18, 18);

    // Body: a trapezoid with rounded lower corners.
    QPainterPath body;
    body.moveTo(344, 628);
    body.lineTo(680, 628);
    body.lineTo(652, 818);
    body.quadTo(648, 846, 620, 846);
    body.lineTo(404, 846);
    body.quadTo(376, 846, 372, 818);
    body.closeSubpath();
    p.drawPath(body);

    p.setPen(QPen(groove, 22, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(438, 674), QPointF(448, 800));
    p.drawLine(QPointF(512, 674), QPointF(512, 800));
    p.drawLine(QPointF(586, 674), QPointF(576, 800));
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: velkin-draw-icon OUTPUT.png [SIZE]\n");
        return 2;
    }
    const int size = argc == 3 ? std::atoi(argv[2]) : kCanvas;
    if (size <= 0 || size > kCanvas) {
        std::fprintf(stderr, "SIZE must be 1 to %d\n", kCanvas);
        return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    image.setDotsPerMeterX(0);  // no pHYs chunk: the icon carries pixels only
    image.setDotsPerMeterY(0);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(qreal(size) / kCanvas, qreal(size) / kCanvas);
        drawShadow(p);
        drawBody(p);
        // Leftovers trail the app on its way down.
        drawTile(p, QPointF(700, 250), 96, 18, QColor(0x5e, 0xe0, 0xc8), QColor(0x1f, 0xa8, 0x9a));
        drawTile(p, QPointF(730, 418), 66, -10, QColor(0xff, 0xe0, 0x70), QColor(0xf5, 0xb8, 0x2e));
        drawAppTile(p);
        drawBin(p);
    }
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
