#pragma once

#include <expected>
#include <string>

#include "core/error.h"
#include "core/fs/sysfs.h"

namespace velkin {

// The user's Trash folder during one run of the mover, held open so that every rename lands in
// this very folder whatever happens to its path meanwhile.
class TrashFolder {
public:
    // Makes sure `path` is a real folder (created with its missing parents, mode 0755, when
    // missing) and opens it. A symbolic link in its place is refused ("the Trash folder <path> is
    // a symbolic link, not a folder", ELOOP) rather than followed elsewhere; a failure to create
    // it comes back unchanged. A permission refusal of the open is not an error yet: fd() asks
    // again, so that the refusal reaches the item's own access request and retry.
    static std::expected<TrashFolder, Error> open(const std::string& path);
    // A folder already opened and checked by the caller (a volume's Trash).
    static TrashFolder adopt(std::string path, sysfs::Fd fd);

    const std::string& path() const { return path_; }
    // The open folder, opened now when an earlier open was refused.
    std::expected<int, Error> fd();
    // `name` inside the folder, with its whole path.
    sysfs::At at(const std::string& name) const;
    // The longest name the folder takes, in bytes.
    size_t nameMax();

private:
    explicit TrashFolder(std::string path) : path_(std::move(path)) {}
    Error reopen();

    std::string path_;
    sysfs::Fd fd_;
    size_t nameMax_ = 0;
};

}  // namespace velkin
