#pragma once

#include <QImage>
#include <QString>
#include <string>

namespace velkin::app {

// What a header row shows of a dropped app besides its finds.
struct AppFacts {
    QString name;       // CFBundleDisplayName or CFBundleName, else the bundle's file name
    QString version{};  // CFBundleShortVersionString, else CFBundleVersion; may be empty
    QImage icon{};      // from the bundle's .icns; null when there is none we can read
    QString origin{};   // the header's line: the installer and the marks below; may be empty
    QString installer{};  // "installed by the package …", by the installers' own records
    bool background = false;       // macOS lists it under Login Items & Extensions
    bool systemExtension = false;  // it carries a system extension
    // The leftovers of an app no longer installed, found by what they are named for: each row
    // says why in the row itself, as no bundle vouches for them.
    bool removed = false;
};

// Reads them from the bundle: bounded reads of regular files only, no link followed inside
// the bundle. Never fails; what cannot be read stays empty. Safe on any thread (no pixmaps).
AppFacts readAppFacts(const std::string& appPath);

}  // namespace velkin::app
