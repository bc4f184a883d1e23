// Feeds arbitrary bytes to the Info.plist decoder. Besides crashes, hangs and sanitizer
// reports, it checks the promise that every key and value that comes out is valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/plist/plist.h"
#include "core/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto result = velkin::decodePlist(std::as_bytes(std::span(data, size)));
    if (result) {
        for (const auto& [key, value] : result->strings) {
            if (!velkin::isValidUtf8(key) || !velkin::isValidUtf8(value)) {
                std::abort();
            }
        }
    } else if (result.error().message().empty()) {
        std::abort();
    }
    return 0;
}
