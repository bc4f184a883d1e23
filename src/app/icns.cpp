/*
 * Locates the images packed in an Apple icon file and picks one to draw, decoding none. icnsImages
 * records where each image's bytes lie, and bestPng chooses among those records; reading the
 * chosen image takes the same file contents again.
 */
#include "app/icns.h"

#include <array>

namespace velkin::app {
namespace {

// Counts entries walked, also those passed over for their type.
constexpr size_t kMaxEntries = 256;

uint32_t be32(std::string_view s, size_t at)
{
    // Through uint8_t first: where char is signed, a byte of 0xff would widen to 0xffffffff and
    // spoil the higher bytes.
    return (uint32_t{static_cast<uint8_t>(s[at])} << 24) |
           (uint32_t{static_cast<uint8_t>(s[at + 1])} << 16) |
           (uint32_t{static_cast<uint8_t>(s[at + 2])} << 8) | uint32_t{static_cast<uint8_t>(s[at + 3])};
}

// The size each image type stands for; 0 for masks, tables of contents and the rest.
int pixelsOf(std::string_view type)
{
    static constexpr std::array<std::pair<std::string_view, int>, 16> kTypes = {{
        {"icp4", 16}, {"icp5", 32}, {"icp6", 64}, {"ic07", 128}, {"ic08", 256}, {"ic09", 512},
        {"ic10", 1024}, {"ic11", 32}, {"ic12", 64}, {"ic13", 256}, {"ic14", 512},
        {"is32", 16}, {"il32", 32}, {"ih32", 48}, {"it32", 128}, {"icsb", 18},
    }};
    for (const auto& [t, px] : kTypes) {
        if (t == type) {
            return px;
        }
    }
    return 0;
}

}  // namespace

std::vector<IcnsImage> icnsImages(std::string_view file)
{
    std::vector<IcnsImage> out;
    if (file.size() < 8 || file.substr(0, 4) != "icns") {
        return out;
    }
    // The length the header gives bounds the entries, but never past the bytes there are.
    const size_t end = std::min<size_t>(file.size(), be32(file, 4));
    size_t at = 8;
    for (size_t n = 0; n < kMaxEntries && at + 8 <= end; ++n) {
        const uint32_t length = be32(file, at + 4);
        // Below 8, length - 8 would wrap around; end - at cannot, since the loop keeps at + 8 <=
        // end.
        if (length < 8 || length > end - at) {
            break;
        }
        const int pixels = pixelsOf(file.substr(at, 4));
        if (pixels > 0) {
            const std::string_view data = file.substr(at + 8, length - 8);
            out.push_back({.offset = at + 8,
                           .length = data.size(),
                           .pixels = pixels,
                           .png = data.starts_with("\x89PNG\r\n\x1a\n")});
        }
        at += length;
    }
    return out;
}

// For 100 pixels and PNGs of 64, 256 and 128, best goes 64, 256, 128. Equal widths keep the
// earlier one. The pointer leads into `images` and is valid only while that vector stays
// unchanged.
const IcnsImage* bestPng(const std::vector<IcnsImage>& images, int pixels)
{
    const IcnsImage* best = nullptr;
    for (const IcnsImage& i : images) {
        if (!i.png) {
            continue;
        }
        const bool fits = i.pixels >= pixels;
        if (best == nullptr) {
            best = &i;
        } else if (fits && (best->pixels < pixels || i.pixels < best->pixels)) {
            best = &i;
        } else if (!fits && best->pixels < pixels && i.pixels > best->pixels) {
            best = &i;
        }
    }
    return best;
}

}  // namespace velkin::app
