// Feeds arbitrary bytes to the bill-of-materials reader. Besides crashes, hangs and sanitizer
// reports, it checks what the reader promises of a success: every path is relative, within the
// caps, and made of plain elements, so that joined to a prefix it cannot lead out of it; that
// every refusal says why; and that reading the same bytes from a file comes to the same answer.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "core/fs/paths.h"
#include "core/receipts/bom.h"

namespace {

void checkPromises(const std::expected<std::vector<velkin::BomPath>, velkin::Error>& result)
{
    if (!result) {
        if (result.error().message().empty()) {
            std::abort();
        }
        return;
    }
    if (result->size() > velkin::kMaxBomPaths) {
        std::abort();
    }
    for (const velkin::BomPath& p : *result) {
        if (p.path.empty() || p.path.size() > velkin::kMaxBomPathBytes) {
            std::abort();
        }
        size_t start = 0;
        while (start <= p.path.size()) {
            const size_t slash = std::min(p.path.find('/', start), p.path.size());
            if (!velkin::isPlainElement(std::string_view(p.path).substr(start, slash - start))) {
                std::abort();
            }
            start = slash + 1;
        }
    }
}

void checkFileAgrees(const uint8_t* data, size_t size,
                     const std::expected<std::vector<velkin::BomPath>, velkin::Error>& inMemory)
{
    static const int fd = ::memfd_create("bom", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const auto fromFile = velkin::readBom(path);
    if (fromFile.has_value() != inMemory.has_value()) {
        std::abort();
    }
    if (fromFile) {
        if (fromFile->size() != inMemory->size()) {
            std::abort();
        }
        for (size_t i = 0; i < fromFile->size(); ++i) {
            if ((*fromFile)[i].path != (*inMemory)[i].path ||
                (*fromFile)[i].type != (*inMemory)[i].type) {
                std::abort();
            }
        }
    } else if (fromFile.error().message() != path + ": " + inMemory.error().message()) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto result = velkin::parseBom(std::as_bytes(std::span(data, size)));
    checkPromises(result);
    checkFileAgrees(data, size, result);
    return 0;
}
