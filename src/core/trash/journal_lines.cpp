#include "core/trash/journal_lines.h"

#include <nlohmann/json.hpp>

#include "core/fs/paths.h"
#include "core/json_path.h"
#include "core/trash/json_text.h"
#include "core/utf8.h"

namespace velkin {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kJournalName = "velkin moves";
constexpr int kVersion = 1;
// Far longer than any line we write (two paths of a few KiB, hex-encoded at worst); anything
// longer is not parsed at all.
constexpr size_t kMaxLineBytes = 64 * 1024;

std::string dump(const Json& j)
{
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> decodePath(const Json& j)
{
    auto out = pathFromJson(j);
    if (!out) {
        return std::nullopt;
    }
    if (!isItemPath(*out)) {
        return std::nullopt;
    }
    return out;
}

std::optional<ItemState> stateFromWord(const Json& j)
{
    if (!j.is_string()) {
        return std::nullopt;
    }
    const std::string& w = j.get_ref<const std::string&>();
    if (w == "put back") {
        return ItemState::PutBack;
    }
    if (w == "gone") {
        return ItemState::Gone;
    }
    return std::nullopt;
}

const Json* member(const Json& obj, const char* key)
{
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

std::optional<std::string> stringMember(const Json& obj, const char* key)
{
    const Json* j = member(obj, key);
    if (j == nullptr || !j->is_string()) {
        return std::nullopt;
    }
    return j->get<std::string>();
}

std::optional<uint64_t> unsignedMember(const Json& obj, const char* key)
{
    const Json* j = member(obj, key);
    if (j == nullptr || !j->is_number_unsigned()) {
        return std::nullopt;
    }
    return j->get<uint64_t>();
}

std::optional<int64_t> integerMember(const Json& obj, const char* key)
{
    const Json* j = member(obj, key);
    if (j == nullptr || !j->is_number_integer()) {
        return std::nullopt;
    }
    if (j->is_number_unsigned() && j->get<uint64_t>() > uint64_t(INT64_MAX)) {
        return std::nullopt;
    }
    return j->get<int64_t>();
}

// Run names are ours: short, printable ASCII, so they can be typed in a terminal.
bool isRunName(const std::string& run)
{
    if (run.empty() || run.size() > 64) {
        return false;
    }
    for (char c : run) {
        if (c < 0x21 || c > 0x7e) {
            return false;
        }
    }
    return true;
}

std::optional<Json> parseObject(std::string_view line)
{
    if (line.size() > kMaxLineBytes) {
        return std::nullopt;
    }
    // Our lines nest two deep at most; deeper input is dropped while parsing, not kept.
    const Json::parser_callback_t shallow = [](int depth, Json::parse_event_t, Json&) {
        return depth <= 3;
    };
    Json j = Json::parse(line, shallow, false);
    if (j.is_discarded() || !j.is_object()) {
        return std::nullopt;
    }
    return j;
}

// The fields written only by later versions, absent from older journals.
bool decodeExtras(const Json& j, MovedItem& item)
{
    if (member(j, "app") != nullptr) {
        auto app = stringMember(j, "app");
        if (!app) {
            return false;
        }
        item.app = std::move(*app);
    }
    if (member(j, "job") != nullptr) {
        auto job = stringMember(j, "job");
        if (!job) {
            return false;
        }
        item.job = std::move(*job);
    }
    if (member(j, "volume") != nullptr) {
        const Json* volume = member(j, "volume");
        auto path = volume->is_string() && volume->get_ref<const std::string&>() == "/"
                        ? std::optional<std::string>("/")
                        : decodePath(*volume);
        auto dev = unsignedMember(j, "vdev");
        if (!path || !dev) {
            return false;
        }
        item.volume = std::move(*path);
        item.volumeDevice = *dev;
    }
    return true;
}

std::optional<int64_t> optionalInteger(const Json& j, const char* key, bool& ok)
{
    if (member(j, key) == nullptr) {
        return std::nullopt;
    }
    auto v = integerMember(j, key);
    ok = ok && v.has_value();
    return v;
}

// What an intent and a record share: the run, the item and its identity, and a second path,
// named `pathKey` ("bound" for the Trash an intent is bound for, "trash" for the item's place
// there).
struct ItemLine {
    std::string run;
    uint64_t seq = 0;
    int64_t time = 0;
    MovedItem item;
    std::string path;
    std::optional<int64_t> bornNs{};
};

std::optional<ItemLine> decodeItemLine(const Json& j, const char* pathKey)
{
    auto run = stringMember(j, "run");
    auto seq = unsignedMember(j, "n");
    auto time = integerMember(j, "time");
    auto kind = stringMember(j, "kind");
    auto scope = stringMember(j, "scope");
    auto size = integerMember(j, "size");
    auto dev = unsignedMember(j, "dev");
    auto ino = unsignedMember(j, "ino");
    const Json* original = member(j, "original");
    const Json* second = member(j, pathKey);
    if (!run || !isRunName(*run) || !seq || !time || !kind || !scope || !size || *size < 0 ||
        !dev || !ino || original == nullptr || second == nullptr) {
        return std::nullopt;
    }
    auto originalPath = decodePath(*original);
    auto path = decodePath(*second);
    if (!originalPath || !path) {
        return std::nullopt;
    }
    ItemLine line{.run = std::move(*run),
                  .seq = *seq,
                  .time = *time,
                  .item = MovedItem{.originalPath = std::move(*originalPath),
                                    .trashPath = {},
                                    .kind = std::move(*kind),
                                    .scope = std::move(*scope),
                                    .sizeBytes = *size,
                                    .device = *dev,
                                    .inode = *ino},
                  .path = std::move(*path)};
    bool ok = decodeExtras(j, line.item);
    line.bornNs = optionalInteger(j, "born", ok);
    if (!ok) {
        return std::nullopt;
    }
    return line;
}

std::optional<JournalIntent> decodeIntent(const Json& j)
{
    auto line = decodeItemLine(j, "bound");
    if (!line) {
        return std::nullopt;
    }
    return JournalIntent{.run = std::move(line->run),
                         .seq = line->seq,
                         .time = line->time,
                         .item = std::move(line->item),
                         .trashDir = std::move(line->path),
                         .bornNs = line->bornNs};
}

std::optional<JournalStayed> decodeStayed(const Json& j)
{
    auto run = stringMember(j, "stayed");
    auto seq = unsignedMember(j, "n");
    if (!run || !isRunName(*run) || !seq) {
        return std::nullopt;
    }
    return JournalStayed{.run = std::move(*run), .seq = *seq};
}

std::optional<JournalRecord> decodeRecord(const Json& j)
{
    auto line = decodeItemLine(j, "trash");
    if (!line) {
        return std::nullopt;
    }
    JournalRecord r;
    if (const Json* state = member(j, "state")) {
        auto s = stateFromWord(*state);
        if (!s) {
            return std::nullopt;
        }
        r.state = *s;
    }
    r.run = std::move(line->run);
    r.seq = line->seq;
    r.time = line->time;
    r.item = std::move(line->item);
    r.item.trashPath = std::move(line->path);
    r.bornNs = line->bornNs;
    bool ok = true;
    r.changedNs = optionalInteger(j, "changed", ok);
    if (const Json* crumb = member(j, "crumb")) {
        ok = ok && crumb->is_boolean();
        r.crumb = ok && crumb->get<bool>();
    }
    if (!ok) {
        return std::nullopt;
    }
    return r;
}

std::optional<JournalMark> decodeMark(const Json& j)
{
    const Json* word = member(j, "mark");
    auto state = word ? stateFromWord(*word) : std::nullopt;
    auto run = stringMember(j, "run");
    auto seq = unsignedMember(j, "n");
    auto time = integerMember(j, "time");
    if (!state || !run || !isRunName(*run) || !seq || !time) {
        return std::nullopt;
    }
    return JournalMark{.run = std::move(*run), .seq = *seq, .time = *time, .state = *state};
}

// What an intent and a record share, in the order both write it (decodeItemLine reads it back),
// with the second path under `pathKey`.
void addItem(JsonText& j, std::string_view run, uint64_t seq, int64_t time, const MovedItem& item,
             std::string_view pathKey, std::string_view path, std::optional<int64_t> bornNs)
{
    j.text("run", run)
        .count("n", seq)
        .integer("time", time)
        .path("original", item.originalPath)
        .path(pathKey, path)
        .text("kind", item.kind)
        .text("scope", item.scope)
        .integer("size", item.sizeBytes)
        .count("dev", item.device)
        .count("ino", item.inode);
    if (bornNs) {
        j.integer("born", *bornNs);
    }
}

void addExtras(JsonText& j, const MovedItem& item)
{
    if (!item.app.empty()) {
        j.text("app", item.app);
    }
    if (!item.job.empty()) {
        j.text("job", item.job);
    }
    if (!item.volume.empty()) {
        j.path("volume", item.volume);
        j.count("vdev", item.volumeDevice);
    }
}

}  // namespace

std::string encodeHeader(size_t compactedBytes)
{
    Json j{{"journal", kJournalName}, {"version", kVersion}};
    if (compactedBytes > 0) {
        j["compacted"] = compactedBytes;
    }
    return dump(j);
}

size_t headerCompactedBytes(std::string_view line)
{
    auto j = parseObject(line);
    if (!j) {
        return 0;
    }
    return static_cast<size_t>(unsignedMember(*j, "compacted").value_or(0));
}

HeaderCheck checkHeader(std::string_view line)
{
    auto j = parseObject(line);
    if (!j) {
        return HeaderCheck::NotOurs;
    }
    auto name = stringMember(*j, "journal");
    auto version = integerMember(*j, "version");
    if (!name || *name != kJournalName || !version || *version < 1) {
        return HeaderCheck::NotOurs;
    }
    return *version > kVersion ? HeaderCheck::Newer : HeaderCheck::Ours;
}

std::string encodeRecord(const JournalRecord& r)
{
    JsonText j;
    addItem(j, r.run, r.seq, r.time, r.item, "trash", r.item.trashPath, r.bornNs);
    if (r.state != ItemState::InTrash) {
        j.text("state", stateWord(r.state));
    }
    if (r.changedNs) {
        j.integer("changed", *r.changedNs);
    }
    if (r.crumb) {
        j.flag("crumb", true);
    }
    addExtras(j, r.item);
    return j.done();
}

std::string encodeIntent(const JournalIntent& in)
{
    JsonText j;
    j.text("intent", "move");
    addItem(j, in.run, in.seq, in.time, in.item, "bound", in.trashDir, in.bornNs);
    addExtras(j, in.item);
    return j.done();
}

std::string encodeStayed(const JournalStayed& s)
{
    return JsonText().text("stayed", s.run).count("n", s.seq).done();
}

std::string encodeMark(const JournalMark& m)
{
    return dump(Json{{"mark", stateWord(m.state)}, {"run", m.run}, {"n", m.seq}, {"time", m.time}});
}

std::optional<JournalLine> decodeLine(std::string_view line)
{
    auto j = parseObject(line);
    if (!j) {
        return std::nullopt;
    }
    if (j->contains("intent")) {
        if (auto in = decodeIntent(*j)) {
            return JournalLine(std::move(*in));
        }
        return std::nullopt;
    }
    if (j->contains("stayed")) {
        if (auto st = decodeStayed(*j)) {
            return JournalLine(std::move(*st));
        }
        return std::nullopt;
    }
    if (j->contains("mark")) {
        if (auto m = decodeMark(*j)) {
            return JournalLine(std::move(*m));
        }
        return std::nullopt;
    }
    if (auto r = decodeRecord(*j)) {
        return JournalLine(std::move(*r));
    }
    return std::nullopt;
}

std::string_view stateWord(ItemState state)
{
    switch (state) {
        case ItemState::PutBack:
            return "put back";
        case ItemState::Gone:
            return "gone";
        case ItemState::InTrash:
            break;
    }
    return "in Trash";
}

bool isItemPath(const std::string& p)
{
    if (p.empty() || p.front() != '/' || p.find('\0') != std::string::npos || cleanPath(p) != p) {
        return false;
    }
    const std::string base = baseName(p);
    return base != "/" && base != ".";
}

}  // namespace velkin
