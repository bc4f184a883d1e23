#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velkin {

// Unicode text handling on UTF-8 strings, code point by code point. Bytes that are not valid
// UTF-8 are kept as they are and compare only with themselves.

// Every character mapped to its simple (one-to-one) lower-case form.
std::string toLowerSimple(std::string_view s);
// Equality under simple case folding.
bool equalFold(std::string_view a, std::string_view b);
// Without leading and trailing characters that have the White_Space property.
std::string_view trimSpace(std::string_view s);
// The fields between runs of White_Space characters; leading and trailing runs give no field.
std::vector<std::string_view> splitFields(std::string_view s);

}  // namespace velkin
