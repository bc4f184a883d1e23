#pragma once

#include <stop_token>

namespace velkin::app {

// Registers Qt's folder dialog as the chooser of the folder-access library. The dialog always
// runs on the UI thread; a caller on another thread waits until it is closed, or until the
// stop of that thread's ChooserStopScope is requested (see below).
void registerFolderChooser();

// While it lives, a folder chooser asked for on this thread is given up once `stop` is
// requested: one not shown yet never opens, one open closes, and the caller gets no folder at
// once instead of waiting for the UI thread. A worker that the window stops (or a window being
// closed) is then never held up by a dialog, nor the UI thread by it.
class ChooserStopScope {
public:
    explicit ChooserStopScope(std::stop_token stop);
    ~ChooserStopScope();
    ChooserStopScope(const ChooserStopScope&) = delete;
    ChooserStopScope& operator=(const ChooserStopScope&) = delete;

private:
    std::stop_token previous_;
};

}  // namespace velkin::app
