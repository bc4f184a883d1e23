// Feeds arbitrary bytes to the bill-of-materials reader. Besides crashes, hangs and sanitizer
// reports, it checks what the reader promises of a success: every path is relative, within the
// caps, and made of plain elements, so that joined to a prefix it cannot lead out of it; that
// every refusal says why; that reading the same bytes from a file comes to the same answer; and
// that reading only the top of the payload gives a part of the whole.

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

// Reading down from the top builds fewer paths, never others: where the whole is read, the top
// is too, and each of its paths is one of the whole's, in the same order.
void checkTopAgrees(const uint8_t* data, size_t size,
                    const std::expected<std::vector<velkin::BomPath>, velkin::Error>& whole)
{
    const auto top = velkin::parseBomTop(std::as_bytes(std::span(data, size)),
                                         [](std::string_view p) { return p.size() % 3 != 0; });
    if (!whole) {
        return;
    }
    if (!top) {
        std::abort();
    }
    size_t at = 0;
    for (const velkin::BomPath& p : *top) {
        while (at < whole->size() && (*whole)[at].path != p.path) {
            ++at;
        }
        if (at == whole->size() || (*whole)[at].type != p.type) {
            std::abort();
        }
        ++at;  // the same path may come twice, as two records of one name
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto result = velkin::parseBom(std::as_bytes(std::span(data, size)));
    checkPromises(result);
    checkFileAgrees(data, size, result);
    checkTopAgrees(data, size, result);
    return 0;
}
