#pragma once

#include <string>
#include <vector>

namespace velkin {

// The mount points of the file systems mounted now, in the order the system lists them
// (/proc/self/mounts on Linux, getmntinfo on Apple systems); empty when the list cannot be read.
std::vector<std::string> mountPoints();

// The mount points in the text of /proc/self/mounts, its escapes ("\040" for a space) undone.
std::vector<std::string> parseMounts(const std::string& text);

}  // namespace velkin
