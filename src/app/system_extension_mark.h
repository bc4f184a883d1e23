#pragma once

#include <QString>
#include <string>

namespace velkin::app {

// Whether the bundle carries a system extension: an entry "*.systemextension" in
// Contents/Library/SystemExtensions, reached without following any link. macOS removes such an
// extension only when Finder moves the app to the Trash.
bool hasSystemExtension(const std::string& appPath);

// The header's origin text with the system extension's note after it when `has`.
QString withSystemExtensionMark(const QString& origin, bool has);

}  // namespace velkin::app
