#include "core/trash/earlier_moves.h"

#include <cerrno>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"

namespace velkin {

void EarlierMoves::add(const std::string& path, const std::string& trashName)
{
    moved_.insert_or_assign(path, trashName);
}

EarlierMoves::Verdict EarlierMoves::find(const std::string& path, TrashFolder& trash) const
{
    if (moved_.empty()) {
        return Verdict::NotThere;
    }
    auto trashFd = trash.fd();
    if (!trashFd) {
        return Verdict::NotThere;
    }
    Verdict verdict = Verdict::NotThere;
    // `path` itself, then each folder above it.
    for (std::string above = path;;) {
        if (auto it = moved_.find(above); it != moved_.end()) {
            // Where the item would be now: the same place inside the earlier item's new name.
            const std::string rel = path.substr(above.size());  // "" or "/a/b"
            const std::string inTrash = it->second + rel;
            const std::string folder = parentDir(inTrash);
            auto dir =
                sysfs::openDirNoFollow(sysfs::At{*trashFd, folder, joinPath(trash.path(), folder)});
            if (dir) {
                const sysfs::At at{dir->get(), baseName(inTrash), joinPath(trash.path(), inTrash)};
                if (sysfs::lstatAt(at)) {
                    return Verdict::MovedWithIt;
                }
            } else if (dir.error().code() == ELOOP) {
                verdict = Verdict::CrossedALink;
            }
        }
        const std::string up = parentDir(above);
        if (up == above || up == ".") {
            break;
        }
        above = up;
    }
    return verdict;
}

}  // namespace velkin
