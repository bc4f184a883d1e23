#include "core/scan/hex_ids.h"

#include <algorithm>

namespace velkin {
namespace {

bool isHex(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

}  // namespace

bool isUuid(std::string_view s)
{
    return s.size() == 36 && s[8] == '-' && s[13] == '-' && s[18] == '-' && s[23] == '-' &&
           isHex(s.substr(0, 8)) && isHex(s.substr(9, 4)) && isHex(s.substr(14, 4)) &&
           isHex(s.substr(19, 4)) && isHex(s.substr(24));
}

bool isHostId(std::string_view s)
{
    return isUuid(s) || (s.size() == 12 && isHex(s));
}

}  // namespace velkin
