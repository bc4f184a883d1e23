// Starts either an empty Qt window ("empty") or the program's own start-up ("velkin"), and quits
// as soon as the first frame has been painted. velkin_startup_bench runs it again and again.
#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/startup.h"
#include "app/ui/main_window.h"

namespace {

// Quits once the first paint event has been handled.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};

}  // namespace

int main(int argc, char* argv[])
{
    const bool velkin = argc == 2 && std::strcmp(argv[1], "velkin") == 0;
    if (argc != 2 || (!velkin && std::strcmp(argv[1], "empty") != 0)) {
        std::fprintf(stderr, "usage: velkin-startup-probe empty|velkin\n");
        return 2;
    }
    QApplication app(argc, argv);
    FirstPaint firstPaint;
    app.installEventFilter(&firstPaint);
    std::unique_ptr<QWidget> window;
    if (velkin) {
        velkin::app::setUpApplication(app);
        window = velkin::app::openMainWindow();
    } else {
        window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("Velkin"));
        window->resize(720, 640);
        window->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window->size(),
                                                window->screen()->availableGeometry()));
        window->show();
    }
    return QApplication::exec();
}
