#pragma once

#include <cstdint>
#include <string>

namespace velkin::bench {

// dirOrFileSize as it was before this benchmark's comparisons: the baseline. -1 for an error.
int64_t oldDirOrFileSize(const std::string& path);

}  // namespace velkin::bench
