/*
 * Turns the flat $objects array of a keyed archive back into linked objects, one reference per
 * call. KeyedArchive::open checks the document's shape, then top and object hand out
 * ArchivedObject values. Each carries $objects beside its own value, so get, items and entries can
 * resolve further UIDs through follow without the KeyedArchive. A bad reference or a member of the
 * wrong type raises no error: it becomes a Missing value, an empty list or nullopt.
 */
#include "core/plist/keyed_archive.h"

#include <algorithm>

namespace velkin {
namespace {

// NSURL's base of a base of a base: real archives have one level at most.
constexpr int kMaxUrlBases = 4;

}  // namespace

bool ArchivedObject::isNull() const
{
    const auto s = value_.string();
    return value_.type() == PlistType::Missing || (s && *s == "$null");
}

// Takes a single step: if the slot a UID names holds another UID, that one stays unresolved, so
// references that form a loop cannot trap it.
ArchivedObject ArchivedObject::follow(const PlistValue& v) const
{
    if (const auto uid = v.uid()) {
        // A UID past the array reads as Missing.
        return ArchivedObject(objects_, *uid < objects_.size() ? objects_.at(*uid) : PlistValue{});
    }
    return ArchivedObject(objects_, v);
}

std::optional<std::string> ArchivedObject::className() const
{
    const ArchivedObject cls = follow(value_.get("$class"));
    const auto name = cls.value_.get("$classname").string();
    return name ? std::optional<std::string>(*name) : std::nullopt;
}

ArchivedObject ArchivedObject::get(std::string_view key) const
{
    return follow(value_.get(key));
}

std::optional<std::string> ArchivedObject::string() const
{
    if (const auto s = value_.string()) {
        if (*s == "$null") {
            return std::nullopt;
        }
        return std::string(*s);
    }
    // NSMutableString keeps its text one reference away; that one holds a plain string.
    if (const auto s = get("NS.string").value_.string()) {
        return std::string(*s);
    }
    return std::nullopt;
}

std::optional<int64_t> ArchivedObject::integer() const
{
    return value_.integer();
}

std::vector<ArchivedObject> ArchivedObject::items() const
{
    std::vector<ArchivedObject> out;
    const PlistValue refs = value_.get("NS.objects");
    // size() is 0 for anything but a container, so an object without "NS.objects" gives an empty
    // list.
    out.reserve(refs.size());
    for (size_t i = 0; i < refs.size(); ++i) {
        out.push_back(follow(refs.at(i)));
    }
    return out;
}

std::vector<std::pair<ArchivedObject, ArchivedObject>> ArchivedObject::entries() const
{
    std::vector<std::pair<ArchivedObject, ArchivedObject>> out;
    const PlistValue keys = value_.get("NS.keys");
    const PlistValue objects = value_.get("NS.objects");
    const size_t n = std::min(keys.size(), objects.size());
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        out.emplace_back(follow(keys.at(i)), follow(objects.at(i)));
    }
    return out;
}

std::optional<std::string> ArchivedObject::url() const
{
    return urlAt(0);
}

// `depth` counts the bases already passed. With a limit of 4, a URL with four nested bases still
// resolves and a fifth gives nullopt, which also ends a base that refers to itself.
std::optional<std::string> ArchivedObject::urlAt(int depth) const
{
    if (const auto s = value_.string()) {
        return *s == "$null" ? std::nullopt : std::optional<std::string>(*s);
    }
    const auto relative = get("NS.relative").string();
    if (!relative) {
        return std::nullopt;
    }
    const ArchivedObject base = get("NS.base");
    // A relative part with its own scheme is already absolute, so its base is ignored.
    if (base.isNull() || relative->find("://") != std::string::npos) {
        return relative;
    }
    if (depth >= kMaxUrlBases) {
        return std::nullopt;
    }
    auto b = base.urlAt(depth + 1);
    if (!b) {
        return std::nullopt;
    }
    if (!b->ends_with('/')) {
        b->push_back('/');
    }
    return *b + *relative;
}

std::expected<KeyedArchive, Error> KeyedArchive::open(const PlistDict& doc)
{
    const auto archiver = doc.root.get("$archiver").string();
    if (!archiver || *archiver != "NSKeyedArchiver") {
        return std::unexpected(Error::make("not a keyed archive"));
    }
    if (!doc.root.get("$objects").isArray() || !doc.root.get("$top").isDict()) {
        return std::unexpected(Error::make("keyed archive without its objects or top"));
    }
    return KeyedArchive(doc.root);
}

ArchivedObject KeyedArchive::top(std::string_view key) const
{
    // The temporary has no value of its own; it only lends $objects to follow.
    return ArchivedObject(objects_, PlistValue{}).follow(root_.get("$top").get(key));
}

ArchivedObject KeyedArchive::object(uint64_t uid) const
{
    return ArchivedObject(objects_, uid < objects_.size() ? objects_.at(uid) : PlistValue{});
}

}  // namespace velkin
