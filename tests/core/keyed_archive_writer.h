#pragma once

// Writes NSKeyedArchiver archives as binary property lists for tests: objects are added one by
// one and referred to by their UID (their place in $objects), so a test can build any graph,
// shared objects, loops and references past the end included.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "bplist_writer.h"

namespace velkin::test {

class KeyedArchiveWriter {
public:
    struct Uid {
        uint64_t value;
    };
    // A reference, an inline integer, or an inline array of references.
    using Member = std::variant<Uid, int64_t, std::vector<Uid>>;

    KeyedArchiveWriter() { archived_.push_back(add(ascii("$null"))); }

    static constexpr Uid null() { return {0}; }

    Uid string(const std::string& s) { return archive(add(ascii(s))); }
    // A data value of these bytes.
    Uid data(const std::string& bytes) { return archive(add(marker(0x4, bytes.size()) + bytes)); }
    // A class description, {"$classname": name, "$classes": [name, "NSObject"]}.
    Uid cls(const std::string& name)
    {
        if (const auto it = classes_.find(name); it != classes_.end()) {
            return it->second;
        }
        const uint64_t names = add(container(0xA, {key(name), key("NSObject")}, kRef));
        const Uid uid = archive(add(container(0xD, {key("$classes"), key("$classname"), names,
                                                    key(name)},
                                              kRef)));
        classes_[name] = uid;
        return uid;
    }
    // An object of class `className` with the members given (and "$class").
    Uid object(const std::string& className, const std::vector<std::pair<std::string, Member>>& members)
    {
        std::vector<std::pair<std::string, Member>> all = members;
        all.emplace_back("$class", cls(className));
        return archive(dict(all));
    }
    Uid array(const std::vector<Uid>& items, const std::string& className = "NSArray")
    {
        return archive(dict({{"NS.objects", items}, {"$class", cls(className)}}));
    }
    Uid dictionary(const std::vector<std::pair<Uid, Uid>>& entries)
    {
        std::vector<Uid> keys;
        std::vector<Uid> values;
        for (const auto& [k, v] : entries) {
            keys.push_back(k);
            values.push_back(v);
        }
        return archive(dict({{"NS.keys", keys}, {"NS.objects", values}, {"$class", cls("NSDictionary")}}));
    }
    Uid url(const std::string& relative, Uid base = null())
    {
        return object("NSURL", {{"NS.base", base}, {"NS.relative", string(relative)}});
    }
    // Replaces object `uid` (to close a loop on an object added before what refers to it).
    void set(Uid uid, const std::vector<std::pair<std::string, Member>>& members,
             const std::string& className)
    {
        std::vector<std::pair<std::string, Member>> all = members;
        all.emplace_back("$class", cls(className));
        archived_[uid.value] = dict(all);
    }
    Uid reserve() { return archive(add(ascii("placeholder"))); }

    // The archive with $top {topKey: top}.
    std::string bytes(Uid top, const std::string& topKey = "store",
                      const std::string& archiver = "NSKeyedArchiver")
    {
        const uint64_t objects = add(container(0xA, archived_, kRef));
        const uint64_t topDict = add(container(0xD, {key(topKey), uid(top)}, kRef));
        const uint64_t root = add(container(
            0xD,
            {key("$archiver"), key("$objects"), key("$top"), key("$version"), add(ascii(archiver)),
             objects, topDict, add(integer(100000))},
            kRef));
        const auto b = bplist(objects_, {.offsetSize = 4, .refSize = kRef, .top = root});
        return {reinterpret_cast<const char*>(b.data()), b.size()};
    }

private:
    static constexpr int kRef = 4;

    static std::string integer(int64_t v) { return "\x13" + beUInt(static_cast<uint64_t>(v), 8); }

