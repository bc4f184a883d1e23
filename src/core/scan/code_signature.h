#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "core/error.h"

namespace velkin {

// What the embedded code signature of an executable claims about it. Nothing here is verified
// cryptographically: a signature says who the executable says it is, not who made it.
struct CodeSignature {
    std::string identifier;      // the code directory's identifier (often the bundle identifier)
    std::string teamIdentifier;  // the code directory's team identifier; empty for ad-hoc / none
    std::string entitlements;  // the text of the entitlements blob (an XML property list), or empty

    friend bool operator==(const CodeSignature&, const CodeSignature&) = default;
};

// The file is no Mach-O executable at all (a script, a Java class, anything else).
inline const Error errNotMachO = Error::make("not a Mach-O executable");
// A well-formed Mach-O executable that carries no embedded signature in any of its slices.
inline const Error errNoCodeSignature = Error::make("no code signature");

// Bounds on what a signature may declare. Real values stay far below: a handful of slices and
// blobs, load commands of some kilobytes, identifiers of some dozen bytes, entitlements of a few
// kilobytes. The super blob grows with the executable (a hash per page), so its bound is loose;
// it is never read whole.
inline constexpr uint32_t kMaxMachOSlices = 20;
inline constexpr uint32_t kMaxLoadCommandBytes = 1024 * 1024;
inline constexpr uint32_t kMaxSuperBlobBytes = 32 * 1024 * 1024;
inline constexpr uint32_t kMaxSignatureBlobs = 256;
inline constexpr uint32_t kMaxSignatureStringBytes = 4096;
inline constexpr uint32_t kMaxEntitlementsBytes = 1024 * 1024;

// Reads the embedded code signature of the Mach-O executable at `path` (thin, or universal with
// either byte order of the fat header; the first slice that carries a signature is used).
// Bounded: opened like sysfs::readFile (non-blocking, regular files only), read with pread in
// capped pieces, never the whole executable. Fails with errNotMachO, errNoCodeSignature (both
// wrapped with the path) or a clear error for anything malformed; system errors come as sysfs
// words them.
std::expected<CodeSignature, Error> readCodeSignature(const std::string& path);
// The same over a file's bytes in memory (tests and the fuzz target).
std::expected<CodeSignature, Error> parseCodeSignature(std::span<const std::byte> file);

}  // namespace velkin
