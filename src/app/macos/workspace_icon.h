#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkin::app {

// A square image, `pixels` wide and high, 4 bytes a pixel in the order red, green, blue,
// alpha, the colours premultiplied by alpha, rows top first.
struct IconPixels {
    int pixels = 0;
    std::vector<uint8_t> rgba;
};

// The icon Finder shows for what is at `path` (for an app, from its asset catalogue as well as
// from an .icns), drawn at `pixels` by NSWorkspace's iconForFile:. Nothing for a path the
// system has no icon for, or a size outside 1 to 1024. Safe on any thread. Apple builds only.
std::optional<IconPixels> workspaceIcon(const std::string& path, int pixels);

}  // namespace velkin::app
