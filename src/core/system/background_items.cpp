#include "core/system/background_items.h"

#include <unordered_set>

#include "core/fs/paths.h"
#include "core/hex.h"
#include "core/plist/keyed_archive.h"
#include "core/system/bookmark_target.h"

namespace velkin {
namespace {

std::string stringOf(const ArchivedObject& o)
{
    return o.string().value_or(std::string{});
}

std::vector<std::string> stringsOf(const ArchivedObject& o)
{
    std::vector<std::string> out;
    for (const ArchivedObject& item : o.items()) {
        if (auto s = item.string()) {
            out.push_back(std::move(*s));
        }
    }
    return out;
}

// The path of a file URL ("file:///Applications/Zoom%20Workplace.app/"), percent escapes
// undone and the closing "/" dropped; text that is no file URL is kept as it is (a login item's
// path relative to its app); an absolute path, URL or not, comes out clean. A path with an
// escaped NUL gives nothing.
std::string pathOfUrl(std::string_view url)
{
    bool file = false;
    if (url.starts_with("file://")) {
        url.remove_prefix(7);
        if (url.starts_with("localhost/")) {
            url.remove_prefix(9);
        }
        file = true;
    }
    std::string out;
    out.reserve(url.size());
    for (size_t i = 0; i < url.size(); ++i) {
        if (file && url[i] == '%' && i + 2 < url.size() && hexValue(url[i + 1]) >= 0 &&
            hexValue(url[i + 2]) >= 0) {
            const char c = static_cast<char>(hexValue(url[i + 1]) * 16 + hexValue(url[i + 2]));
            if (c == '\0') {
                return {};
            }
            out.push_back(c);
            i += 2;
        } else {
            out.push_back(url[i]);
        }
    }
    if (file || out.starts_with('/')) {
        out = cleanPath(out);
    } else {
        while (out.size() > 1 && out.ends_with('/')) {
            out.pop_back();
        }
    }
    return out;
}

BackgroundItem recordOf(const std::string& user, const ArchivedObject& r)
{
    BackgroundItem item;
    item.user = user;
    item.type = r.get("type").integer().value_or(0);
    item.disposition = r.get("disposition").integer().value_or(0);
    item.name = stringOf(r.get("name"));
    item.developerName = stringOf(r.get("developerName"));
    item.identifier = stringOf(r.get("identifier"));
    item.teamIdentifier = stringOf(r.get("teamIdentifier"));
    item.bundleIdentifier = stringOf(r.get("bundleIdentifier"));
    if (const auto url = r.get("url").url()) {
        item.path = pathOfUrl(*url);
    }
    item.executablePath = stringOf(r.get("executablePath"));
    item.container = stringOf(r.get("container"));
    item.associatedBundleIdentifiers = stringsOf(r.get("associatedBundleIdentifiers"));
    item.embeddedItems = stringsOf(r.get("embeddedItems"));
    return item;
}

// A user's own store of older systems: login items, each named by a bookmark.
std::expected<std::vector<BackgroundItem>, Error> userStoreItems(const ArchivedObject& root)
{
    const ArchivedObject containers = root.get("backgroundItems").get("allContainers");
    if (containers.isNull()) {
        return std::unexpected(Error::make("no background items in the store"));
    }
    std::vector<BackgroundItem> out;
    std::unordered_set<uint32_t> seen;
    for (const ArchivedObject& container : containers.items()) {
        for (const ArchivedObject& item : container.get("internalItems").items()) {
            if (item.isNull() || !item.raw().isDict() || !seen.insert(item.raw().node()).second) {
                continue;
            }
            // The bookmark's bytes, inline or as an NSData object ("NS.data").
            const ArchivedObject bookmark = item.get("bookmark").get("data");
            auto bytes = bookmark.raw().data();
            if (!bytes) {
                bytes = bookmark.get("NS.data").raw().data();
            }
            auto target = bytes ? bookmarkTarget(*bytes) : std::nullopt;
            if (!target) {
                continue;
            }
            if (out.size() >= kMaxBackgroundItems) {
                return std::unexpected(Error::make(
                    "more than " + std::to_string(kMaxBackgroundItems) + " background items"));
            }
            BackgroundItem record;
            record.type = kBackgroundLoginItem;
            record.disposition = kBackgroundEnabled | kBackgroundAllowed;
            record.name = std::move(target->name);
            record.path = target->path.empty() ? std::string() : cleanPath(target->path);
            out.push_back(std::move(record));
        }
    }
    return out;
}

}  // namespace

std::expected<std::vector<BackgroundItem>, Error> parseBackgroundItems(
    std::span<const std::byte> data)
{
    auto doc = decodePlist(data);
    if (!doc) {
        return std::unexpected(doc.error());
    }
    auto archive = KeyedArchive::open(*doc);
    if (!archive) {
        return std::unexpected(archive.error());
    }
    const ArchivedObject store = archive->top("store");
    if (store.isNull()) {
        if (const ArchivedObject root = archive->top("root"); !root.isNull()) {
            return userStoreItems(root);
        }
    }
    const ArchivedObject byUser = store.get("itemsByUserIdentifier");
    if (store.isNull() || byUser.isNull()) {
        return std::unexpected(Error::make("no background items in the store"));
    }
    std::vector<BackgroundItem> out;
    // A record may be referenced from several users' arrays, or many times from one.
    std::unordered_set<uint32_t> seen;
    for (const auto& [key, records] : byUser.entries()) {
        const std::string user = stringOf(key);
        for (const ArchivedObject& r : records.items()) {
            if (r.isNull() || !r.raw().isDict() || !seen.insert(r.raw().node()).second) {
                continue;
            }
            if (out.size() >= kMaxBackgroundItems) {
                return std::unexpected(Error::make(
                    "more than " + std::to_string(kMaxBackgroundItems) + " background items"));
            }
            out.push_back(recordOf(user, r));
        }
    }
    return out;
}

}  // namespace velkin
