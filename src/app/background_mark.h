#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "core/system/background_items.h"

namespace velkin::app {

// Whether macOS lists a dropped app under Login Items & Extensions: the background-items store
// of `storeDir`, read once on first use (on the worker that reads the apps' facts), matched by
// the bundle's identifier and path. Empty `storeDir`, or a store that cannot be read: no app is
// marked.
class BackgroundMarks {
public:
    explicit BackgroundMarks(std::string storeDir) : dir_(std::move(storeDir)) {}
    bool listed(const std::string& appPath);

private:
    std::string dir_;
    std::optional<std::vector<BackgroundItem>> items_;
};

// The header's origin text with "runs in the background" after it when `listed`.
QString withBackgroundMark(const QString& origin, bool listed);

}  // namespace velkin::app