    uint64_t add(std::string encoded)
    {
        objects_.push_back(std::move(encoded));
        return objects_.size() - 1;
    }
    Uid archive(uint64_t object)
    {
        archived_.push_back(object);
        return {archived_.size() - 1};
    }
    uint64_t key(const std::string& k)
    {
        if (const auto it = keys_.find(k); it != keys_.end()) {
            return it->second;
        }
        return keys_[k] = add(ascii(k));
    }
    uint64_t uid(Uid u) { return add("\x83" + beUInt(u.value, 4)); }
    uint64_t dict(const std::vector<std::pair<std::string, Member>>& members)
    {
        std::vector<uint64_t> keys;
        std::vector<uint64_t> values;
        for (const auto& [k, v] : members) {
            keys.push_back(key(k));
            if (const auto* u = std::get_if<Uid>(&v)) {
                values.push_back(uid(*u));
            } else if (const auto* i = std::get_if<int64_t>(&v)) {
                values.push_back(add(integer(*i)));
            } else {
                std::vector<uint64_t> refs;
                for (const Uid& item : std::get<std::vector<Uid>>(v)) {
                    refs.push_back(uid(item));
                }
                values.push_back(add(container(0xA, refs, kRef)));
            }
        }
        keys.insert(keys.end(), values.begin(), values.end());
        return add(container(0xD, keys, kRef));
    }
    std::vector<std::string> objects_;
    std::vector<uint64_t> archived_;
    std::map<std::string, uint64_t> keys_;
    std::map<std::string, Uid> classes_;
};

// A record of the background task manager's store, with the members it is read by.
struct BtmRecord {
    int64_t type = 0x2;
    int64_t disposition = 0xB;
    std::string name{};
    std::string identifier{};
    std::string teamIdentifier{};
    std::string bundleIdentifier{};
    std::string url{};  // as NSURL's relative text
    std::string executablePath{};
    std::string container{};
    std::vector<std::string> associatedBundleIdentifiers{};
    std::vector<std::string> embeddedItems{};
};

inline KeyedArchiveWriter::Uid btmRecord(KeyedArchiveWriter& w, const BtmRecord& r)
{
    using M = KeyedArchiveWriter::Member;
    std::vector<std::pair<std::string, M>> members = {{"type", r.type},
                                                      {"disposition", r.disposition},
                                                      {"generation", int64_t{1}}};
    const auto text = [&](const char* k, const std::string& v) {
        members.emplace_back(k, v.empty() ? KeyedArchiveWriter::null() : w.string(v));
    };
    text("name", r.name);
    text("identifier", r.identifier);
    text("teamIdentifier", r.teamIdentifier);
    text("bundleIdentifier", r.bundleIdentifier);
    text("executablePath", r.executablePath);
    text("container", r.container);
    members.emplace_back("url", r.url.empty() ? KeyedArchiveWriter::null() : w.url(r.url));
    std::vector<KeyedArchiveWriter::Uid> assoc;
    for (const std::string& a : r.associatedBundleIdentifiers) {
        assoc.push_back(w.string(a));
    }
    if (!assoc.empty()) {
        members.emplace_back("associatedBundleIdentifiers", w.array(assoc));
    }
    std::vector<KeyedArchiveWriter::Uid> embedded;
    for (const std::string& e : r.embeddedItems) {
        embedded.push_back(w.string(e));
    }
    if (!embedded.empty()) {
        members.emplace_back("embeddedItems", w.array(embedded, "NSMutableSet"));
    }
    return w.object("ItemRecord", members);
}

// A store holding, per user UUID, the records given (as UIDs already added).
inline std::string btmStore(KeyedArchiveWriter& w,
                            const std::vector<std::pair<std::string, std::vector<KeyedArchiveWriter::Uid>>>& users)
{
    std::vector<std::pair<KeyedArchiveWriter::Uid, KeyedArchiveWriter::Uid>> entries;
    for (const auto& [user, records] : users) {
        entries.emplace_back(w.string(user), w.array(records));
    }
    const auto byUser = w.dictionary(entries);
    const auto store = w.object("Storage", {{"itemsByUserIdentifier", byUser},
                                            {"mdmPayloadsByIdentifier", w.dictionary({})}});
    return w.bytes(store);
}

// A user's own store of the systems before macOS 13: each login item's bookmark (the bytes
// given) in a container of its own, under the top object "root".
inline std::string userBtmStore(KeyedArchiveWriter& w, const std::vector<std::string>& bookmarks)
{
    std::vector<KeyedArchiveWriter::Uid> containers;
    for (const std::string& b : bookmarks) {
        const auto bookmark = w.object("BTMBookmark", {{"data", w.data(b)}});
        const auto item = w.object("BackgroundItem", {{"bookmark", bookmark}});
        containers.push_back(
            w.object("BackgroundItemContainer", {{"internalItems", w.array({item})}}));
    }
    const auto items = w.object("BackgroundItems", {{"allContainers", w.array(containers)}});
    const auto root = w.object("BackgroundTaskManagementStore", {{"backgroundItems", items}});
    return w.bytes(root, "root");
}

}  // namespace velkin::test
