#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"

namespace velkin {

// What macOS 13 and later lists under System Settings › General › Login Items & Extensions:
// the background task manager's store, /private/var/db/com.apple.backgroundtaskmanagement/
// BackgroundItems-v<N>.btm, a binary property list written by NSKeyedArchiver. Its top object
// "store" (class Storage) maps each user's UUID ("itemsByUserIdentifier", an NSDictionary) to an
// array of records (class ItemRecord) with the members read below. The store is root's and
// readable only with Full Disk Access; Velkin reads it and never writes it.
//
// Before macOS 13 each user had a store of their own, the login items alone:
// ~/Library/Application Support/com.apple.backgroundtaskmanagementagent/backgrounditems.btm, a
// keyed archive too, whose top object "root" holds backgroundItems.allContainers, each
// container's internalItems with a "bookmark" (NSURL bookmark data) that names the item. macOS
// 13 moved its items into the system's store, which keeps each user's apart, and no newer
// system keeps a store per user; the user's store counts only where there is no system store.

// A record's "type" bits.
inline constexpr int64_t kBackgroundApp = 0x2;
inline constexpr int64_t kBackgroundLoginItem = 0x4;
inline constexpr int64_t kBackgroundAgent = 0x8;
inline constexpr int64_t kBackgroundDaemon = 0x10;
inline constexpr int64_t kBackgroundLegacy = 0x10000;
// A record's "disposition" bits.
inline constexpr int64_t kBackgroundEnabled = 0x1;
inline constexpr int64_t kBackgroundAllowed = 0x2;

struct BackgroundItem {
    std::string user{};  // the key it is listed under: the user's UUID
    int64_t type = 0;
    int64_t disposition = 0;
    std::string name{};
    std::string developerName{};
    // A label, a code requirement or a bundle identifier, depending on the type.
    std::string identifier{};
    std::string teamIdentifier{};
    std::string bundleIdentifier{};
    // The file URL's path: the app, the launchd plist; for a login item, relative to the app
    // that holds it (`container` names that app's record by its identifier).
    std::string path{};
    std::string executablePath{};
    std::string container{};
    std::vector<std::string> associatedBundleIdentifiers{};
    std::vector<std::string> embeddedItems{};
};

// Far above any real store: a Mac lists a few hundred items.
inline constexpr size_t kMaxBackgroundItems = 20000;
inline constexpr size_t kMaxBackgroundStoreBytes = 8 * 1024 * 1024;

// The records of a store, of either shape (a user's store gives login items, with the name and
// path of each one's bookmark). A document that is no keyed archive, or has no store, is an error;
// members of the wrong type, or references that lead nowhere, read as empty. At most
// kMaxBackgroundItems records, each record once however often it is referenced.
std::expected<std::vector<BackgroundItem>, Error> parseBackgroundItems(
    std::span<const std::byte> data);

// The newest store in `dir`: the highest-numbered "BackgroundItems-v<N>.btm" that is a regular
// file; nothing when there is none. An error when `dir` cannot be listed (EPERM without Full
// Disk Access), so that a caller can say it could not look.
std::expected<std::optional<std::string>, Error> newestBackgroundStore(const std::string& dir);

// The store to read: the newest of `systemDir`; where that folder does not exist (before macOS
// 13), the user's own store under `home` when it is a regular file; nothing otherwise. Errors as
// newestBackgroundStore's.
std::expected<std::optional<std::string>, Error> backgroundStore(const std::string& systemDir,
                                                                 const std::string& home);
// Where the user's own store lies, below the home.
inline constexpr const char* kUserBackgroundStore =
    "Library/Application Support/com.apple.backgroundtaskmanagementagent/backgrounditems.btm";

// parseBackgroundItems of a file, read without blocking, only a regular file of at most
// kMaxBackgroundStoreBytes. Errors name the file.
std::expected<std::vector<BackgroundItem>, Error> readBackgroundItems(const std::string& path);

// What ties a record to an app: its identifiers (the bundle's and those of its helpers and
// embedded parts) and the paths it occupies (the bundle, the launchd plists and helpers listed
// for it). A team alone ties nothing: a vendor's other apps share it.
struct BackgroundOwner {
    std::vector<std::string> identifiers{};
    std::vector<std::string> paths{};
    bool ignoreCase = true;  // as the Mac's default volume compares paths
};

// The records that belong to the app: by bundle identifier, associated bundle identifiers,
// identifier, the record's path or executable inside one of the owner's paths, and login items
// whose container is such a record.
std::vector<BackgroundItem> backgroundItemsOf(const std::vector<BackgroundItem>& items,
                                              const BackgroundOwner& owner);

}  // namespace velkin
