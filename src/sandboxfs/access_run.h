#pragma once

#include <expected>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/error.h"

namespace velkin::sandboxfs {

// The folder access of one move or put back, made on the thread that runs it and alive for as
// long as the run. While it is this thread's run:
// - a folder chooser asked for here is given up once `stop` is requested: one not shown yet
//   never opens, one open closes, and the caller gets no folder at once;
// - a stored grant is resolved once, however many items need its folder, and the access it
//   starts lasts until the run ends, when every access started in the run is stopped.
// WithFolderWriteAccess called outside any run makes one for its own call: the access a grant
// starts then lasts for the caller's action alone.
class AccessRun {
public:
    explicit AccessRun(std::stop_token stop = {});
    ~AccessRun();
    AccessRun(const AccessRun&) = delete;
    AccessRun& operator=(const AccessRun&) = delete;

    // This thread's run, or none.
    static AccessRun* current();
    const std::stop_token& stop() const { return stop_; }

    // The folder a bookmark resolves to, its access started; the first use in the run asks the
    // bridge, later ones get the same answer.
    std::expected<std::string, Error> open(const std::vector<unsigned char>& bookmark);

private:
    std::stop_token stop_;
    AccessRun* previous_;
    std::map<std::vector<unsigned char>, std::optional<std::string>> resolved_;
    std::vector<void*> accesses_;
};

// The stop of this thread's run; one that is never requested outside a run.
std::stop_token currentRunStop();

}  // namespace velkin::sandboxfs
