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
// The form under which two names count as the same name: composed (NFC), then each character
// mapped by simple case folding. File names on macOS often come decomposed (HFS+ stored them so,
// and Foundation's file-system representation decomposes) while Info.plist texts are composed,
// so "Über" from a bundle and "U\u0308ber" from the disk give one key. Text that is not valid
// UTF-8 is only folded, its stray bytes kept as they are.
std::string nameKey(std::string_view s);

// Without leading and trailing characters that have the White_Space property.
std::string_view trimSpace(std::string_view s);
// The fields between runs of White_Space characters; leading and trailing runs give no field.
std::vector<std::string_view> splitFields(std::string_view s);

// `s` as a terminal may show it without being steered by it: unchanged when every character is
// printable, otherwise in the shell's $'...' form (as `ls` quotes names), with \n, \t, \r,
// \\ and \' for those characters, \xHH for other control bytes and for bytes that are not UTF-8,
// and \uHHHH for invisible or format characters such as line separators and bidirectional
// controls. A name can then neither forge lines nor send escape sequences.
std::string quoteUnprintable(std::string_view s);

}  // namespace velkin
