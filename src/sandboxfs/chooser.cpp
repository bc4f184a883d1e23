#include "chooser.h"

#include <mutex>

#include "chooser_registry.h"

namespace velkin::sandboxfs {

namespace {

std::mutex chooserMu;
FolderChooser chooser;

}  // namespace

void setFolderChooser(FolderChooser c)
{
    std::lock_guard lock(chooserMu);
    chooser = std::move(c);
}

FolderChooser registeredFolderChooser()
{
    // A copy, so the chooser runs without the lock held while it is open.
    std::lock_guard lock(chooserMu);
    return chooser;
}

}  // namespace velkin::sandboxfs
