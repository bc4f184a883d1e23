// The folder bridge where there is no AppKit: the chooser is the one the application registered,
// and a bookmark is a small record of the folder's absolute path.

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "../bridge.h"
#include "../chooser_registry.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"

namespace {

// "VLKB", a version byte, the path's length as four bytes big-endian, then the path.
constexpr char kMagic[] = {'V', 'L', 'K', 'B'};
constexpr unsigned char kVersion = 1;
// 4 + 1 + 4 = 9 bytes: the version sits at index 4, the length at 5 to 8 and the path from 9. The
// code below uses 4 and 5 as literals, so a change to the layout must reach them too.
constexpr size_t kHeaderSize = sizeof kMagic + 1 + 4;

bool isFolder(const std::string& path)
{
    auto st = velkin::sysfs::stat(path);
    return st && S_ISDIR(st->st_mode);
}

char* copyText(std::string_view s)
{
    // Allocated with malloc because the bridge's callers release texts with free(). The extra byte
    // holds the terminator, which a string_view need not have.
    char* out = static_cast<char*>(std::malloc(s.size() + 1));
    if (out != nullptr) {
        std::memcpy(out, s.data(), s.size());
        out[s.size()] = '\0';
    }
    return out;
}

}  // namespace

extern "C" {

char* ChooseFolderWithSecurityScope(const char* title, const char* startDir)
{
    const velkin::sandboxfs::FolderChooser chooser = velkin::sandboxfs::registeredFolderChooser();
    if (!chooser) {
        return nullptr;
    }
    // Null arguments become empty text, since a string_view must not be built from a null pointer.
    auto chosen = chooser(title != nullptr ? title : "", startDir != nullptr ? startDir : "");
    if (!chosen) {
        return nullptr;
    }
    return copyText(*chosen);
}

const void* CreateBookmarkForPath(const char* path, long* outLen)
{
    if (path == nullptr) {
        return nullptr;
    }
    auto abs = velkin::absPath(path);
    // The length has to fit the header's four bytes, and only an existing folder gets a record.
    if (!abs || abs->size() > 0xFFFFFFFFu || !isFolder(*abs)) {
        return nullptr;
    }
    const size_t len = abs->size();
    auto* buf = static_cast<unsigned char*>(std::malloc(kHeaderSize + len));
    if (buf == nullptr) {
        return nullptr;
    }
    std::memcpy(buf, kMagic, sizeof kMagic);
    buf[4] = kVersion;
    for (int k = 0; k < 4; ++k) {
        // Highest byte first: a length of 300 is stored as 00 00 01 2C.
        buf[5 + k] = static_cast<unsigned char>(len >> (24 - 8 * k));
    }
    std::memcpy(buf + kHeaderSize, abs->data(), len);
    if (outLen != nullptr) {
        *outLen = static_cast<long>(kHeaderSize + len);
    }
    return buf;
}

char* StartAccessingFromBookmark(const void* data, long length, void** outAccess)
{
    if (outAccess != nullptr) {
        *outAccess = nullptr;
    }
    if (data == nullptr || length <= static_cast<long>(kHeaderSize)) {
        return nullptr;
    }
    const auto* buf = static_cast<const unsigned char*>(data);
    if (std::memcmp(buf, kMagic, sizeof kMagic) != 0 || buf[4] != kVersion) {
        return nullptr;
    }
    size_t len = 0;
    for (int k = 0; k < 4; ++k) {
        len = len << 8 | buf[5 + k];
    }
    if (len != static_cast<size_t>(length) - kHeaderSize) {
        return nullptr;
    }
    const std::string path(reinterpret_cast<const char*>(buf + kHeaderSize), len);
    if (path.front() != '/' || path.find('\0') != std::string::npos || !isFolder(path)) {
        return nullptr;
    }
    char* out = copyText(path);
    // Nothing guards the folder here; a token of its own still makes an access that is never
    // stopped show as a leak.
    if (out != nullptr && outAccess != nullptr) {
        *outAccess = std::malloc(1);
    }
    return out;
}

void StopAccessingFolder(void* access)
{
    std::free(access);
}

void FreeBookmarkData(const void* data)
{
    std::free(const_cast<void*>(data));
}

}  // extern "C"
