#pragma once

#include <expected>
#include <string>

#include "core/error.h"

namespace velkin {

// The file in which macOS's container manager records whose a container is.
inline constexpr const char* kContainerMetadataFile = ".com.apple.containermanagerd.metadata.plist";

// The bundle identifier a container folder belongs to, from the MCMMetadataIdentifier of the
// metadata file directly inside it. The file is read as any hostile file (regular files only,
// bounded, without blocking); an error when it is missing, unreadable, no property list or
// names no identifier.
std::expected<std::string, Error> containerIdentifier(const std::string& container);

}  // namespace velkin
