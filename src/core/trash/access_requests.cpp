#include "core/trash/access_requests.h"

namespace velkin {

bool AccessRequests::ask(const std::string& itemDir, const std::string& trashDir)
{
    if (declined_.contains(itemDir) || declined_.contains(trashDir)) {
        return false;
    }
    for (const std::string* dir : {&itemDir, &trashDir}) {
        if (request_(*dir).is(errAccessDeclined)) {
            declined_.insert(*dir);
            return false;
        }
    }
    return true;
}

}  // namespace velkin
