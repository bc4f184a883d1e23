// Starts an empty Qt window ("empty"), a Qt window showing one line of text ("text") or the
// program's own start-up ("velkin"), and prints how long it took from the moment given (a
// CLOCK_MONOTONIC time in nanoseconds, taken by the caller just before starting it) to its
// first frame on screen: the first paint handled and its frame flushed. Then it ends at once,
// so that nothing of its clean-up is counted. velkin_startup_bench runs it again and again.
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "app/startup.h"
#include "app/ui/main_window.h"

namespace {

long long monotonicNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Once the first paint event has been handled, the event loop's next turn comes after the
// painted frame went to the screen (the backing store is flushed in the same turn).
class FirstFrame : public QObject {
public:
    explicit FirstFrame(long long start) : start_(start) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, qApp, [this] {
                std::printf("%lld\n", monotonicNs() - start_);
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    long long start_;
    bool seen_ = false;
};

void centre(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("Velkin"));
    window->resize(720, 640);
    window->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window->size(),
                                            window->screen()->availableGeometry()));
    window->show();
}

}  // namespace

int main(int argc, char* argv[])
{
    const char* mode = argc == 3 ? argv[1] : "";
    const bool velkin = std::strcmp(mode, "velkin") == 0;
    const bool text = std::strcmp(mode, "text") == 0;
    if (!velkin && !text && std::strcmp(mode, "empty") != 0) {
        std::fprintf(stderr, "usage: velkin-startup-probe empty|text|velkin START_NS\n");
        return 2;
    }
    const long long start = std::atoll(argv[2]);
    QApplication app(argc, argv);
    FirstFrame firstFrame(start);
    app.installEventFilter(&firstFrame);
    std::unique_ptr<QWidget> window;
    if (velkin) {
        velkin::app::setUpApplication(app);
        window = velkin::app::openMainWindow();
    } else if (text) {
        auto label = std::make_unique<QLabel>(QStringLiteral("Drop an app here."));
        label->setAlignment(Qt::AlignCenter);
        window = std::move(label);
        centre(window.get());
    } else {
        window = std::make_unique<QWidget>();
        centre(window.get());
    }
    return QApplication::exec();
}
