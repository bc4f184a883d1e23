#pragma once

#include <string>

#include "core/scan/hit.h"

namespace velkin {

// One find as velkin-scan --json prints it and the window's Export… writes it, one object a
// line: {"app", "path", "kind", "scope", "size", "size_text", "reason", "selected"}, and
// "installed_by" when `origin` is not empty. Bytes that are not UTF-8 become U+FFFD. No newline.
std::string findJsonLine(const std::string& app, const Hit& hit, const std::string& origin);

}  // namespace velkin
