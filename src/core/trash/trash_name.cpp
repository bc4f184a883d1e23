#include "core/trash/trash_name.h"

#include "core/fs/paths.h"

namespace velkin {

std::string_view cutUtf8(std::string_view s, size_t maxBytes)
{
    if (s.size() <= maxBytes) {
        return s;
    }
    size_t end = maxBytes;
    // Back off over continuation bytes to the start of the character that would be cut.
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) {
        --end;
    }
    return s.substr(0, end);
}

std::string trashName(std::string_view base, int n, size_t maxBytes)
{
    const std::string_view ext = extension(base);
    const std::string_view stem = base.substr(0, base.size() - ext.size());
    const std::string counter = n == 0 ? std::string() : " (" + std::to_string(n) + ")";

    const auto make = [&](std::string_view s, std::string_view e) {
        std::string name;
        name.reserve(s.size() + counter.size() + e.size());
        name.append(s).append(counter).append(e);
        return name;
    };
    if (stem.size() + counter.size() + ext.size() <= maxBytes) {
        return make(stem, ext);
    }
    if (counter.size() + ext.size() < maxBytes) {
        if (const std::string_view cut = cutUtf8(stem, maxBytes - counter.size() - ext.size());
            !cut.empty()) {
            return make(cut, ext);
        }
    }
    if (counter.size() < maxBytes) {
        if (const std::string_view cut = cutUtf8(base, maxBytes - counter.size()); !cut.empty()) {
            return make(cut, {});
        }
    }
    return {};
}

}  // namespace velkin
