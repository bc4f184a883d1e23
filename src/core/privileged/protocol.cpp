/*
 * Turns requests and answers into JSON text and back, and reads a descriptor up to a limit. Both
 * decoders check the size, the depth and the version before they look at other fields.
 * decodeRequest refuses the whole request for one bad item or unknown key, so the code behind it
 * gets clean paths and complete items; decodeAnswer ignores keys it does not know. Encoders and
 * decoders have to change together, since a new key in a request is refused until decodeRequest
 * lists it.
 */
#include "core/privileged/protocol.h"

#include <unistd.h>

#include <cerrno>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/fs/paths.h"
#include "core/json_path.h"
#include "core/utf8.h"

namespace velkin::privileged {

namespace {

using Json = nlohmann::json;

constexpr std::string_view kVersionKey = "velkin-helper";
// The run names the mover makes are short; anything longer or odder is not one of ours.
constexpr size_t kMaxRunBytes = 128;
constexpr size_t kMaxReasonBytes = 4096;

Error malformed(std::string_view what)
{
    return Error::make("malformed request: " + std::string(what), EINVAL);
}

Json pathJson(const std::string& p)
{
    return pathToJson<Json>(p);
}

// An absolute, clean path without NUL, as a string or {"hex": ...}.
std::optional<std::string> pathFrom(const Json& j)
{
    auto found = pathFromJson(j);
    if (!found) {
        return std::nullopt;
    }
    const std::string& out = *found;
    // A NUL would cut the path short in system calls. A path that cleanPath would change is
    // refused, not corrected, so the text that is checked is the text that is used. "/" fails the
    // length test.
    if (out.size() < 2 || out.front() != '/' || sysfs::hasNul(out) || cleanPath(out) != out) {
        return std::nullopt;
    }
    return out;
}

std::optional<uint64_t> unsignedFrom(const Json& j)
{
    // The parser stores whole numbers from 0 up as unsigned, so 5 passes while -5, 5.0 and "5" do
    // not. A missing field arrives as null and fails too.
    if (!j.is_number_unsigned()) {
        return std::nullopt;
    }
    return j.get<uint64_t>();
}

std::optional<int64_t> signedFrom(const Json& j)
{
    // Numbers from 0 up come out of the parser as unsigned, so they need this branch and a range
    // check: 9223372036854775807 passes, one more is refused.
    if (j.is_number_unsigned()) {
        const uint64_t v = j.get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<int64_t>(v);
    }
    if (j.is_number_integer()) {
        return j.get<int64_t>();
    }
    return std::nullopt;
}

bool plainRun(const std::string& run)
{
    if (run.empty() || run.size() > kMaxRunBytes) {
        return false;
    }
    // Printable ASCII from space to tilde. With unsigned char, bytes above 0x7f compare as large
    // numbers, not as negative ones.
    for (unsigned char c : run) {
        if (c < 0x20 || c > 0x7e) {
            return false;
        }
    }
    return true;
}

// Parses `text` as JSON no deeper than `maxDepth`, and nothing past kMaxAnswerBytes.
std::optional<Json> parseShallow(std::string_view text, int maxDepth)
{
    bool tooDeep = false;
    // Returning false drops the value but lets the parse go on. Without the flag, text nested too
    // deep would come back as an object with parts silently missing.
    Json::parser_callback_t keep = [&](int depth, Json::parse_event_t, Json&) {
        if (depth > maxDepth) {
            tooDeep = true;
            return false;
        }
        return true;
    };
    // With exceptions off, a syntax error yields a discarded value, which is tested next.
    Json j = Json::parse(text, keep, /*allow_exceptions=*/false);
    if (tooDeep || j.is_discarded() || !j.is_object()) {
        return std::nullopt;
    }
    return j;
}

bool onlyKeys(const Json& object, std::initializer_list<std::string_view> allowed)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = false;
        for (std::string_view k : allowed) {
            known = known || it.key() == k;
        }
        if (!known) {
            return false;
        }
    }
    return true;
}

Json identityJson(const sysfs::Identity& id)
{
    Json j{{"device", id.device}, {"inode", id.inode}};
    // A missing birth time is left out, and identityFrom then leaves it unset, so "unknown"
    // survives the trip and is not taken for time 0.
    if (id.bornNs) {
        j["born"] = *id.bornNs;
    }
    return j;
}

