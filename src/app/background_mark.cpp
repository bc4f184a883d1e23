/*
 * Tells whether the background-items store names an app, and words the answer for display. The
 * store is read at the first question and its items kept for later ones.
 */
#include "app/background_mark.h"

#include "core/fs/paths.h"
#include "core/scan/appmeta.h"

namespace velkin::app {

bool BackgroundMarks::listed(const std::string& appPath)
{
    if (dir_.empty()) {
        return false;
    }
    if (!items_) {
        // Filled before the read, so that a store that fails to read counts as empty and is not
        // tried again.
        items_.emplace();
        auto home = homeDir();
        if (auto store = backgroundStore(dir_, home ? *home : std::string()); store && *store) {
            if (auto items = readBackgroundItems(**store)) {
                *items_ = std::move(*items);
            }
        }
    }
    if (items_->empty()) {
        return false;
    }
    BackgroundOwner owner{.identifiers = {}, .paths = {appPath}};
    // Without a readable identifier the app is matched by its path alone.
    if (auto meta = readAppMeta(appPath); meta && !meta->BundleID.empty()) {
        owner.identifiers.push_back(meta->BundleID);
    }
    return !backgroundItemsOf(*items_, owner).empty();
}

QString withBackgroundMark(const QString& origin, bool listed)
{
    if (!listed) {
        return origin;
    }
    const QString mark = QStringLiteral("runs in the background");
    return origin.isEmpty() ? mark : origin + QStringLiteral(", ") + mark;
}

}  // namespace velkin::app
