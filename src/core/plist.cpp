/*
 * Turns the bytes of a property list into a PlistDict through libplist: the size is checked, the
 * first six bytes pick the binary or the XML parser, and the string members of the root dictionary
 * are copied into the result. The parsed tree lives only for the call, so nothing returned points
 * into it.
 */
#include "plist.h"

#include <plist/plist.h>

#include <cstring>
#include <memory>

namespace velkin {

// Interim decoder through libplist, to be replaced by the bounded one.
std::expected<PlistDict, Error> decodePlist(std::span<const std::byte> data)
{
    // The limit of 8388608 bytes also keeps the casts of the size to uint32_t below from losing
    // bits.
    if (data.size() > kMaxPlistBytes) {
        return std::unexpected(Error::make("property list too large"));
    }
    plist_t root = nullptr;
    const auto* bytes = reinterpret_cast<const char*>(data.data());
    const bool binary = data.size() >= 6 && std::memcmp(bytes, "bplist", 6) == 0;
    if (binary) {
        plist_from_bin(bytes, static_cast<uint32_t>(data.size()), &root);
    } else {
        plist_from_xml(bytes, static_cast<uint32_t>(data.size()), &root);
    }
    if (root == nullptr) {
        return std::unexpected(Error::make("invalid property list"));
    }
    std::unique_ptr<void, decltype(&plist_free)> guard(root, &plist_free);
    if (plist_get_node_type(root) != PLIST_DICT) {
        return std::unexpected(Error::make("property list is not a dictionary"));
    }
    PlistDict dict;
    dict.form = binary ? PlistForm::Binary : PlistForm::Xml;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(root, &it);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root, it, &key, &value);
        // libplist marks the end of the iteration by leaving the key null.
        if (key == nullptr) {
            break;
        }
        if (plist_get_node_type(value) == PLIST_STRING) {
            char* s = nullptr;
            plist_get_string_val(value, &s);
            dict.strings.emplace(key, s ? s : "");
            std::free(s);
        }
        std::free(key);
    }
    std::free(it);
    return dict;
}

}  // namespace velkin
