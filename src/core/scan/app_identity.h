#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/fs/file_stamp.h"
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
    // Executables of the embedded apps (login items, helper apps), which name logs and reports
    // as the main one does; shared runtimes left out.
    std::vector<std::string> embeddedExecutables;
    std::string version;         // CFBundleShortVersionString, else CFBundleVersion, or empty
    std::string helpBookName;    // CFBundleHelpBookName, or empty
    std::string helpBookFolder;  // CFBundleHelpBookFolder, or empty
};

// Whether the code signature is checked with the system before its team and groups are trusted
// (on Apple builds; elsewhere nothing can check it). An index of installed apps only compares
// what apps claim, and skips the check's cost.
enum class SignatureTrust {
    Verify,
    ClaimsOnly,
};

// Reads the identity of the bundle at `appPath`: its Info.plist (identifier, names, executable,
// SMPrivilegedExecutables), the Info.plists of the bundles embedded where macOS expects them
// (login items, app extensions, plug-ins, XPC services, helper apps), the helper tools under
// Contents/Library/LaunchServices, the labels of the launchd property lists under
// Contents/Library/LaunchAgents and LaunchDaemons, and the application groups of the main
// executable's code signature. Never fails: what cannot be read is left out. Starts no process,
// follows no link inside the bundle, and reads a bounded number of bounded files.
// With `sources`, every path it looked at (the bundle, each file read, each folder listed) is
// added with its stamp, taken just before it was read: while they all stamp the same, a new
// read would give the same identity (with ClaimsOnly; a system check weighs the whole bundle).
using IdentitySources = std::vector<std::pair<std::string, FileStamp>>;
AppIdentity readAppIdentity(const std::string& appPath,
                            SignatureTrust trust = SignatureTrust::Verify,
                            IdentitySources* sources = nullptr);

// What the code signature of the bundle's main executable (Contents/MacOS/`executable`)
// declares: its team and its application groups. Empty when it cannot be read.
// Where the system can check a signature (Apple builds, with the Security framework, statically
// and without the network), `checked` is true and `valid` says whether the bundle verifies; a
// bundle that does not verify keeps what its signature claims, to be listed unticked. Elsewhere
// the signature is only read, never checked.
struct SignedIdentity {
    std::string teamIdentifier;
    std::vector<std::string> appGroups;
    bool checked = false;
    bool valid = false;
};
SignedIdentity readSignedIdentity(const std::string& appPath, const std::string& executable,
                                  SignatureTrust trust = SignatureTrust::Verify);
// The application groups an entitlements property list declares (an array of strings under
// com.apple.security.application-groups; a lone string is taken too); none when it is no
// property list.
std::vector<std::string> entitlementGroups(std::string_view entitlements);

// The reverse-DNS vendor of an identifier: its first two elements ("com.google" for
// "com.google.Chrome"), or the whole of it when it has fewer; as a nameKey.
std::string identifierVendor(std::string_view identifier);

// Identity values too short or too common to say whose an entry is: under three characters, a
// word any app might use ("app", "helper"), or, for an identifier, a single element. Such a value
// claims nothing by itself.
bool isGenericIdentityValue(std::string_view value, bool identifier);

// Names of Library folders that many apps share (ByHost, CrashReporter, NativeMessagingHosts
// and the like): an identity value equal to one never claims the folder whole, only entries
// inside it are candidates.
bool isSharedFolderName(std::string_view name);

// The second element of an identifier ("google" for "com.google.Chrome") as a nameKey; empty
// when it has fewer than three elements or the word is generic.
std::string vendorWord(std::string_view identifier);

// Executables of runtimes that many apps ship unrenamed ("Electron", an AppleScript "applet",
// Java and Wine launchers): their names say nothing about which app a file belongs to.
bool isSharedRuntimeExecutable(std::string_view name);

}  // namespace velkin
