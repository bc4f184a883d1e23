#include "core/privileged/client.h"

#include <cerrno>

#include "core/privileged/protocol.h"

namespace velkin::privileged {

const Error errNoElevation =
    Error::make("nothing on this system can ask for an administrator's approval", EPERM);
const Error errNotApproved = Error::make("the administrator's approval was not given", EPERM);
const Error errNoAnswer =
    Error::make("the helper's answer could not be read: what became of the item is unknown", EIO);

namespace {

// pkexec's own exit statuses: the approval was dismissed, or refused.
constexpr int kDismissed = 126;
constexpr int kRefused = 127;

void everyItem(std::vector<HelperOutcome>& out, size_t from, size_t count, const Error& why)
{
    for (size_t i = from; i < from + count; ++i) {
        out[i].reason = why;
    }
}

// One run of the helper for the items [from, from + count) of `request`.
void ask(const Elevation& elevation, const Request& request, size_t from,
         std::vector<HelperOutcome>& out)
{
    const size_t count = request.items.size();
    const std::string text = encodeRequest(request);
    auto run = elevation.run(elevation.argv, text);
    if (!run) {
        everyItem(out, from, count, run.error().wrap("the helper could not be started"));
        return;
    }
    if (run->out.empty() && (run->status == kDismissed || run->status == kRefused)) {
        everyItem(out, from, count, errNotApproved);
        return;
    }
    auto answer = decodeAnswer(run->out, count);
    if (!answer) {
        everyItem(out, from, count, errNoAnswer);
        return;
    }
    if (!answer->refused.empty()) {
        everyItem(out, from, count,
                  Error::make("the helper refused the request: " + answer->refused, answer->code));
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        const ItemAnswer& a = answer->items[i];
        HelperOutcome& o = out[from + i];
        o.done = a.done;
        o.path = a.path;
        o.id = a.id;
        o.job = a.job;
        if (!a.jobError.empty()) {
            o.jobError = Error::make(a.jobError);
        }
        if (!a.done) {
            o.reason = Error::make(a.reason, a.code);
        }
    }
}

// The whole list in one request when it fits the helper's bounds; a list beyond them (tens of
// thousands of root-owned items) in as few as it takes.
void askInParts(const Elevation& elevation, const Request& whole, size_t from, size_t count,
                std::vector<HelperOutcome>& out)
{
    Request part{whole.op, whole.uid, whole.run, {}};
    part.items.assign(whole.items.begin() + static_cast<std::ptrdiff_t>(from),
                      whole.items.begin() + static_cast<std::ptrdiff_t>(from + count));
    if (count > 1 && (count > kMaxItems || encodeRequest(part).size() > kMaxRequestBytes)) {
        const size_t half = count / 2;
        askInParts(elevation, whole, from, half, out);
        askInParts(elevation, whole, from + half, count - half, out);
        return;
    }
    ask(elevation, part, from, out);
}

std::vector<HelperOutcome> askHelper(const Elevation& elevation, const Request& request)
{
    std::vector<HelperOutcome> out(request.items.size());
    if (request.items.empty()) {
        return out;
    }
    if (elevation.argv.empty() || !elevation.run) {
        everyItem(out, 0, out.size(), errNoElevation);
        return out;
    }
    askInParts(elevation, request, 0, request.items.size(), out);
    return out;
}

}  // namespace

std::vector<HelperOutcome> moveWithHelper(const Elevation& elevation, uid_t uid,
                                          const std::string& run,
                                          const std::vector<HelperMove>& items)
{
    Request r{Operation::Move, uid, run, {}};
    r.items.reserve(items.size());
    for (const HelperMove& item : items) {
        r.items.push_back(RequestItem{item.path, item.id, item.trash, {}, item.stopJob});
    }
    return askHelper(elevation, r);
}

std::vector<HelperOutcome> putBackWithHelper(const Elevation& elevation, uid_t uid,
                                             const std::vector<HelperPutBack>& items)
{
    Request r{Operation::PutBack, uid, {}, {}};
    r.items.reserve(items.size());
    for (const HelperPutBack& item : items) {
        r.items.push_back(RequestItem{item.path, item.id, {}, item.to, item.startJob});
    }
    return askHelper(elevation, r);
}

}  // namespace velkin::privileged
