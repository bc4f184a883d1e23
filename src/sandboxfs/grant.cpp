/*
 * Finds a folder the process can write into and runs the action there, trying in turn a direct
 * probe of the target, the bookmark stored for it and the folder chooser. Each candidate must pass
 * the write probe and is marked allowed before the action gets it. The action runs at most once:
 * its result is returned as it stands, and an error from it does not lead to the next way.
 */
#include "grant.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include "access_run.h"
#include "bookmarks.h"
#include "bridge_calls.h"
#include "core/fs/paths.h"
#include "probe.h"
#include "quote.h"
#include "registry.h"

namespace velkin::sandboxfs {

namespace {

struct FreeText {
    void operator()(char* p) const { std::free(p); }
};
using BridgeText = std::unique_ptr<char, FreeText>;

}  // namespace

std::expected<std::vector<unsigned char>, Error> createBookmarkForDir(const std::string& dir)
{
    long count = 0;
    const void* buf = bridgeCalls().createBookmark(dir.c_str(), &count);
    // A non-null buffer with no bytes counts as failure too, and still has to be freed.
    if (buf == nullptr || count <= 0) {
        bridgeCalls().freeBookmark(buf);
        return std::unexpected(Error::make("CreateBookmarkForPath failed"));
    }
    const auto* bytes = static_cast<const unsigned char*>(buf);
    std::vector<unsigned char> bm(bytes, bytes + count);
    bridgeCalls().freeBookmark(buf);
    return bm;
}

Error withFolderWriteAccess(const std::string& targetDir, std::string_view startDir,
                            const FolderAction& fn)
{
    // The probe returns an Error that tests true on failure, so `!` means writable.
    if (!canWriteToDir(targetDir)) {
        markAllowed(targetDir);
        return fn(targetDir);
    }
    // Outside a run, what a grant starts here ends once `fn` has returned.
    std::optional<AccessRun> ownRun;
    AccessRun* run = AccessRun::current();
    if (run == nullptr) {
        run = &ownRun.emplace();
    }

    // A grant from an earlier pick; any failure here only means asking the user.
    if (auto bm = getBookmark(targetDir); !bm.empty()) {
        auto resolved = run->open(bm);
        if (resolved && !canWriteToDir(*resolved)) {
            markAllowed(*resolved);
            return fn(*resolved);
        }
    }

    // Stays empty when startDir is empty or cannot be made absolute; the chooser then gets null.
    std::string start;
    if (!startDir.empty()) {
        if (auto abs = absPath(startDir)) {
            start = std::move(*abs);
        }
    }
    BridgeText picked(
        bridgeCalls().chooseFolder(kChooserMessage, start.empty() ? nullptr : start.c_str()));
    if (!picked) {
        return ErrUserCancelled;
    }
    const std::string chosen(picked.get());
    if (chosen.empty()) {
        return Error::make("empty path returned from ChooseFolderWithSecurityScope");
    }
    auto absChosen = absPath(chosen);
    if (!absChosen) {
        return absChosen.error();
    }

    // Kept under the folder the user picked, which need not be the target.
    if (auto bm = createBookmarkForDir(*absChosen); bm && !bm->empty()) {
        // Saved before it is opened, so the grant is kept even if opening it fails now.
        saveBookmark(*absChosen, *bm);
        auto resolved = run->open(*bm);
        if (resolved && !canWriteToDir(*resolved)) {
            markAllowed(*resolved);
            return fn(*resolved);
        }
    }

    // Reached when no bookmark could be made or it led to no writable folder; the picked path may
    // still be writable by itself.
    if (Error err = canWriteToDir(*absChosen)) {
        return err.wrap("cannot write to chosen folder " + quote(*absChosen));
    }
    markAllowed(*absChosen);
    return fn(*absChosen);
}

}  // namespace velkin::sandboxfs
