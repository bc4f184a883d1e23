#if defined(__APPLE__)

#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include "core/fs/sysfs.h"
#include "core/scan/cf_ref.h"
#include "core/scan/signature_check.h"

namespace velkin {
namespace {

bool plainTeam(const std::string& team)
{
    for (const char c : team) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<bool> verifyBundleSignature(const std::string& appPath, const std::string& team)
{
    // A self-made certificate can name any team: only Apple's anchor makes the team true.
    if (sysfs::hasNul(appPath) || !plainTeam(team)) {
        return false;
    }
    CfRef<CFURLRef> url{CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(appPath.data()),
        static_cast<CFIndex>(appPath.size()), true)};
    if (!url.ref) {
        return false;
    }
    CfRef<SecStaticCodeRef> code;
    if (SecStaticCodeCreateWithPath(url.ref, kSecCSDefaultFlags, &code.ref) != errSecSuccess) {
        return false;
    }
    // The team's own Developer ID or development certificate, or Apple's Mac App Store signing
    // (whose leaf names Apple, while the code directory keeps the developer's team).
    const std::string text =
        team.empty() ? std::string("anchor apple generic")
                     : "anchor apple generic and (certificate leaf[subject.OU] = \"" + team +
                           "\" or certificate leaf[field.1.2.840.113635.100.6.1.9] exists)";
    CfRef<CFStringRef> requirementText{
        CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8)};
    CfRef<SecRequirementRef> requirement;
    if (!requirementText.ref ||
        SecRequirementCreateWithString(requirementText.ref, kSecCSDefaultFlags, &requirement.ref) !=
            errSecSuccess) {
        return false;
    }
    // The signature over the code directory, which seals the team, the Info.plist and the
    // entitlements; the bundle's resources and executable pages would cost a read of it all.
    const SecCSFlags flags =
        kSecCSCheckAllArchitectures | kSecCSDoNotValidateResources | kSecCSDoNotValidateExecutable;
    return SecStaticCodeCheckValidity(code.ref, flags, requirement.ref) == errSecSuccess;
}

}  // namespace velkin

#endif
