/*
 * Serves one request to move items into a user's Trash or to put them back. serveRequest decodes
 * the text, checks that it is for the caller, looks up the home and gives the items in order to a
 * Service, which lives as long as the request. Both directions check the place by its text first,
 * then open the Trash and the folder concerned, compare the entry with the identity in the
 * request, and rename last. A refused item becomes an answer with its reason, and the items after
 * it are still served.
 */
#include "core/privileged/helper.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <vector>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/privileged/daemon_job.h"
#include "core/privileged/places.h"
#include "core/privileged/protocol.h"
#include "core/trash/breadcrumb.h"
#include "core/trash/no_replace.h"
#include "core/trash/placement.h"
#include "core/trash/trash_folder.h"
#include "core/trash/volume_trash.h"

namespace velkin::privileged {

namespace {

// An inode number can be used again after a deletion, so the birth time has to match too. Two
// missing birth times are equal; one missing and one present are not.
bool sameIdentity(const sysfs::Identity& now, const sysfs::Identity& seen)
{
    return now.device == seen.device && now.inode == seen.inode && now.bornNs == seen.bornNs;
}

ItemAnswer refusal(const Error& why)
{
    ItemAnswer a;
    a.reason = why.message();
    a.code = why.code();
    return a;
}

ItemAnswer refusal(const std::string& path, std::string_view why, int code)
{
    return refusal(Error::make(path + " " + std::string(why), code));
}

class Service {
public:
    Service(const Request& request, std::string home, const HelperSetting& setting)
        : request_(request),
          setting_(setting),
          home_(std::move(home)),
          places_(allowedPlaces(setting.systemRoot, home_))
    {
    }

    ItemAnswer move(const RequestItem& item);
    ItemAnswer putBack(const RequestItem& item);

private:
    std::expected<TrashFolder*, Error> trash(const std::string& path, uint64_t device,
                                             const std::string& itemPath);
    std::expected<TrashFolder*, Error> openTrash(const std::string& path, uint64_t device,
                                                 const std::string& itemPath);

