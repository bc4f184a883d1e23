/*
 * Keeps a window's place from one run to the next. An event filter writes the outer frame, the
 * client rectangle and the maximised flag to QSettings on a close event; restoring reads them
 * back, has placedFrame fit the outer frame onto the screens' available areas, and sets the client
 * rectangle that belongs to it. Both rectangles are stored because their difference gives the
 * title bar and borders, which setGeometry does not count.
 */
#include "app/window_frame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <algorithm>

namespace velkin::app {

namespace {

const QString kFrameKey = QStringLiteral("window/frame");
const QString kGeometryKey = QStringLiteral("window/geometry");
const QString kMaximizedKey = QStringLiteral("window/maximized");

// Below this a saved frame is taken for damage, not for a choice.
constexpr int kSmallest = 200;

qint64 overlap(const QRect& a, const QRect& b)
{
    const QRect both = a.intersected(b);
    // One side is widened before multiplying, so the area is computed in 64 bits.
    return both.isEmpty() ? 0 : qint64(both.width()) * both.height();
}

class FrameSaver : public QObject {
public:
    explicit FrameSaver(QWidget* window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::Close) {
            QSettings settings;
            const bool maximized = window_->isMaximized() || window_->isFullScreen();
            settings.setValue(kMaximizedKey, maximized);
            if (!maximized) {  // a maximised window keeps the frame it had before
                settings.setValue(kFrameKey, window_->frameGeometry());
                settings.setValue(kGeometryKey, window_->geometry());
            }
        }
        // False lets the close event go on to the window; true would swallow it.
        return false;
    }

private:
    QWidget* window_;
};

}  // namespace

QRect placedFrame(const QRect& saved, const QList<QRect>& screens, const QRect& fallback)
{
    const QRect* best = nullptr;
    qint64 most = 0;
    for (const QRect& screen : screens) {
        // A tie keeps the earlier screen, and an overlap of zero selects none.
        if (const qint64 area = overlap(saved, screen); area > most) {
            most = area;
            best = &screen;
        }
    }
    const QRect room = best != nullptr ? *best : fallback;
    const QSize size = saved.size().boundedTo(room.size());
    if (best == nullptr) {
        return QRect(QPoint(room.left() + (room.width() - size.width()) / 2,
                            room.top() + (room.height() - size.height()) / 2),
                     size);
    }
    // The size was bounded to the room, so the upper limit is not below the lower, as std::clamp
    // requires. In a room 1920 wide from 0, a saved x of 1800 with width 800 becomes 1120.
    const int x = std::clamp(saved.x(), room.left(), room.left() + room.width() - size.width());
    const int y = std::clamp(saved.y(), room.top(), room.top() + room.height() - size.height());
    return QRect(QPoint(x, y), size);
}

bool restoreFrame(QWidget* window)
{
    const QSettings settings;
    // Keys that were not saved read as null rectangles, whose zero width fails the size test
    // below.
    const QRect frame = settings.value(kFrameKey).toRect();
    const QRect geometry = settings.value(kGeometryKey).toRect();
    // The client area lies within the frame: what is around it is the title bar and borders.
    if (frame.width() < kSmallest || frame.height() < kSmallest || !frame.contains(geometry)) {
        return false;
    }
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens.append(screen->availableGeometry());
    }
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr) {
        return false;
    }
    const QRect placed = placedFrame(frame, screens, primary->availableGeometry());
    const QMargins around(geometry.left() - frame.left(), geometry.top() - frame.top(),
                          frame.right() - geometry.right(), frame.bottom() - geometry.bottom());
    window->setGeometry(placed.marginsRemoved(around));
    // Comes after setGeometry, so the window has a normal frame to return to.
    if (settings.value(kMaximizedKey).toBool()) {
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
    }
    return true;
}

void rememberFrame(QWidget* window)
{
    window->installEventFilter(new FrameSaver(window));
}

}  // namespace velkin::app
