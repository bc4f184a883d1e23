// Feeds arbitrary bytes to the code signature reader. Besides crashes, hangs and sanitizer
// reports, it checks what the reader promises of a success: identifiers are UTF-8 within their
// cap, entitlements within theirs; that every refusal says why; and that reading the same bytes
// from a file, in pieces, comes to the same answer as reading them in memory.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "core/scan/code_signature.h"
#include "core/utf8.h"

namespace {

void checkPromises(const std::expected<velkin::CodeSignature, velkin::Error>& result)
{
    if (!result) {
        if (result.error().message().empty()) {
            std::abort();
        }
        return;
    }
    for (const std::string* s : {&result->identifier, &result->teamIdentifier}) {
        if (!velkin::isValidUtf8(*s) || s->size() > velkin::kMaxSignatureStringBytes ||
            s->find('\0') != std::string::npos) {
            std::abort();
        }
    }
    if (result->entitlements.size() > velkin::kMaxEntitlementsBytes ||
        (!result->entitlements.empty() && result->entitlements.back() == '\0')) {
        std::abort();
    }
}

// The same bytes through the file reader, which takes them in pieces with pread.
void checkFileAgrees(const uint8_t* data, size_t size,
                     const std::expected<velkin::CodeSignature, velkin::Error>& inMemory)
{
    static const int fd = ::memfd_create("macho", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const auto fromFile = velkin::readCodeSignature(path);
    if (fromFile.has_value() != inMemory.has_value()) {
        std::abort();
    }
    if (fromFile ? *fromFile != *inMemory
                 : fromFile.error().message() != path + ": " + inMemory.error().message()) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto result = velkin::parseCodeSignature(std::as_bytes(std::span(data, size)));
    checkPromises(result);
    checkFileAgrees(data, size, result);
    return 0;
}
