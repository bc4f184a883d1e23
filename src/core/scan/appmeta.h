#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/plist/plist.h"

namespace velkin {

// The identity of one application bundle; either field may be empty.
struct AppMeta {
    std::string Name;
    std::string BundleID;

    friend bool operator==(const AppMeta&, const AppMeta&) = default;
};

// Reads <appPath>/Contents/Info.plist. Name is CFBundleDisplayName, else CFBundleName, else the
// bundle's file name without its extension; only non-empty string values count.
std::expected<AppMeta, Error> readAppMeta(std::string_view appPath);
// The same from an Info.plist already decoded.
AppMeta appMetaFrom(const PlistDict& info, std::string_view appPath);

}  // namespace velkin
