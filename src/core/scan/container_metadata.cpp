#include "core/scan/container_metadata.h"

#include <span>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/plist/plist.h"

namespace velkin {
namespace {

// A real metadata file is a few kilobytes, more with many entitlements.
constexpr size_t kMaxMetadataBytes = 1024 * 1024;

}  // namespace

std::expected<std::string, Error> containerIdentifier(const std::string& container)
{
    const std::string file = joinPath(container, kContainerMetadataFile);
    const auto data = sysfs::readFile(file, kMaxMetadataBytes);
    if (!data) {
        return std::unexpected(data.error());
    }
    const auto plist = decodePlist(std::as_bytes(std::span(data->data(), data->size())));
    if (!plist) {
        return std::unexpected(plist.error().wrap(file));
    }
    const auto id = plist->root.get("MCMMetadataIdentifier").string();
    if (!id || id->empty() || sysfs::hasNul(*id)) {
        return std::unexpected(Error::make(file + ": names no identifier"));
    }
    return std::string(*id);
}

}  // namespace velkin
