#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/fs/sysfs.h"

namespace velkin::privileged {

// What the app and the privileged helper say to each other: one request on the helper's standard
// input, one answer on its standard output, each a single JSON object. Both sides read the
// other's text as hostile: bounded in size and item count, nesting no deeper than the format.

inline constexpr int kProtocolVersion = 1;
inline constexpr size_t kMaxRequestBytes = 4u << 20;
inline constexpr size_t kMaxItems = 100000;
// An answer carries a new path and a reason per item at most.
inline constexpr size_t kMaxAnswerBytes = 16u << 20;

enum class Operation { Move, PutBack };

struct RequestItem {
    std::string path;    // the item as the scan listed it; for a put back, the entry in the Trash
    sysfs::Identity id;  // what the scan saw there (changedNs is not sent)
    std::string trash;   // move: the Trash folder it goes into
    std::string to;      // put back: where it goes back to
    // The item is a launchd daemon's plist whose job the helper stops before the move (and
    // starts again after the put back); the helper reads the label from the plist itself.
    bool job = false;
};

struct Request {
    Operation op = Operation::Move;
    uid_t uid = 0;    // the user it acts for
    std::string run;  // the run named on each breadcrumb (move)
    std::vector<RequestItem> items;
};

struct ItemAnswer {
    bool done = false;   // moved (or put back)
    std::string path;    // where it is now, when done
    sysfs::Identity id;  // its identity there, when done
    std::string reason;  // why not, when not done
    int code = 0;        // the errno kind of the reason, 0 for none
    std::string job;       // the job the helper stopped (move) or started (put back)
    std::string jobError;  // put back: the item is back, but its job did not start
};

struct Answer {
    // Set when the helper refused the request as a whole; `items` is empty then.
    std::string refused;
    int code = 0;
    std::vector<ItemAnswer> items;
};

std::string encodeRequest(const Request& request);
// Refuses anything but the one format: unknown fields, operations or versions, wrong types,
// more than kMaxRequestBytes or kMaxItems, nesting beyond the format, paths that are not
// absolute and clean, a run name that is not short plain text.
std::expected<Request, Error> decodeRequest(std::string_view text);

std::string encodeAnswer(const Answer& answer);
// The answer for `expectedItems` items, or why it is no answer to that request.
std::expected<Answer, Error> decodeAnswer(std::string_view text, size_t expectedItems);

// Reads all of `fd` up to `maxBytes`; more than that is an error (EFBIG), found without keeping it.
std::expected<std::string, Error> readBounded(int fd, size_t maxBytes);

}  // namespace velkin::privileged
