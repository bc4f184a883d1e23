#include "core/receipts/receipt.h"

#include <span>

#include "core/fs/sysfs.h"
#include "core/plist/plist.h"

namespace velkin {

std::expected<Receipt, Error> readReceipt(const std::string& plistPath)
{
    auto data = sysfs::readFile(plistPath, kMaxReceiptBytes);
    if (!data) {
        return std::unexpected(data.error());
    }
    auto plist = decodePlist(std::as_bytes(std::span(data->data(), data->size())));
    if (!plist) {
        return std::unexpected(plist.error().wrap(plistPath));
    }
    const auto text = [&](const char* key) {
        const auto it = plist->strings.find(key);
        return it == plist->strings.end() ? std::string() : it->second;
    };
    Receipt r{.packageId = text("PackageIdentifier"),
              .version = text("PackageVersion"),
              .prefix = text("InstallPrefixPath"),
              .installDate = text("InstallDate"),
              .packageFileName = text("PackageFileName"),
              .bomPath = {},
              .installTime = plist->root.get("InstallDate").date(),
              .installProcess = text("InstallProcessName")};
    if (r.packageId.empty()) {
        return std::unexpected(Error::make(plistPath + ": no PackageIdentifier"));
    }
    if (r.prefix.empty()) {
        r.prefix = "/";
    }
    const std::string_view stem = std::string_view(plistPath).substr(
        0, plistPath.ends_with(".plist") ? plistPath.size() - 6 : plistPath.size());
    r.bomPath = std::string(stem) + ".bom";
    return r;
}

}  // namespace velkin
