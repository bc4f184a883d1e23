#include "core/trash/breadcrumb.h"

#include <fcntl.h>

#include <nlohmann/json.hpp>

#include "core/fs/paths.h"
#include "core/fs/xattr.h"
#include "core/trash/json_text.h"
#include "core/utf8.h"

namespace velkin {

namespace {

using Json = nlohmann::json;

// Two paths and a run name, with room to spare.
constexpr size_t kMaxCrumbBytes = 16 * 1024;

}  // namespace

const std::string& breadcrumbName()
{
#if defined(__APPLE__)
    static const std::string name = "org.velkin.origin";
#else
    static const std::string name = "user.velkin.origin";
#endif
    return name;
}

bool leaveBreadcrumb(const sysfs::At& item, const Breadcrumb& crumb)
{
    // A name that is not UTF-8 would come back as another name: better no breadcrumb at all.
    if (!isValidUtf8(crumb.originalPath) || !isValidUtf8(crumb.run)) {
        return false;
    }
    const std::string value =
        JsonText().text("original", crumb.originalPath).text("run", crumb.run).done();
    return !sysfs::setXattrAt(item, breadcrumbName(), value);
}

std::optional<Breadcrumb> readBreadcrumb(const sysfs::At& item)
{
    auto value = sysfs::getXattrAt(item, breadcrumbName(), kMaxCrumbBytes);
    if (!value) {
        return std::nullopt;
    }
    const Json j = Json::parse(*value, nullptr, false);
    if (!j.is_object() || !j.contains("original") || !j["original"].is_string() ||
        !j.contains("run") || !j["run"].is_string()) {
        return std::nullopt;
    }
    Breadcrumb crumb{j["original"].get<std::string>(), j["run"].get<std::string>()};
    if (!isItemPath(crumb.originalPath) || crumb.run.empty()) {
        return std::nullopt;
    }
    return crumb;
}

void removeBreadcrumb(const sysfs::At& item)
{
    (void)sysfs::removeXattrAt(item, breadcrumbName());
}

std::vector<JournalRecord> recordsFromBreadcrumbs(const std::string& trashDir)
{
    std::vector<JournalRecord> out;
    auto dir = sysfs::openDirNoFollow(sysfs::At{AT_FDCWD, trashDir, trashDir});
    if (!dir) {
        return out;
    }
    for (const std::string& name : sysfs::namesIn(dir->get())) {
        const sysfs::At at{dir->get(), name, joinPath(trashDir, name)};
        auto crumb = readBreadcrumb(at);
        auto id = sysfs::identityAt(at);
        if (!crumb || !id || !isItemPath(at.path)) {
            continue;
        }
        JournalRecord r;
        r.run = crumb->run;
        r.seq = out.size();
        r.item.originalPath = crumb->originalPath;
        r.item.trashPath = at.path;
        r.item.device = id->device;
        r.item.inode = id->inode;
        // Its identity as found now, told by the breadcrumb itself where no birth time is kept
        // (see item_identity.h).
        r.bornNs = id->bornNs;
        r.changedNs = id->changedNs;
        r.crumb = true;
        r.fromBreadcrumb = true;
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace velkin