    // Held by reference, as is the setting, so both must outlive the Service; serveRequest keeps
    // them for the whole loop.
    const Request& request_;
    const HelperSetting& setting_;
    std::string home_;
    // Built from home_ in the constructor, so it has to stay declared after home_: members are
    // initialized in the order of declaration.
    AllowedPlaces places_;
    // Keyed by the Trash's path. A failure is kept as well, so a second item that names the same
    // refused Trash gets the same error without another try.
    std::map<std::string, std::expected<std::unique_ptr<TrashFolder>, Error>> trashes_;
    // Two items called Foo.plist from different folders share one entry here when they go into the
    // same Trash.
    std::map<std::pair<TrashFolder*, std::string>, NameState> names_;
};

// The user's own Trash for an item on `device`: ~/.Trash on the home's volume, the volume's
// .Trashes/<uid> elsewhere, each as it is (the app makes it before it asks), a folder of the
// user's that no one else may write into. Anything else is refused. Its volume is checked per
// item by the caller.
std::expected<TrashFolder*, Error> Service::openTrash(const std::string& path, uint64_t device,
                                                      const std::string& itemPath)
{
    const uid_t uid = request_.uid;
    const Error notTheUsers = Error::make(path + " is not the user's Trash", EPERM);
    if (path == joinPath(home_, ".Trash")) {
        auto fd = sysfs::openDirNoFollow(sysfs::At{AT_FDCWD, path, path});
        if (!fd) {
            return std::unexpected(fd.error());
        }
        // The owner and mode are read from the open descriptor that is then adopted, so the folder
        // checked is the folder used even if the path is changed in between.
        auto st = sysfs::fstat(fd->get(), path);
        if (!st) {
            return std::unexpected(st.error());
        }
        // 022 is the write bit for group and for others: a Trash with mode 0700 or 0755 passes,
        // one with 0775 is refused.
        if (!S_ISDIR(st->st_mode) || st->st_uid != uid || (st->st_mode & 022) != 0) {
            return std::unexpected(notTheUsers);
        }
        auto& slot = trashes_[path];
        slot = std::make_unique<TrashFolder>(TrashFolder::adopt(path, std::move(*fd)));
        return slot->get();
    }
    // The path in the request is not opened as given. It must equal the one worked out from the
    // item's own mount point and the user's uid.
    auto mount = mountPointOf(itemPath, device);
    if (!mount || path != volumeTrashPath(*mount, uid)) {
        return std::unexpected(notTheUsers);
    }
    if (Error err = checkRecordedVolume(*mount, device, uid)) {
        return std::unexpected(err);
    }
    auto folder = openVolumeTrash(*mount, uid);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    auto& slot = trashes_[path];
    slot = std::make_unique<TrashFolder>(std::move(*folder));
    return slot->get();
}

std::expected<TrashFolder*, Error> Service::trash(const std::string& path, uint64_t device,
                                                  const std::string& itemPath)
{
    auto it = trashes_.find(path);
    if (it == trashes_.end()) {
        auto opened = openTrash(path, device, itemPath);
        if (!opened) {
            trashes_[path] = std::unexpected(opened.error());
            return opened;
        }
        it = trashes_.find(path);
    }
    if (!it->second) {
        return std::unexpected(it->second.error());
    }
    // Each item goes only into the Trash of its own volume.
    auto fd = (*it->second)->fd();
    // A Trash found in trashes_ skips the checks of openTrash, so the device is compared for each
    // item. If the first item is on device 5 and a second one names the same Trash with device 7,
    // the second gets EXDEV. The device is what the request claims; sameIdentity later ties it to
    // the real entry.
    struct stat st {};
    if (!fd || ::fstat(*fd, &st) != 0 || st.st_dev != device) {
        return std::unexpected(Error::make(path + " is on another volume than " + itemPath, EXDEV));
    }
    return it->second->get();
}

ItemAnswer Service::move(const RequestItem& item)
{
    // This looks at the text alone, so a path outside the allowed places is refused before
    // anything is opened.
    if (Error err = placeAllowed(item.path, places_)) {
        return refusal(err);
    }
    auto trash = this->trash(item.trash, item.id.device, item.path);
    if (!trash) {
        return refusal(trash.error());
    }
    // The entry is named by its parent's descriptor and its base name, so the steps that use `at`
    // stay in this one folder even if the path comes to lead elsewhere.
    const std::string dirText = parentDir(item.path);
    auto dir = sysfs::openDirNoFollow(sysfs::At{AT_FDCWD, dirText, dirText});
    if (!dir) {
        return refusal(dir.error());
    }
    const sysfs::At at{dir->get(), baseName(item.path), item.path};
    // These are two separate lookups of one name and could see two different entries. That is why
    // the inode of `st` is compared with the request as well as `id`.
    auto st = sysfs::lstatAt(at);
    auto id = sysfs::identityAt(at);
    if (!st || !id) {
        return refusal(!st ? st.error() : id.error());
    }
    // Right before the rename: the entry there now must be the one the scan saw.
    if (!sameIdentity(*id, item.id) || st->st_ino != item.id.inode) {
        return refusal(item.path, "is no longer the item that was listed", ESTALE);
    }
    // A daemon's job stops before its plist moves; its label is the plist's own.
    std::string label;
    if (item.job) {
        if (!isDaemonPlistPath(item.path, setting_.systemRoot)) {
            return refusal(item.path, "is not a plist directly in /Library/LaunchDaemons", EPERM);
        }
        auto read = daemonLabelAt(at, *st);
        if (!read) {
            return refusal(read.error());
        }
        if (Error err = stopDaemon(setting_.launchctl, *read)) {
            return refusal(err.wrap("its job " + *read + " could not be stopped"));
        }
        // From here on a label that is not empty means that a job was stopped: a failed move
        // starts it again, and the answer names it.
        label = std::move(*read);
        // Stopping the job takes time in which the plist could be replaced, so the identity is
        // compared once more.
        if (auto again = sysfs::identityAt(at); !again || !sameIdentity(*again, item.id)) {
            (void)startDaemon(setting_.launchctl, item.path);
            return refusal(item.path, "is no longer the item that was listed", ESTALE);
        }
    }
    Placement placed = placeInTrash(at, *st, **trash, names_[{*trash, at.name}]);
    if (placed.result != Placement::Result::Moved) {
        // Its plist stayed: the job it stood for runs again.
        if (!label.empty()) {
            (void)startDaemon(setting_.launchctl, item.path);
        }
        return refusal(placed.err.wrap("move " + item.path + " to Trash"));
    }
    // The entry is looked up by placed.name, the name it got in the Trash, which need not be its
    // old one.
    const sysfs::At there = (*trash)->at(placed.name);
    (void)leaveBreadcrumb(there, Breadcrumb{item.path, request_.run});
    ItemAnswer done;
    done.done = true;
    done.path = there.path;
    if (!label.empty()) {
        done.job = "system/" + label;
    }
    // The move has already happened, so a failed lookup does not turn it into a refusal; the
    // identity from before the move is reported instead. A later request to put the item back has
    // to carry the identity the entry has in the Trash.
    if (auto now = sysfs::identityAt(there)) {
        done.id = *now;
    } else {
        done.id = *id;
    }
    return done;
}

ItemAnswer Service::putBack(const RequestItem& item)
{
    if (Error err = placeAllowed(item.to, places_)) {
        return refusal(err);
    }
    if (item.job && !isDaemonPlistPath(item.to, setting_.systemRoot)) {
        return refusal(item.to, "is not a plist directly in /Library/LaunchDaemons", EPERM);
    }
    // Taking the parent as the Trash means the item must lie directly in it.
    // /Users/me/.Trash/Foo.app gives /Users/me/.Trash, but /Users/me/.Trash/Foo.app/Contents gives
    // a folder that openTrash refuses.
    auto trash = this->trash(parentDir(item.path), item.id.device, item.path);
    if (!trash) {
        return refusal(trash.error());
    }
    auto fd = (*trash)->fd();
    if (!fd) {
        return refusal(fd.error());
    }
    const sysfs::At at{*fd, baseName(item.path), item.path};
    auto st = sysfs::lstatAt(at);
    auto id = sysfs::identityAt(at);
    if (!st || !id) {
        return refusal(!st ? st.error() : id.error());
    }
    if (!sameIdentity(*id, item.id)) {
        return refusal(item.path, "is no longer the item that was moved", ESTALE);
    }
    // What the user owns, the user may put back alone, and may have made up: only what the
    // user could not have made goes back with root's hands.
    if (st->st_uid == request_.uid) {
        return refusal(item.path, "belongs to the user and needs no administrator", EPERM);
    }
    // A file with a second hard link would stay reachable under that other name after it is back.
    // Folders are left out because their link count can exceed 1 without any such name.
    if (!S_ISDIR(st->st_mode) && st->st_nlink > 1) {
        return refusal(item.path, "has other names besides its own", EPERM);
    }
    if (!S_ISLNK(st->st_mode)) {
        // move ignores a failure to leave the breadcrumb, so an entry without a readable one ends
        // here. The recorded path must equal the destination byte for byte.
        auto crumb = readBreadcrumb(at);
        if (!crumb || crumb->originalPath != item.to) {
            return refusal(item.path, "was not moved from " + item.to, EPERM);
        }
    }
    const std::string dirText = parentDir(item.to);
    auto dir = sysfs::openDirNoFollow(sysfs::At{AT_FDCWD, dirText, dirText});
    if (!dir) {
        return refusal(dir.error());
    }
    const sysfs::At dest{dir->get(), baseName(item.to), item.to};
    if (auto again = sysfs::identityAt(at); !again || !sameIdentity(*again, item.id)) {
        return refusal(item.path, "is no longer the item that was moved", ESTALE);
    }
    if (Error err = renameNeverReplacing(at, *st, dest)) {
        if (err.code() == EEXIST) {
            return refusal(item.to, "is taken by something else", EEXIST);
        }
        return refusal(err);
    }
    // Removed after the rename, not before: if the rename fails, the breadcrumb is still there for
    // the check above when the request is made again.
    removeBreadcrumb(dest);
    ItemAnswer done;
    done.done = true;
    done.path = item.to;
    done.id = *id;
    if (auto now = sysfs::identityAt(dest)) {
        done.id = *now;
    }
    // Back in place, a daemon's plist is loaded again from there.
    if (item.job) {
        auto now = sysfs::lstatAt(dest);
        auto label = now ? daemonLabelAt(dest, *now)
                         : std::expected<std::string, Error>(std::unexpected(now.error()));
        // The item is back by now, so trouble with the job goes into jobError and the answer still
        // says done.
        if (!label) {
            done.jobError = label.error().message();
        } else if (Error err = startDaemon(setting_.launchctl, item.to)) {
            done.jobError = err.message();
        } else {
            done.job = "system/" + *label;
        }
    }
    return done;
}

}  // namespace

// The message must not be empty, because encodeAnswer takes an empty `refused` to mean an answer
// with items.
std::string refusalAnswer(const Error& why)
{
    Answer a;
    a.refused = why.message();
    a.code = why.code();
    return encodeAnswer(a);
}

std::expected<uid_t, Error> callerOf(uid_t realUid, const char* pkexecUid)
{
    // PKEXEC_UID counts only when the real user is root; other users can set what they like in
    // their own environment.
    if (realUid != 0 || pkexecUid == nullptr) {
        return realUid;
    }
    const std::string_view text(pkexecUid);
    uint64_t v = 0;
    // Ten digits are enough for a 32-bit uid and keep `v` at 9999999999 or less, so the sum below
    // cannot overflow.
    if (text.empty() || text.size() > 10) {
        return std::unexpected(Error::make("PKEXEC_UID names no user", EINVAL));
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::unexpected(Error::make("PKEXEC_UID names no user", EINVAL));
        }
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    // The highest value, 4294967295 with a 32-bit uid_t, is the system's mark for no user.
    // 4294967294 still passes.
    if (v >= static_cast<uid_t>(-1)) {
        return std::unexpected(Error::make("PKEXEC_UID names no user", EINVAL));
    }
    return static_cast<uid_t>(v);
}

std::expected<std::string, Error> homeFromUserDatabase(uid_t uid)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system states no size, and 16384 bytes are used then.
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    const int rc = ::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found);
    // getpwuid_r returns 0 with a null `found` when there is no such user, so both have to be
    // tested.
    if (rc != 0 || found == nullptr || pw.pw_dir == nullptr) {
        return std::unexpected(Error::make("user " + std::to_string(uid) + " is unknown", ESRCH));
    }
    std::string home = pw.pw_dir;
    // Refused rather than corrected, since the home is later compared with paths as plain text. A
    // home of "/" fails the length test.
    if (home.size() < 2 || home.front() != '/' || cleanPath(home) != home) {
        return std::unexpected(
            Error::make("user " + std::to_string(uid) + " has no usable home", ENOENT));
    }
    return home;
}

std::string serveRequest(std::string_view text, uid_t caller, const HelperSetting& setting,
                         bool* servedWhole)
{
    if (servedWhole != nullptr) {
        *servedWhole = false;
    }
    auto request = decodeRequest(text);
    if (!request) {
        return refusalAnswer(request.error());
    }
    // After this check Service can use the request's uid as the caller's.
    if (request->uid != caller) {
        return refusalAnswer(Error::make("the request is for another user", EPERM));
    }
    auto home = setting.homeOf ? setting.homeOf(caller) : homeFromUserDatabase(caller);
    if (!home) {
        return refusalAnswer(home.error());
    }
    Service service(*request, *home, setting);
    Answer answer;
    answer.items.reserve(request->items.size());
    // One answer is added for each item and in the same order, which is how the reader matches
    // them.
    for (const RequestItem& item : request->items) {
        answer.items.push_back(request->op == Operation::Move ? service.move(item)
                                                              : service.putBack(item));
    }
    if (servedWhole != nullptr) {
        *servedWhole = true;
    }
    return encodeAnswer(answer);
}

}  // namespace velkin::privileged
