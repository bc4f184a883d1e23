#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/scan/appmeta.h"

namespace velkin {

// What one part of an application's identity names.
enum class IdentityKind {
    Identifier,   // a bundle identifier: the app's own or an embedded bundle's
    Name,         // a name the app files things under: display, bundle, file or executable name
    ProcessName,  // the name an embedded program runs under; crash reports are filed by it
    HelperLabel,  // a launchd label the bundle declares: privileged helper, helper tool, job
    AppGroup,     // an application group from the code signature
};

struct IdentityPart {
    std::string value;  // as read, case kept
    IdentityKind kind;
    // Why a find made by this part is the app's, as the list shows it: "bundle identifier",
    // "name of login item Sync.app", "helper com.x.helper declared by the bundle".
    std::string reason;
    // Finds made by this part start ticked. Parts of embedded bundles from another vendor and
    // names of embedded apps that do not carry the app's name are not trusted: such parts are
    // often shared by many apps (a framework's helper, "Electron Helper"); `reason` says why.
    bool trusted = true;
};

// Everything a dropped bundle says about itself.
struct AppIdentity {
    AppMeta meta;      // as readAppMeta gives it; empty when the Info.plist cannot be read
    std::string base;  // the bundle's file name without its extension, not trimmed
    // The main bundle's parts first (identifier, names, helper labels), then the embedded
    // bundles', then the application groups; each value once per kind (compared by nameKey).
    std::vector<IdentityPart> parts;
    std::string executable;      // CFBundleExecutable as written, or empty
    std::string teamIdentifier;  // from the code signature; empty when unsigned or unreadable
};

enum class IdentityDepth {
    Whole,     // everything below
    InfoOnly,  // the main Info.plist alone: what an index of installed apps can afford
};

// Reads the identity of the bundle at `appPath`: its Info.plist (identifier, names, executable,
// SMPrivilegedExecutables), the Info.plists of the bundles embedded where macOS expects them
// (login items, app extensions, plug-ins, XPC services, helper apps), the helper tools under
// Contents/Library/LaunchServices, the labels of the launchd property lists under
// Contents/Library/LaunchAgents and LaunchDaemons, and the application groups of the main
// executable's code signature. Never fails: what cannot be read is left out. Starts no process,
// follows no link inside the bundle, and reads a bounded number of bounded files.
AppIdentity readAppIdentity(const std::string& appPath, IdentityDepth depth = IdentityDepth::Whole);

// What the code signature of the bundle's main executable (Contents/MacOS/`executable`)
// declares: its team and its application groups. Empty when it cannot be read.
struct SignedIdentity {
    std::string teamIdentifier;
    std::vector<std::string> appGroups;
};
SignedIdentity readSignedIdentity(const std::string& appPath, const std::string& executable);
// The application groups an entitlements property list declares (an array of strings under
// com.apple.security.application-groups; a lone string is taken too); none when it is no
// property list.
std::vector<std::string> entitlementGroups(std::string_view entitlements);

// The reverse-DNS vendor of an identifier: its first two elements ("com.google" for
// "com.google.Chrome"), or the whole of it when it has fewer; as a nameKey.
std::string identifierVendor(std::string_view identifier);

// Executables of runtimes that many apps ship unrenamed ("Electron", an AppleScript "applet",
// Java and Wine launchers): their names say nothing about which app a file belongs to.
bool isSharedRuntimeExecutable(std::string_view name);

}  // namespace velkin
