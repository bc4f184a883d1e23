#pragma once

#include <cstdint>
#include <string>

namespace velkin {

// Short size text in multiples of 1024: "1023 B", "1.5 KB", "10 KB", "1.0 MB", "1024 GB".
std::string formatBytes(int64_t b);

}  // namespace velkin
