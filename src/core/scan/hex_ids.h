#pragma once

#include <string_view>

namespace velkin {

// A UUID as macOS writes them in names: 8-4-4-4-12 hexadecimal digits, either case.
bool isUuid(std::string_view s);

// How a ByHost preference names a machine: its hardware UUID, or on systems before 10.5 the
// twelve hexadecimal digits of its Ethernet address.
bool isHostId(std::string_view s);

}  // namespace velkin
