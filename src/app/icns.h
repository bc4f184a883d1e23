#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velkin::app {

// The images of an Apple icon file (.icns): "icns", the file's length, then entries of a
// four-character type, their length (header included) and their data, all big-endian. Newer
// entries hold a PNG or a JPEG 2000 image of a size their type fixes; older ones (is32, il32,
// ih32, it32 with their masks) hold run-length coded pixels that only Qt's ICNS reader decodes.
struct IcnsImage {
    size_t offset = 0;  // of the image data in the file
    size_t length = 0;
    int pixels = 0;     // width and height, from the type
    bool png = false;   // the data is a PNG (by its signature, not its type)
};

// The sized entries of `file`, in file order; entries of an unknown type or that lie outside
// the file are passed over, and a file that is no icon file has none. At most 256 entries.
std::vector<IcnsImage> icnsImages(std::string_view file);

// Of `images`, the PNG that draws `pixels` wide best: the smallest at least that wide, else the
// widest; nullptr when there is no PNG.
const IcnsImage* bestPng(const std::vector<IcnsImage>& images, int pixels);

}  // namespace velkin::app
