#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/plist/plist.h"

namespace velkin {

// A property list written by NSKeyedArchiver: {"$archiver": "NSKeyedArchiver", "$top": {name:
// UID}, "$objects": ["$null", ...]}. Objects are dictionaries whose members are inline values
// or UIDs, indices into $objects; "$class" names the class through {"$classname": ...}.
//
// The view resolves one reference per step, at the caller's request, so a walk goes only as
// deep as the shape the caller expects: reference loops and shared objects cost nothing unless
// followed, and a UID out of range, or a member of the wrong type, reads as null.

class ArchivedObject {
public:
    ArchivedObject() = default;

    // "$null", a reference out of range, or nothing at all.
    bool isNull() const;
    // The value as the property list holds it.
    const PlistValue& raw() const { return value_; }

    // The "$classname" of the object's class; nullopt for a value that names none.
    std::optional<std::string> className() const;
    // The member `key` of an object, its reference followed once.
    ArchivedObject get(std::string_view key) const;

    // A string, or an NSString/NSMutableString object ("NS.string").
    std::optional<std::string> string() const;
    std::optional<int64_t> integer() const;
    // The members of an NSArray, NSSet or their mutable kinds ("NS.objects"), in order.
    std::vector<ArchivedObject> items() const;
    // The pairs of an NSDictionary ("NS.keys" and "NS.objects", the shorter decides).
    std::vector<std::pair<ArchivedObject, ArchivedObject>> entries() const;
    // An NSURL's text: "NS.relative", resolved against "NS.base" when it has one (a few levels
    // at most); a plain string is taken as it is.
    std::optional<std::string> url() const;

private:
    friend class KeyedArchive;
    ArchivedObject(PlistValue objects, PlistValue value)
        : objects_(std::move(objects)), value_(std::move(value))
    {
    }
    // The value itself, or the object a UID refers to.
    ArchivedObject follow(const PlistValue& v) const;
    std::optional<std::string> urlAt(int depth) const;

    PlistValue objects_;  // $objects
    PlistValue value_;
};

class KeyedArchive {
public:
    // Fails for a document that is not a keyed archive.
    static std::expected<KeyedArchive, Error> open(const PlistDict& doc);

    // The object that $top names `key`.
    ArchivedObject top(std::string_view key) const;
    // Object number `uid` of $objects.
    ArchivedObject object(uint64_t uid) const;
    size_t objectCount() const { return objects_.size(); }

private:
    explicit KeyedArchive(PlistValue root) : root_(root), objects_(root.get("$objects")) {}

    PlistValue root_;
    PlistValue objects_;
};

}  // namespace velkin
