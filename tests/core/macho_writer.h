#pragma once

// Builds Mach-O executables with an embedded code signature, byte by byte, for tests and fuzz
// seeds: thin (32 or 64 bits, either byte order) and universal (fat or fat64, either byte order
// of the fat header). Each result says where its fields lie, so a test can break one of them.
// Only what a reader of the signature looks at is real; the code and the hashes are zeros.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkin::test {

inline void put32(std::string& out, uint32_t v, bool bigEndian)
{
    for (int i = 0; i < 4; ++i) {
        const int shift = bigEndian ? 24 - 8 * i : 8 * i;
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
}

inline void put64(std::string& out, uint64_t v, bool bigEndian)
{
    put32(out, static_cast<uint32_t>(bigEndian ? v >> 32 : v), bigEndian);
    put32(out, static_cast<uint32_t>(bigEndian ? v : v >> 32), bigEndian);
}

// Overwrites the four (eight) bytes at `at`.
inline void poke32(std::string& bytes, size_t at, uint32_t v, bool bigEndian = true)
{
    std::string field;
    put32(field, v, bigEndian);
    bytes.replace(at, 4, field);
}

inline void poke64(std::string& bytes, size_t at, uint64_t v, bool bigEndian = true)
{
    std::string field;
    put64(field, v, bigEndian);
    bytes.replace(at, 8, field);
}

inline std::span<const std::byte> asBytes(const std::string& s)
{
    return std::as_bytes(std::span(s.data(), s.size()));
}

// Entitlements as codesign embeds them: an XML property list. An empty team leaves its key out.
inline std::string entitlementsXml(const std::vector<std::string>& groups,
                                   std::string_view team = {})
{
    const auto escape = [](std::string_view s) {
        std::string out;
        for (const char c : s) {
            out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
        }
        return out;
    };
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n"
        "\t<key>com.apple.security.app-sandbox</key>\n\t<true/>\n"
        "\t<key>com.apple.security.application-groups</key>\n\t<array>\n";
    for (const std::string& g : groups) {
        xml += "\t\t<string>" + escape(g) + "</string>\n";
    }
    xml += "\t</array>\n";
    if (!team.empty()) {
        xml += "\t<key>com.apple.developer.team-identifier</key>\n\t<string>" + escape(team) +
               "</string>\n";
    }
    return xml + "</dict>\n</plist>\n";
}

struct SignatureSpec {
    std::string identifier = "com.example.Foo";
    std::string team = "ABCDE12345";  // empty: an ad-hoc signature, without team
    std::optional<std::string> entitlements = entitlementsXml({"ABCDE12345.com.example.shared"});
    uint32_t version = 0x20400;  // of the code directory; below 0x20200 it has no team field
};

// An embedded signature super blob (always big-endian). Offsets are into `bytes`.
struct SignatureBlob {
    std::string bytes;
    size_t codeDirectory = 0;
    size_t identifier = 0;    // the identifier string
    size_t team = 0;          // the team string; 0 when absent
    size_t entitlements = 0;  // the entitlements blob; 0 when absent

    // The index entry {type, offset} of blob `i`: code directory, requirements, then the
    // entitlements when present, then the CMS wrapper.
    static size_t indexEntry(size_t i) { return 12 + 8 * i; }
};

inline SignatureBlob signatureBlob(const SignatureSpec& spec)
{
    constexpr uint32_t kHashSize = 32;
    constexpr uint32_t kSpecialSlots = 5;
    constexpr uint32_t kCodeSlots = 2;
    const uint32_t v = spec.version;
    const size_t fixed = v >= 0x20400   ? 88
                         : v >= 0x20300 ? 64
                         : v >= 0x20200 ? 52
                         : v >= 0x20100 ? 48
                                        : 44;
    const bool withTeam = v >= 0x20200 && !spec.team.empty();

    // The code directory: fixed fields, identifier, team, then the special and code hashes.
    std::string strings = spec.identifier + '\0';
    const uint32_t identOffset = static_cast<uint32_t>(fixed);
    uint32_t teamOffset = 0;
    if (withTeam) {
        teamOffset = static_cast<uint32_t>(fixed + strings.size());
        strings += spec.team + '\0';
    }
    const uint32_t hashOffset =
        static_cast<uint32_t>(fixed + strings.size() + kSpecialSlots * kHashSize);
    const uint32_t cdLength = hashOffset + kCodeSlots * kHashSize;
    std::string cd;
    put32(cd, 0xFADE0C02, true);
    put32(cd, cdLength, true);
    put32(cd, v, true);
    put32(cd, spec.team.empty() ? 0x2 : 0x10000, true);  // ad-hoc, or hardened runtime
    put32(cd, hashOffset, true);
    put32(cd, identOffset, true);
    put32(cd, kSpecialSlots, true);
    put32(cd, kCodeSlots, true);
    put32(cd, kCodeSlots * 4096, true);  // code limit
    cd += static_cast<char>(kHashSize);
    cd += '\x02';  // SHA-256
    cd += '\x00';  // platform
    cd += '\x0C';  // 4 KiB pages
    put32(cd, 0, true);
    if (v >= 0x20100) {
        put32(cd, 0, true);  // no scatter
    }
    if (v >= 0x20200) {
        put32(cd, teamOffset, true);
    }
    if (v >= 0x20300) {
        put32(cd, 0, true);
        put64(cd, 0, true);
    }
    if (v >= 0x20400) {
        put64(cd, 0, true);     // exec segment base
        put64(cd, 4096, true);  // exec segment limit
        put64(cd, 0x1, true);   // main binary
    }
    cd += strings;
    cd.resize(cdLength, '\0');

    std::string requirements;
    put32(requirements, 0xFADE0C01, true);
    put32(requirements, 12, true);
    put32(requirements, 0, true);
    std::string entitlements;
    if (spec.entitlements) {
        put32(entitlements, 0xFADE7171, true);
        put32(entitlements, static_cast<uint32_t>(8 + spec.entitlements->size()), true);
        entitlements += *spec.entitlements;
    }
    std::string wrapper;  // an empty CMS signature, as ad-hoc signing leaves it
    put32(wrapper, 0xFADE0B01, true);
    put32(wrapper, 8, true);

    std::vector<std::pair<uint32_t, const std::string*>> blobs = {{0, &cd}, {2, &requirements}};
    if (spec.entitlements) {
        blobs.emplace_back(5, &entitlements);
    }
    blobs.emplace_back(0x10000, &wrapper);

    SignatureBlob out;
    size_t at = 12 + 8 * blobs.size();
    std::string index;
    std::string body;
    for (const auto& [type, blob] : blobs) {
        put32(index, type, true);
        put32(index, static_cast<uint32_t>(at + body.size()), true);
        if (type == 0) {
            out.codeDirectory = at + body.size();
        } else if (type == 5) {
            out.entitlements = at + body.size();
        }
        body += *blob;
    }
    put32(out.bytes, 0xFADE0CC0, true);
    put32(out.bytes, static_cast<uint32_t>(at + body.size()), true);
    put32(out.bytes, static_cast<uint32_t>(blobs.size()), true);
    out.bytes += index + body;
    out.identifier = out.codeDirectory + identOffset;
    out.team = withTeam ? out.codeDirectory + teamOffset : 0;
    return out;
}

struct ThinSpec {
    bool is64 = true;
    bool bigEndian = false;  // the byte order of the header and load commands
    std::optional<SignatureSpec> signature = SignatureSpec{};
    uint64_t codeBytes = 4096;  // zeros between the load commands and the signature
};

// A thin executable in three parts, so that a test can also lay it out sparsely on disk.
struct MachO {
    std::string head;  // header and load commands
    bool bigEndian = false;
    size_t ncmdsField = 16;        // offset in `head` of ncmds; sizeofcmds follows
    size_t signatureCommand = 0;   // offset in `head` of LC_CODE_SIGNATURE; 0 when unsigned
    uint64_t signatureOffset = 0;  // where the signature starts (dataoff)
    SignatureBlob signature;       // empty when unsigned
    uint64_t size = 0;             // of the whole file: the signature padded to 16 bytes

    // The whole file: head, zeros, signature, padding.
    std::string bytes() const
    {
        std::string out = head;
        if (!signature.bytes.empty()) {
            out.resize(static_cast<size_t>(signatureOffset), '\0');
            out += signature.bytes;
        }
        out.resize(static_cast<size_t>(size), '\0');
        return out;
    }
};

inline MachO thinMachO(const ThinSpec& spec = {})
{
    MachO m;
    m.bigEndian = spec.bigEndian;
    const bool be = spec.bigEndian;
    const size_t headerSize = spec.is64 ? 32 : 28;

    std::string commands;
    put32(commands, 0x1B, be);  // LC_UUID
    put32(commands, 24, be);
    commands += "0123456789abcdef";
    uint32_t ncmds = 1;
    if (spec.signature) {
        m.signature = signatureBlob(*spec.signature);
        m.signatureCommand = headerSize + commands.size();
        m.signatureOffset = (headerSize + commands.size() + 16 + spec.codeBytes + 15) / 16 * 16;
        put32(commands, 0x1D, be);  // LC_CODE_SIGNATURE
        put32(commands, 16, be);
        put32(commands, static_cast<uint32_t>(m.signatureOffset), be);
        put32(commands, static_cast<uint32_t>((m.signature.bytes.size() + 15) / 16 * 16), be);
        ++ncmds;
        m.size = m.signatureOffset + (m.signature.bytes.size() + 15) / 16 * 16;
    } else {
        m.size = headerSize + commands.size() + spec.codeBytes;
    }

    put32(m.head, spec.is64 ? 0xFEEDFACF : 0xFEEDFACE, be);
    put32(m.head, spec.is64 ? 0x0100000C : 0x7, be);  // arm64, or i386
    put32(m.head, 0, be);
    put32(m.head, 0x2, be);  // MH_EXECUTE
    put32(m.head, ncmds, be);
    put32(m.head, static_cast<uint32_t>(commands.size()), be);
    put32(m.head, 0x00200085, be);  // NOUNDEFS | DYLDLINK | TWOLEVEL | PIE
    if (spec.is64) {
        put32(m.head, 0, be);
    }
    m.head += commands;
    return m;
}

struct FatSpec {
    bool wide = false;          // fat_arch_64 entries (magic 0xcafebabf)
    bool littleEndian = false;  // the fat header written little-endian
    uint32_t alignLog2 = 12;    // slices start at multiples of 2^alignLog2
};

struct Universal {
    std::string bytes;
    std::vector<size_t> slices;  // where each slice starts
    bool bigEndian = true;       // the byte order of the fat header and architecture table
    size_t archSize = 20;

    // The architecture entry of slice `i`; its offset field lies 8 bytes in.
    size_t arch(size_t i) const { return 8 + i * archSize; }
};

// A universal file holding `slices` in order, each aligned as `spec` says.
inline Universal universal(const std::vector<std::string>& slices, FatSpec spec = {})
{
    const uint64_t align = uint64_t(1) << spec.alignLog2;
    const auto aligned = [&](uint64_t at) { return (at + align - 1) / align * align; };
    Universal u;
    u.bigEndian = !spec.littleEndian;
    u.archSize = spec.wide ? 32 : 20;
    put32(u.bytes, spec.wide ? 0xCAFEBABF : 0xCAFEBABE, u.bigEndian);
    put32(u.bytes, static_cast<uint32_t>(slices.size()), u.bigEndian);
    uint64_t at = aligned(8 + slices.size() * u.archSize);
    for (size_t i = 0; i < slices.size(); ++i) {
        put32(u.bytes, i % 2 ? 0x01000007 : 0x0100000C, u.bigEndian);  // x86_64, arm64
        put32(u.bytes, 0, u.bigEndian);
        if (spec.wide) {
            put64(u.bytes, at, u.bigEndian);
            put64(u.bytes, slices[i].size(), u.bigEndian);
        } else {
            put32(u.bytes, static_cast<uint32_t>(at), u.bigEndian);
            put32(u.bytes, static_cast<uint32_t>(slices[i].size()), u.bigEndian);
        }
        put32(u.bytes, spec.alignLog2, u.bigEndian);
        if (spec.wide) {
            put32(u.bytes, 0, u.bigEndian);
        }
        u.slices.push_back(static_cast<size_t>(at));
        at = aligned(at + slices[i].size());
    }
    for (size_t i = 0; i < slices.size(); ++i) {
        u.bytes.resize(u.slices[i], '\0');
        u.bytes += slices[i];
    }
    return u;
}

}  // namespace velkin::test