// `j` must be an object, because value() throws on other types; the callers check that first.
// "born" may be missing, but a bad one fails. On false, `id` may be half filled and has to be
// dropped.
bool identityFrom(const Json& j, sysfs::Identity& id)
{
    auto device = unsignedFrom(j.value("device", Json()));
    auto inode = unsignedFrom(j.value("inode", Json()));
    if (!device || !inode) {
        return false;
    }
    id.device = *device;
    id.inode = *inode;
    if (j.contains("born")) {
        auto born = signedFrom(j["born"]);
        if (!born) {
            return false;
        }
        id.bornNs = *born;
    }
    return true;
}

std::string clipped(std::string s)
{
    if (s.size() > kMaxReasonBytes) {
        s.resize(kMaxReasonBytes);
    }
    return s;
}

}  // namespace

std::string encodeRequest(const Request& request)
{
    Json items = Json::array();
    for (const RequestItem& item : request.items) {
        Json j = identityJson(item.id);
        j["path"] = pathJson(item.path);
        // Each operation writes just its own key, since the decoder refuses an item that carries
        // the other one.
        if (request.op == Operation::Move) {
            j["trash"] = pathJson(item.trash);
        } else {
            j["to"] = pathJson(item.to);
        }
        if (item.job) {
            j["job"] = true;
        }
        items.push_back(std::move(j));
    }
    Json j{{kVersionKey, kProtocolVersion},
           {"op", request.op == Operation::Move ? "move" : "put-back"},
           {"uid", static_cast<uint64_t>(request.uid)},
           {"items", std::move(items)}};
    if (request.op == Operation::Move) {
        j["run"] = request.run;
    }
    // One line without indentation. With `replace`, bytes that are not UTF-8 become the
    // replacement character; the default would throw.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::expected<Request, Error> decodeRequest(std::string_view text)
{
    if (text.size() > kMaxRequestBytes) {
        return std::unexpected(Error::make("request too large", EFBIG));
    }
    // {"items": [{"path": {"hex": ...}}]} is as deep as the format goes.
    auto j = parseShallow(text, 4);
    if (!j) {
        return std::unexpected(malformed("not a JSON object of the helper's format"));
    }
    // A missing version reads as null and is refused like a wrong one.
    if (j->value(kVersionKey, Json()) != Json(kProtocolVersion)) {
        return std::unexpected(malformed("unknown version"));
    }
    Request r;
    const Json op = j->value("op", Json());
    if (op == "move") {
        r.op = Operation::Move;
    } else if (op == "put-back") {
        r.op = Operation::PutBack;
    } else {
        return std::unexpected(Error::make("unknown operation", EINVAL));
    }
    // "run" is let through here for both operations; a put-back that carries it is refused further
    // down.
    if (!onlyKeys(*j, {kVersionKey, "op", "uid", "run", "items"})) {
        return std::unexpected(malformed("unknown field"));
    }
    auto uid = unsignedFrom(j->value("uid", Json()));
    // The range is checked before the cast. With a 32-bit uid_t, 4294967296 would otherwise become
    // 0, which is root.
    if (!uid || *uid >= static_cast<uint64_t>(static_cast<uid_t>(-1))) {
        return std::unexpected(malformed("no user"));
    }
    r.uid = static_cast<uid_t>(*uid);
    if (r.op == Operation::Move) {
        const Json run = j->value("run", Json());
        if (!run.is_string() || !plainRun(run.get<std::string>())) {
            return std::unexpected(malformed("no run name"));
        }
        r.run = run.get<std::string>();
    } else if (j->contains("run")) {
        return std::unexpected(malformed("unknown field"));
    }
    const Json items = j->value("items", Json());
    if (!items.is_array() || items.empty()) {
        return std::unexpected(malformed("no items"));
    }
    if (items.size() > kMaxItems) {
        return std::unexpected(Error::make("request has too many items", E2BIG));
    }
    r.items.reserve(items.size());
    // The key depends on the operation, so "to" in a move is an unknown key and the request is
    // refused.
    const char* place = r.op == Operation::Move ? "trash" : "to";
    for (const Json& item : items) {
        if (!item.is_object() || !onlyKeys(item, {"path", "device", "inode", "born", place, "job"})) {
            return std::unexpected(malformed("an item of another form"));
        }
        RequestItem out;
        auto path = pathFrom(item.value("path", Json()));
        auto where = pathFrom(item.value(place, Json()));
        if (!path || !where) {
            return std::unexpected(malformed("a path that is not absolute and clean"));
        }
        if (!identityFrom(item, out.id)) {
            return std::unexpected(malformed("an item without its identity"));
        }
        if (item.contains("job")) {
            // The literal true is the one value accepted. No job is said by leaving the key out,
            // and false is refused.
            if (item["job"] != Json(true)) {
                return std::unexpected(malformed("an item of another form"));
            }
            out.job = true;
        }
        out.path = std::move(*path);
        (r.op == Operation::Move ? out.trash : out.to) = std::move(*where);
        r.items.push_back(std::move(out));
    }
    return r;
}

std::string encodeAnswer(const Answer& answer)
{
    Json j{{kVersionKey, kProtocolVersion}};
    // A `refused` that is not empty decides the form of the answer, and the items are then not
    // written.
    if (!answer.refused.empty()) {
        j["refused"] = answer.refused;
        j["errno"] = answer.code;
    } else {
        Json items = Json::array();
        for (const ItemAnswer& item : answer.items) {
            if (item.done) {
                Json one = identityJson(item.id);
                one["done"] = pathJson(item.path);
                if (!item.job.empty()) {
                    one["job"] = item.job;
                }
                if (!item.jobError.empty()) {
                    one["job-error"] = item.jobError;
                }
                items.push_back(std::move(one));
            } else {
                items.push_back(Json{{"refused", item.reason}, {"errno", item.code}});
            }
        }
        j["items"] = std::move(items);
    }
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Items in an answer do not repeat the path that was asked for. They are matched to the request by
// position, so their number must equal `expectedItems`.
std::expected<Answer, Error> decodeAnswer(std::string_view text, size_t expectedItems)
{
    const Error bad = Error::make("the helper's answer could not be read", EPROTO);
    if (text.size() > kMaxAnswerBytes) {
        return std::unexpected(bad);
    }
    auto j = parseShallow(text, 4);
    if (!j || j->value(kVersionKey, Json()) != Json(kProtocolVersion)) {
        return std::unexpected(bad);
    }
    Answer a;
    auto code = [](const Json& o) {
        auto c = signedFrom(o.value("errno", Json()));
        // A code outside 1 to 4095 becomes 0 and the answer is still read, because the reason
        // carries the message.
        return c && *c > 0 && *c < 4096 ? static_cast<int>(*c) : 0;
    };
    if (j->contains("refused")) {
        const Json& why = (*j)["refused"];
        // An empty reason is an error here, since an Answer with an empty `refused` reads as not
        // refused. The reason of a single item may be empty, as `done` tells the two apart there.
        if (!why.is_string() || why.get_ref<const std::string&>().empty()) {
            return std::unexpected(bad);
        }
        a.refused = clipped(why.get<std::string>());
        a.code = code(*j);
        return a;
    }
    const Json items = j->value("items", Json());
    if (!items.is_array() || items.size() != expectedItems) {
        return std::unexpected(bad);
    }
    a.items.reserve(items.size());
    for (const Json& item : items) {
        if (!item.is_object()) {
            return std::unexpected(bad);
        }
        ItemAnswer out;
        if (item.contains("done")) {
            auto path = pathFrom(item["done"]);
            if (!path || !identityFrom(item, out.id)) {
                return std::unexpected(bad);
            }
            out.done = true;
            out.path = std::move(*path);
            // Both texts are optional and read alike. The pointers lead into `out`, which is moved
            // into the list after the loop.
            for (auto [key, into] : {std::pair{"job", &out.job}, {"job-error", &out.jobError}}) {
                if (item.contains(key)) {
                    if (!item[key].is_string()) {
                        return std::unexpected(bad);
                    }
                    *into = clipped(item[key].get<std::string>());
                }
            }
        } else {
            const Json why = item.value("refused", Json());
            if (!why.is_string()) {
                return std::unexpected(bad);
            }
            out.reason = clipped(why.get<std::string>());
            out.code = code(item);
        }
        a.items.push_back(std::move(out));
    }
    return a;
}

// Returns at end of file, so with a pipe it waits until the writing side is closed.
std::expected<std::string, Error> readBounded(int fd, size_t maxBytes)
{
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal interrupted the read before any data came; nothing is lost by trying again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::unexpected(Error::fromErrno(errno, "read", "standard input"));
        }
        if (n == 0) {
            return out;
        }
        // Tested before the append, so `out` does not grow past the limit. Exactly `maxBytes` is
        // accepted; one byte more is EFBIG.
        if (out.size() + static_cast<size_t>(n) > maxBytes) {
            return std::unexpected(Error::make("request too large", EFBIG));
        }
        out.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace velkin::privileged
