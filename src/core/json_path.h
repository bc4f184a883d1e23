#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/utf8.h"

namespace velkin {

// A path as the journal and the privileged helper's requests keep it: a JSON string when it is
// UTF-8, otherwise {"hex": "<its bytes in lower-case hex>"}, so that every byte survives. For
// nlohmann's json and ordered_json alike.

template <class Json>
Json pathToJson(std::string_view p)
{
    if (isValidUtf8(p)) {
        return std::string(p);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(p.size() * 2);
    for (const unsigned char c : p) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return Json{{"hex", hex}};
}

// The bytes of a path written so; nothing for any other value. Whether they make a path the
// reader may take is the reader's to say.
template <class Json>
std::optional<std::string> pathFromJson(const Json& j)
{
    if (j.is_string()) {
        return j.template get<std::string>();
    }
    if (!j.is_object() || j.size() != 1 || !j.contains("hex") || !j["hex"].is_string()) {
        return std::nullopt;
    }
    const auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    const std::string& hex = j["hex"].template get_ref<const std::string&>();
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = digit(hex[i]);
        const int lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

}  // namespace velkin
