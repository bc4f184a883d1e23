#include "core/trash/earlier_moves.h"

#include <cerrno>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"

namespace velkin {

void EarlierMoves::add(const std::string& path, const std::string& trashName, TrashFolder& trash)
{
    moved_.insert_or_assign(path, std::pair(trashName, &trash));
}

EarlierMoves::Verdict EarlierMoves::find(const std::string& path) const
{
    Verdict verdict = Verdict::NotThere;
    // `path` itself, then each folder above it.
    for (std::string above = path;;) {
        if (auto it = moved_.find(above); it != moved_.end()) {
            // Where the item would be now: the same place inside the earlier item's new name.
            const std::string rel = path.substr(above.size());  // "" or "/a/b"
            TrashFolder& trash = *it->second.second;
            auto trashFd = trash.fd();
            if (!trashFd) {
                break;
            }
            const std::string inTrash = it->second.first + rel;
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
