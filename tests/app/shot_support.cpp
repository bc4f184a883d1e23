/*
 * Grabs windows from the screen into PNG files, after letting the event loop run so that pending
 * painting is done, and can give the whole application a dark palette first.
 */
#include "shot_support.h"

#include <QApplication>
#include <QEventLoop>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace velkin::testing {

void settle(int ms)
{
    // A nested loop rather than a sleep: timers, paints and queued calls still run while the
    // caller waits.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool shoot(QWidget& window, const QString& file, QRect extra)
{
    settle();
    // A null `extra` leaves the frame as it is; a 720x640 frame at 0,0 with a 200x100 popup at
    // 700,600 gives 900x700.
    const QRect frame = window.frameGeometry().united(extra);
    // Window 0 means the screen itself, so menus and dialogs lying over the window are in the
    // picture.
    const QPixmap shot =
        window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    const bool ok = shot.save(file, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    return ok;
}

void useShotsAppearance()
{
    // Unset or not a number reads as 0, which keeps the default appearance.
    if (qEnvironmentVariableIntValue("VELKIN_SHOTS_DARK") != 1) {
        return;
    }
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(40, 40, 42));
    dark.setColor(QPalette::WindowText, QColor(232, 232, 234));
    dark.setColor(QPalette::Base, QColor(30, 30, 32));
    dark.setColor(QPalette::AlternateBase, QColor(44, 44, 46));
    dark.setColor(QPalette::Text, QColor(232, 232, 234));
    dark.setColor(QPalette::Button, QColor(58, 58, 60));
    dark.setColor(QPalette::ButtonText, QColor(232, 232, 234));
    dark.setColor(QPalette::Highlight, QColor(10, 100, 220));
    dark.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    dark.setColor(QPalette::Link, QColor(100, 170, 255));
    dark.setColor(QPalette::PlaceholderText, QColor(152, 152, 158));
    dark.setColor(QPalette::Mid, QColor(90, 90, 94));
    dark.setColor(QPalette::ToolTipBase, QColor(58, 58, 60));
    dark.setColor(QPalette::ToolTipText, QColor(232, 232, 234));
    // The calls above set every colour group, so the disabled greys must come after them.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        dark.setColor(QPalette::Disabled, role, QColor(120, 120, 124));
    }
    dark.setColor(QPalette::Disabled, QPalette::Button, QColor(48, 48, 50));
    QApplication::setPalette(dark);
}

}  // namespace velkin::testing
