#include "core/scan/appmeta.h"

#include <span>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/plist/plist.h"

namespace velkin {
namespace {

std::string stringMember(const PlistDict& dict, const char* key)
{
    const auto it = dict.strings.find(key);
    return it == dict.strings.end() ? std::string() : it->second;
}

}  // namespace

std::expected<AppMeta, Error> readAppMeta(std::string_view appPath)
{
    const std::string infoPlist = joinPath(appPath, "Contents", "Info.plist");
    // Capped: a real Info.plist is a few kilobytes, a dropped bundle may hold anything.
    auto data = sysfs::readFile(infoPlist, kMaxPlistBytes);
    if (!data) {
        return std::unexpected(data.error());
    }
    auto dict = decodePlist(std::as_bytes(std::span(*data)));
    if (!dict) {
        return std::unexpected(dict.error());
    }
    return appMetaFrom(*dict, appPath);
}

AppMeta appMetaFrom(const PlistDict& info, std::string_view appPath)
{
    AppMeta meta;
    meta.BundleID = stringMember(info, "CFBundleIdentifier");
    meta.Name = stringMember(info, "CFBundleDisplayName");
    if (meta.Name.empty()) {
        meta.Name = stringMember(info, "CFBundleName");
    }
    if (meta.Name.empty()) {
        const std::string base = baseName(appPath);
        meta.Name = base.substr(0, base.size() - extension(base).size());
    }
    return meta;
}

}  // namespace velkin
