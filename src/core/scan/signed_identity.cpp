#include "core/fs/paths.h"
#include "core/scan/app_identity.h"
#include "core/scan/code_signature.h"
#include "core/scan/signature_check.h"

namespace velkin {

SignedIdentity readSignedIdentity(const std::string& appPath, const std::string& executable,
                                  SignatureTrust trust)
{
    SignedIdentity out;
    if (!isPlainElement(executable)) {
        return out;
    }
    auto sig = readCodeSignature(joinPath(appPath, "Contents/MacOS", executable));
    if (!sig) {
        return out;
    }
    out.teamIdentifier = sig->teamIdentifier;
    out.appGroups = entitlementGroups(sig->entitlements);
    if (trust == SignatureTrust::Verify) {
        if (const auto valid = verifyBundleSignature(appPath, out.teamIdentifier)) {
            out.checked = true;
            out.valid = *valid;
        }
    }
    return out;
}

}  // namespace velkin
