#include "app/jobs/job.h"

namespace velkin::app {

void Job::start(Worker::Body body)
{
    worker_ = std::make_unique<Worker>(std::move(body));
}

void Job::cancel()
{
    if (done_) {
        return;
    }
    cancelled_ = true;
    worker_->requestStop();
}

FolderAccessRequest unlessStopped(FolderAccessRequest ask, std::stop_token stop)
{
    if (!ask) {
        return ask;
    }
    return [ask = std::move(ask), stop = std::move(stop)](const std::string& dir) {
        return stop.stop_requested() ? errCancelled : ask(dir);
    };
}

}  // namespace velkin::app
