// Starts an empty Qt window ("empty"), or the program's window over a folder made by
// velkin_apps_view_bench: "window <root>" with no apps installed, "apps <root>" listing the
// apps installed there. Quits as soon as a frame has been painted: the first one, or for
// "apps" the first that shows rows of the list.
#include <QAbstractItemView>
#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/apps/apps_model.h"
#include "app/apps/apps_view.h"
#include "app/startup.h"
#include "app/ui/main_window.h"

namespace {

// Quits once `ready` holds at a paint event, on the widget `where` gives (any, when null).
class PaintWhen : public QObject {
public:
    std::function<bool()> ready = [] { return true; };
    std::function<QObject*()> where = [] { return nullptr; };

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_ && ready()) {
            const QObject* w = where();
            if (w == nullptr || watched == w) {
                seen_ = true;
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};

}  // namespace

int main(int argc, char* argv[])
{
    const bool apps = argc == 3 && std::strcmp(argv[1], "apps") == 0;
    const bool velkin = apps || (argc == 3 && std::strcmp(argv[1], "window") == 0);
    if (!velkin && (argc != 2 || std::strcmp(argv[1], "empty") != 0)) {
        std::fprintf(stderr, "usage: velkin-apps-view-probe empty | window <root> | apps <root>\n");
        return 2;
    }
    QApplication app(argc, argv);
    PaintWhen paint;
    app.installEventFilter(&paint);
    std::unique_ptr<QWidget> window;
    if (velkin) {
        const std::string root = argv[2];
        velkin::app::Backend backend;
        backend.roots.home = root + "/home";
        backend.roots.systemLibrary = root + "/Library";
        backend.roots.applications = {root + "/Applications", "~/Applications"};
        backend.roots.systemRoot = root;
        backend.orphanRoots = backend.roots;
        velkin::app::setUpApplication(app);
        auto main = velkin::app::openMainWindow({}, std::move(backend));
        if (apps) {
            velkin::app::AppsView* view = main->appsView();
            paint.ready = [view] { return view->model()->rowCount() > 0; };
            paint.where = [view] { return view->view()->viewport(); };
        }
        window = std::move(main);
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
