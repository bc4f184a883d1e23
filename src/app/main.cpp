#include <QApplication>
#include <cstdlib>

#include "app/startup.h"
#include "app/ui/main_window.h"
#include "app/jobs/move_job.h"
#include "app/jobs/worker.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    velkin::app::setUpApplication(app);
    auto window = velkin::app::openMainWindow(
        velkin::app::bundleArguments(QApplication::arguments().mid(1)));
    const int status = QApplication::exec();
    // Stops what still runs and waits for it half a second at most.
    window.reset();
    // A move finishes the item in hand and writes its record, however long the disk takes.
    velkin::app::MoveJob::waitForMoves();
    if (velkin::app::Worker::running() > 0) {
        // A worker stuck in a system call must neither keep the process alive nor run into the
        // static destructors; there is nothing left to save.
        std::_Exit(status);
    }
    return status;
}
