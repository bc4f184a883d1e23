#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/receipts/payload.h"

namespace velkin {

// A bill of materials ("BOMStore", the .bom beside a package receipt): every path the package
// installed. Big-endian throughout:
//   header     "BOMStore", version 1, block count, block table offset and length, variables
//              offset and length (32 bytes);
//   block table  a count, then (offset, length) per block; block 0 is the null block;
//   variables  a count, then (block, name length, name) per variable: "Paths", "Size64", ...;
//   tree       "tree", version, root node block, node size, path count;
//   node       leaf flag (16 bits), entry count (16), next leaf, previous leaf, then per entry
//              two block numbers: in a leaf the path record and the file record, above the
//              leaves the child node and its key;
//   path record  the path's id, the block of its attributes: type (1 file, 2 folder, 3 link,
//              4 device), a byte, architecture (16 bits), mode (16), user, group, modified
//              time, size (32 each), a byte, checksum or device (32), link name length (32)
//              and the link's target;
//   file record  the parent's id (0 at the top) and the NUL-terminated name.
// The paths come out relative to the package's install prefix, without the leading "./".

enum class BomType : uint8_t { File = 1, Folder = 2, Link = 3, Device = 4 };

struct BomPath {
    std::string path;  // e.g. "Library/LaunchDaemons/com.example.helper.plist"
    BomType type = BomType::File;
    // What the installer wrote, from the path's attributes: the mode with its type bits
    // (0100755), the size in bytes (a file's; beyond 32 bits the field is not to be trusted),
    // and where a link leads as the package made it. 0 and empty where the record is too short.
    uint16_t mode = 0;
    uint32_t size = 0;
    std::string link;
};

// Bounds for hostile files; far above any real receipt (the largest hold a few 100,000 paths).
inline constexpr size_t kMaxBomBytes = 256 * 1024 * 1024;
inline constexpr size_t kMaxBomPaths = 2'000'000;
inline constexpr int kMaxBomTreeDepth = 32;      // nodes from the tree's root to its leaves
inline constexpr int kMaxBomPathDepth = 256;     // elements of one path
inline constexpr size_t kMaxBomPathBytes = 4096;  // bytes of one path, as PATH_MAX
// The paths built may take this many bytes per byte of the file (real payloads take 2 to 5: a
// path repeats its parents' names, which the file keeps once), plus a floor for tiny files,
// and never more than the cap: many short records under one deep folder cost little in the file
// and a path of up to 4 KB each once built.
inline constexpr size_t kMaxBomPathTextPerByte = 16;
inline constexpr size_t kMinBomPathText = 1024 * 1024;
inline constexpr size_t kMaxBomPathText = 512 * 1024 * 1024;

// Reads the "Paths" tree: its leaves are followed along their chain, each node once. Every
// block number, offset, count and chain is checked against the file, and a cycle (in the chain,
// in the descent or among parent ids), a name that is empty, "..", holds "/" or NUL, or a path
// beyond the caps is an error. The "Size64" tree, where present, is checked the same way.
// Bounded in time and memory by the input's size (a file whose paths would take more than the
// path text bound is refused); never throws. Only the paths of at most
// `maxElements` elements come out, for readers that want the top of a payload; the deeper ones
// are checked all the same, but for the byte length of paths never built.
std::expected<std::vector<BomPath>, Error> parseBom(std::span<const std::byte> data,
                                                    size_t maxElements = kMaxBomPathDepth);

// parseBom for a reader walking down from the top of the payload: a path comes out when it is
// at the top or its parent came out and `descend(parent's path)` held. Everything else is
// checked as parseBom checks it, but no name below a path not descended into is looked at.
using BomDescend = std::function<bool(std::string_view path)>;
std::expected<std::vector<BomPath>, Error> parseBomTop(std::span<const std::byte> data,
                                                       const BomDescend& descend);

// parseBom and parseBomTop of a file, read without blocking and only when it is a regular file
// of at most kMaxBomBytes. A file of over a megabyte is read a window at a time rather than
// whole, so that its top costs little memory however many paths it holds. Errors name the file.
std::expected<std::vector<BomPath>, Error> readBom(const std::string& path,
                                                   size_t maxElements = kMaxBomPathDepth);
std::expected<std::vector<BomPath>, Error> readBomTop(const std::string& path,
                                                      const BomDescend& descend);

// readBom of a package's whole payload, each path made absolute under `prefix` ("/" or
// "<base>/") as it is built, into one block of text: no BomPath, no string per path. With
// `withPrefix`, the install folder itself is one of the paths. Refused as readBom refuses.
std::expected<PayloadPtr, Error> readBomPayload(const std::string& path, std::string_view prefix,
                                                bool withPrefix);

}  // namespace velkin
