// The embedded code signature of a Mach-O file, read from hostile bytes. The file is reached
// through a Source that hands out bounded pieces, so the same walk serves bytes in memory and
// an executable on disk read with pread, a few small pieces at a time. Every number the file
// declares is checked against the bytes that contain it before it is used, in 64-bit arithmetic
// that cannot wrap, and none decides how much we allocate beyond the caps in the header.

#include "core/scan/code_signature.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "core/fs/sysfs.h"
#include "core/utf8.h"

namespace velkin {
namespace {

// Magic numbers as the first four bytes of the file read big-endian.
constexpr uint32_t kFatMagic = 0xCAFEBABE;    // universal, fields big-endian
constexpr uint32_t kFatMagic64 = 0xCAFEBABF;  // universal with 64-bit offsets
constexpr uint32_t kFatCigam = 0xBEBAFECA;    // universal written little-endian
constexpr uint32_t kFatCigam64 = 0xBFBAFECA;
constexpr uint32_t kMhMagic = 0xFEEDFACE;  // thin 32-bit, big-endian fields
constexpr uint32_t kMhCigam = 0xCEFAEDFE;  // thin 32-bit, little-endian fields
constexpr uint32_t kMhMagic64 = 0xFEEDFACF;
constexpr uint32_t kMhCigam64 = 0xCFFAEDFE;

constexpr uint32_t kLcCodeSignature = 0x1D;

// Signature blobs are big-endian whatever the byte order of the executable.
constexpr uint32_t kEmbeddedSignatureMagic = 0xFADE0CC0;
constexpr uint32_t kCodeDirectoryMagic = 0xFADE0C02;
constexpr uint32_t kEntitlementsMagic = 0xFADE7171;
constexpr uint32_t kSlotCodeDirectory = 0;
constexpr uint32_t kSlotEntitlements = 5;

constexpr uint64_t kFatHeaderSize = 8;
constexpr uint64_t kFatArchSize = 20;    // cputype, cpusubtype, offset, size, align
constexpr uint64_t kFatArch64Size = 32;  // the same with 64-bit offset and size, and reserved
constexpr uint64_t kSuperBlobHeaderSize = 12;
constexpr uint64_t kBlobIndexSize = 8;
constexpr uint64_t kBlobHeaderSize = 8;
// Code directory fields up to spare2, then scatterOffset (0x20100) and teamOffset (0x20200).
constexpr uint64_t kCodeDirectoryBaseSize = 44;
constexpr uint64_t kCodeDirectoryTeamSize = 52;
constexpr uint32_t kCodeDirectoryEarliest = 0x20001;
constexpr uint32_t kCodeDirectoryWithTeam = 0x20200;

Error badMachO(std::string_view what)
{
    return Error::make("malformed Mach-O: " + std::string(what));
}

Error badSignature(std::string_view what)
{
    return Error::make("malformed code signature: " + std::string(what));
}

// True when [offset, offset + length) lies within [0, size).
bool fits(uint64_t offset, uint64_t length, uint64_t size)
{
    return length <= size && offset <= size - length;
}

uint32_t be32(const std::byte* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint32_t le32(const std::byte* p)
{
    return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[0]);
}

uint32_t get32(const std::byte* p, bool bigEndian)
{
    return bigEndian ? be32(p) : le32(p);
}

uint64_t get64(const std::byte* p, bool bigEndian)
{
    const uint64_t a = get32(p, bigEndian);
    const uint64_t b = get32(p + 4, bigEndian);
    return bigEndian ? (a << 32) | b : (b << 32) | a;
}

// Bounded pieces of a file. A piece stays valid until the next read.
class Source {
public:
    virtual ~Source() = default;
    virtual uint64_t size() const = 0;
    // Exactly `length` bytes at `offset`; callers check the range against size() first.
    virtual std::expected<std::span<const std::byte>, Error> read(uint64_t offset,
                                                                  size_t length) = 0;
};

class MemorySource final : public Source {
public:
    explicit MemorySource(std::span<const std::byte> bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    std::expected<std::span<const std::byte>, Error> read(uint64_t offset, size_t length) override
    {
        if (!fits(offset, length, bytes_.size())) {
            return std::unexpected(badMachO("read past the end of the file"));
        }
        return bytes_.subspan(static_cast<size_t>(offset), length);
    }

private:
    std::span<const std::byte> bytes_;
};

class FileSource final : public Source {
public:
    FileSource(int fd, std::string path, uint64_t size)
        : fd_(fd), path_(std::move(path)), size_(size)
    {
    }
    ~FileSource() override { sysfs::close(fd_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    uint64_t size() const override { return size_; }
    std::expected<std::span<const std::byte>, Error> read(uint64_t offset, size_t length) override
    {
        if (!fits(offset, length, size_)) {
            return std::unexpected(badMachO("read past the end of the file"));
        }
        buffer_.resize(length);
        auto n = sysfs::pread(fd_, path_, buffer_.data(), length, offset);
        if (!n) {
            return std::unexpected(n.error());
        }
        if (*n != length) {
            return std::unexpected(
                Error::make("read " + path_ + ": the file shrank while being read", EIO));
        }
        return std::span<const std::byte>(buffer_);
    }

private:
    int fd_;
    std::string path_;
    uint64_t size_;
    std::vector<std::byte> buffer_;
};

// A NUL-terminated string that starts at `offset` and must end before `end`.
std::expected<std::string, Error> readCString(Source& src, uint64_t offset, uint64_t end,
                                              std::string_view what)
{
    if (offset >= end) {
        return std::unexpected(badSignature(std::string(what) + " out of range"));
    }
    const uint64_t room = std::min<uint64_t>(end - offset, kMaxSignatureStringBytes + 1);
    auto piece = src.read(offset, static_cast<size_t>(room));
    if (!piece) {
        return std::unexpected(piece.error());
    }
    const auto* begin = reinterpret_cast<const char*>(piece->data());
    const auto* nul = static_cast<const char*>(std::memchr(begin, 0, piece->size()));
    if (nul == nullptr) {
        return std::unexpected(badSignature(
            std::string(what) + (room == end - offset ? " is not terminated" : " is too long")));
    }
    std::string text(begin, nul);
    if (!isValidUtf8(text)) {
        return std::unexpected(badSignature(std::string(what) + " is not UTF-8"));
    }
    return text;
}

// The first significant character of an XML document is "<" (after an optional UTF-8
// byte-order mark and white space).
bool looksLikeXml(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    const size_t at = text.find_first_not_of(" \t\r\n");
    return at != std::string_view::npos && text[at] == '<';
}

struct BlobRef {
    uint64_t offset = 0;  // from the start of the super blob
    uint64_t length = 0;  // as the blob declares it, checked against the super blob
};

// The header of the blob at `offset` in the super blob at `superBlob`: its magic, and its declared
// length checked against the super blob.
std::expected<BlobRef, Error> blobAt(Source& src, uint64_t superBlob, uint64_t superLength,
                                     uint64_t offset, uint32_t magic, std::string_view what)
{
    auto header = src.read(superBlob + offset, kBlobHeaderSize);
    if (!header) {
        return std::unexpected(header.error());
    }
    if (be32(header->data()) != magic) {
        return std::unexpected(badSignature(std::string(what) + " has the wrong magic"));
    }
    const uint64_t length = be32(header->data() + 4);
    if (length < kBlobHeaderSize || !fits(offset, length, superLength)) {
        return std::unexpected(badSignature(std::string(what) + " length out of range"));
    }
    return BlobRef{offset, length};
}

// Identifier and team of the code directory at `offset` in the super blob at `superBlob`.
Error readCodeDirectory(Source& src, uint64_t superBlob, uint64_t superLength, uint64_t offset,
                        CodeSignature& out)
{
    auto cd = blobAt(src, superBlob, superLength, offset, kCodeDirectoryMagic, "code directory");
    if (!cd) {
        return cd.error();
    }
    if (cd->length < kCodeDirectoryBaseSize) {
        return badSignature("code directory too short");
    }
    const uint64_t start = superBlob + cd->offset;
    const uint64_t end = start + cd->length;
    uint32_t identOffset = 0;
    uint32_t teamOffset = 0;
    {
        auto fields =
            src.read(start, static_cast<size_t>(std::min(cd->length, kCodeDirectoryTeamSize)));
        if (!fields) {
            return fields.error();
        }
        const uint32_t version = be32(fields->data() + 8);
        identOffset = be32(fields->data() + 20);
        if (version < kCodeDirectoryEarliest || (version >> 16) != 2) {
            return badSignature("unsupported code directory version");
        }
        if (version >= kCodeDirectoryWithTeam) {
            if (cd->length < kCodeDirectoryTeamSize) {
                return badSignature("code directory too short");
            }
            teamOffset = be32(fields->data() + 48);
        }
    }
    // An offset of 0 means the string is absent.
    if (identOffset != 0) {
        auto id = readCString(src, start + identOffset, end, "identifier");
        if (!id) {
            return id.error();
        }
        out.identifier = std::move(*id);
    }
    if (teamOffset != 0) {
        auto team = readCString(src, start + teamOffset, end, "team identifier");
        if (!team) {
            return team.error();
        }
        out.teamIdentifier = std::move(*team);
    }
    return {};
}

// The text of the entitlements blob at `offset` in the super blob at `superBlob`.
std::expected<std::string, Error> readEntitlements(Source& src, uint64_t superBlob,
                                                   uint64_t superLength, uint64_t offset)
{
    auto blob = blobAt(src, superBlob, superLength, offset, kEntitlementsMagic, "entitlements");
    if (!blob) {
        return std::unexpected(blob.error());
    }
    const uint64_t size = blob->length - kBlobHeaderSize;
    if (size > kMaxEntitlementsBytes) {
        return std::unexpected(badSignature("entitlements too large"));
    }
    auto text = src.read(superBlob + blob->offset + kBlobHeaderSize, static_cast<size_t>(size));
    if (!text) {
        return std::unexpected(text.error());
    }
    std::string_view view(reinterpret_cast<const char*>(text->data()), text->size());
    // Some signing tools count a terminating NUL into the blob.
    while (!view.empty() && view.back() == '\0') {
        view.remove_suffix(1);
    }
    if (!view.empty() && !looksLikeXml(view)) {
        return std::unexpected(badSignature("entitlements are no XML property list"));
    }
    return std::string(view);
}

std::expected<CodeSignature, Error> readSuperBlob(Source& src, uint64_t at, uint64_t room)
{
    if (room < kSuperBlobHeaderSize) {
        return std::unexpected(badSignature("too short"));
    }
    uint32_t length = 0;
    uint32_t count = 0;
    {
        auto header = src.read(at, kSuperBlobHeaderSize);
        if (!header) {
            return std::unexpected(header.error());
        }
        if (be32(header->data()) != kEmbeddedSignatureMagic) {
            return std::unexpected(badSignature("no embedded signature"));
        }
        length = be32(header->data() + 4);
        count = be32(header->data() + 8);
    }
    if (length < kSuperBlobHeaderSize || length > room) {
        return std::unexpected(badSignature("length out of range"));
    }
    if (length > kMaxSuperBlobBytes) {
        return std::unexpected(badSignature("too large"));
    }
    if (count > kMaxSignatureBlobs) {
        return std::unexpected(badSignature("too many blobs"));
    }
    const uint64_t indexEnd = kSuperBlobHeaderSize + uint64_t(count) * kBlobIndexSize;
    if (indexEnd > length) {
        return std::unexpected(badSignature("blob index past its end"));
    }

    std::optional<uint64_t> codeDirectory;
    std::optional<uint64_t> entitlements;
    {
        auto index = src.read(at + kSuperBlobHeaderSize,
                              static_cast<size_t>(indexEnd - kSuperBlobHeaderSize));
        if (!index) {
            return std::unexpected(index.error());
        }
        for (uint32_t i = 0; i < count; ++i) {
            const std::byte* entry = index->data() + uint64_t(i) * kBlobIndexSize;
            const uint32_t type = be32(entry);
            const uint64_t offset = be32(entry + 4);
            std::optional<uint64_t>* slot = type == kSlotCodeDirectory  ? &codeDirectory
                                            : type == kSlotEntitlements ? &entitlements
                                                                        : nullptr;
            if (slot == nullptr) {
                continue;  // requirements, alternate directories, the CMS signature, ...
            }
            if (slot->has_value()) {
                // Two answers to one question: which one the system believes is not ours to
                // guess.
                return std::unexpected(badSignature("blob listed twice"));
            }
            // A blob lies after the index, never over the header or the index itself.
            if (offset < indexEnd || !fits(offset, kBlobHeaderSize, length)) {
                return std::unexpected(badSignature("blob offset out of range"));
            }
            *slot = offset;
        }
    }
    if (!codeDirectory) {
        return std::unexpected(badSignature("no code directory"));
    }

    CodeSignature out;
    if (Error err = readCodeDirectory(src, at, length, *codeDirectory, out)) {
        return std::unexpected(err);
    }
    if (entitlements) {
        auto text = readEntitlements(src, at, length, *entitlements);
        if (!text) {
            return std::unexpected(text.error());
        }
        out.entitlements = std::move(*text);
    }
    return out;
}

// One thin Mach-O at [base, base + size): its signature, or errNoCodeSignature when it has
// none.
std::expected<CodeSignature, Error> readSlice(Source& src, uint64_t base, uint64_t size)
{
    if (size < 4) {
        return std::unexpected(errNotMachO);
    }
    uint32_t ncmds = 0;
    uint32_t sizeofcmds = 0;
    uint64_t headerSize = 0;
    bool bigEndian = false;
    {
        auto magic = src.read(base, 4);
        if (!magic) {
            return std::unexpected(magic.error());
        }
        switch (be32(magic->data())) {
            case kMhMagic:
                bigEndian = true;
                [[fallthrough]];
            case kMhCigam:
                headerSize = 28;
                break;
            case kMhMagic64:
                bigEndian = true;
                [[fallthrough]];
            case kMhCigam64:
                headerSize = 32;
                break;
            default:
                return std::unexpected(errNotMachO);
        }
        if (size < headerSize) {
            return std::unexpected(badMachO("header past the end of the file"));
        }
        auto header = src.read(base, static_cast<size_t>(headerSize));
        if (!header) {
            return std::unexpected(header.error());
        }
        ncmds = get32(header->data() + 16, bigEndian);
        sizeofcmds = get32(header->data() + 20, bigEndian);
    }
    if (sizeofcmds > kMaxLoadCommandBytes) {
        return std::unexpected(badMachO("load commands too large"));
    }
    if (!fits(headerSize, sizeofcmds, size)) {
        return std::unexpected(badMachO("load commands past the end of the file"));
    }
    // Every command takes at least its 8-byte header, so the area bounds the count.
    if (ncmds > sizeofcmds / 8) {
        return std::unexpected(badMachO("more load commands than fit"));
    }

    std::optional<std::pair<uint32_t, uint32_t>> signature;  // dataoff, datasize
    {
        auto area = src.read(base + headerSize, sizeofcmds);
        if (!area) {
            return std::unexpected(area.error());
        }
        uint64_t pos = 0;
        for (uint32_t i = 0; i < ncmds; ++i) {
            if (!fits(pos, 8, sizeofcmds)) {
                return std::unexpected(badMachO("load command past the end of its area"));
            }
            const std::byte* cmd = area->data() + pos;
            const uint32_t kind = get32(cmd, bigEndian);
            const uint32_t cmdsize = get32(cmd + 4, bigEndian);
            if (cmdsize < 8 || !fits(pos, cmdsize, sizeofcmds)) {
                return std::unexpected(badMachO("load command size out of range"));
            }
            if (kind == kLcCodeSignature) {
                if (signature) {
                    return std::unexpected(badMachO("two code signature commands"));
                }
                if (cmdsize < 16) {
                    return std::unexpected(badMachO("code signature command too short"));
                }
                signature.emplace(get32(cmd + 8, bigEndian), get32(cmd + 12, bigEndian));
            }
            pos += cmdsize;
        }
    }
    if (!signature) {
        return std::unexpected(errNoCodeSignature);
    }
    const auto [dataoff, datasize] = *signature;
    if (!fits(dataoff, datasize, size)) {
        return std::unexpected(badMachO("code signature past the end of the file"));
    }
    return readSuperBlob(src, base + dataoff, datasize);
}

struct Slice {
    uint64_t offset = 0;
    uint64_t size = 0;
};

std::expected<CodeSignature, Error> readUniversal(Source& src, bool bigEndian, bool wide)
{
    const uint64_t fileSize = src.size();
    if (fileSize < kFatHeaderSize) {
        return std::unexpected(errNotMachO);
    }
    uint32_t count = 0;
    {
        auto header = src.read(0, kFatHeaderSize);
        if (!header) {
            return std::unexpected(header.error());
        }
        count = get32(header->data() + 4, bigEndian);
    }
    // A Java class file starts with the same four bytes; its version numbers read as a count of
    // 45 and up, while real universal files hold a handful of slices.
    if (count == 0 || count > kMaxMachOSlices) {
        return std::unexpected(errNotMachO);
    }
    const uint64_t archSize = wide ? kFatArch64Size : kFatArchSize;
    if (!fits(kFatHeaderSize, count * archSize, fileSize)) {
        return std::unexpected(badMachO("architecture table past the end of the file"));
    }
    std::array<Slice, kMaxMachOSlices> slices;
    {
        auto table = src.read(kFatHeaderSize, static_cast<size_t>(count * archSize));
        if (!table) {
            return std::unexpected(table.error());
        }
        for (uint32_t i = 0; i < count; ++i) {
            const std::byte* arch = table->data() + i * archSize;
            slices[i] = wide ? Slice{get64(arch + 8, bigEndian), get64(arch + 16, bigEndian)}
                             : Slice{get32(arch + 8, bigEndian), get32(arch + 12, bigEndian)};
            // Checked all at once, so that a file cut short is refused whichever slice speaks.
            if (!fits(slices[i].offset, slices[i].size, fileSize)) {
                return std::unexpected(badMachO("slice past the end of the file"));
            }
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        auto signature = readSlice(src, slices[i].offset, slices[i].size);
        if (signature || !signature.error().is(errNoCodeSignature)) {
            if (!signature && signature.error().is(errNotMachO)) {
                return std::unexpected(badMachO("a slice is no Mach-O"));
            }
            return signature;
        }
    }
    return std::unexpected(errNoCodeSignature);
}

std::expected<CodeSignature, Error> readSignature(Source& src)
{
    if (src.size() < 4) {
        return std::unexpected(errNotMachO);
    }
    uint32_t magic = 0;
    {
        auto head = src.read(0, 4);
        if (!head) {
            return std::unexpected(head.error());
        }
        magic = be32(head->data());
    }
    switch (magic) {
        case kFatMagic:
            return readUniversal(src, true, false);
        case kFatMagic64:
            return readUniversal(src, true, true);
        case kFatCigam:
            return readUniversal(src, false, false);
        case kFatCigam64:
            return readUniversal(src, false, true);
        default:
            return readSlice(src, 0, src.size());
    }
}

}  // namespace

std::expected<CodeSignature, Error> parseCodeSignature(std::span<const std::byte> file)
{
    MemorySource src(file);
    return readSignature(src);
}

std::expected<CodeSignature, Error> readCodeSignature(const std::string& path)
{
    struct stat st {};
    auto fd = sysfs::openRegular(path, st);
    if (!fd) {
        return std::unexpected(fd.error());
    }
    FileSource src(*fd, path, static_cast<uint64_t>(st.st_size));
    auto signature = readSignature(src);
    if (!signature && signature.error().code() == 0) {
        // System errors name the path already; format errors say which file they are about.
        return std::unexpected(signature.error().wrap(path));
    }
    return signature;
}

}  // namespace velkin
