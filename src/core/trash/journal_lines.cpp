#include "core/trash/journal_lines.h"

#include <nlohmann/json.hpp>

#include "core/fs/paths.h"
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

Json encodePath(const std::string& path)
{
    if (isValidUtf8(path)) {
        return path;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(path.size() * 2);
    for (unsigned char c : path) {
        hex.push_back(kHex[c >> 4]);
        hex.push_back(kHex[c & 15]);
    }
    return Json{{"hex", hex}};
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Only what we would have listed and moved: absolute, clean, no NUL, a real last element.
bool isItemPath(const std::string& p)
{
    if (p.empty() || p.front() != '/' || p.find('\0') != std::string::npos || cleanPath(p) != p) {
        return false;
    }
    const std::string base = baseName(p);
    return base != "/" && base != ".";
}

std::optional<std::string> decodePath(const Json& j)
{
    std::string out;
    if (j.is_string()) {
        out = j.get<std::string>();
    } else if (j.is_object() && j.size() == 1 && j.contains("hex") && j["hex"].is_string()) {
        const std::string& hex = j["hex"].get_ref<const std::string&>();
        if (hex.size() % 2 != 0) {
            return std::nullopt;
        }
        for (size_t i = 0; i < hex.size(); i += 2) {
            const int hi = hexDigit(hex[i]);
            const int lo = hexDigit(hex[i + 1]);
            if (hi < 0 || lo < 0) {
                return std::nullopt;
            }
            out.push_back(static_cast<char>(hi * 16 + lo));
        }
    } else {
        return std::nullopt;
    }
    if (!isItemPath(out)) {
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

std::optional<JournalRecord> decodeRecord(const Json& j)
{
    JournalRecord r;
    auto run = stringMember(j, "run");
    auto seq = unsignedMember(j, "n");
    auto time = integerMember(j, "time");
    auto kind = stringMember(j, "kind");
    auto scope = stringMember(j, "scope");
    auto size = integerMember(j, "size");
    auto dev = unsignedMember(j, "dev");
    auto ino = unsignedMember(j, "ino");
    const Json* original = member(j, "original");
    const Json* trash = member(j, "trash");
    if (!run || !isRunName(*run) || !seq || !time || !kind || !scope || !size || *size < 0 ||
        !dev || !ino || original == nullptr || trash == nullptr) {
        return std::nullopt;
    }
    auto originalPath = decodePath(*original);
    auto trashPath = decodePath(*trash);
    if (!originalPath || !trashPath) {
        return std::nullopt;
    }
    if (member(j, "born") != nullptr) {
        auto born = integerMember(j, "born");
        if (!born) {
            return std::nullopt;
        }
        r.bornNs = *born;
    }
    if (const Json* state = member(j, "state")) {
        auto s = stateFromWord(*state);
        if (!s) {
            return std::nullopt;
        }
        r.state = *s;
    }
    r.run = std::move(*run);
    r.seq = *seq;
    r.time = *time;
    r.item = MovedItem{.originalPath = std::move(*originalPath),
                       .trashPath = std::move(*trashPath),
                       .kind = std::move(*kind),
                       .scope = std::move(*scope),
                       .sizeBytes = *size,
                       .device = *dev,
                       .inode = *ino};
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

}  // namespace

std::string encodeHeader()
{
    return dump(Json{{"journal", kJournalName}, {"version", kVersion}});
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
    Json j{
        {"run", r.run},
        {"n", r.seq},
        {"time", r.time},
        {"original", encodePath(r.item.originalPath)},
        {"trash", encodePath(r.item.trashPath)},
        {"kind", r.item.kind},
        {"scope", r.item.scope},
        {"size", r.item.sizeBytes},
        {"dev", r.item.device},
        {"ino", r.item.inode},
    };
    if (r.bornNs) {
        j["born"] = *r.bornNs;
    }
    if (r.state != ItemState::InTrash) {
        j["state"] = stateWord(r.state);
    }
    return dump(j);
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

}  // namespace velkin
