#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "core/error.h"

namespace velkin {

struct ToolResult {
    int status = -1;     // exit status; -1 when it ended by a signal
    std::string output;  // stdout and stderr together, at most kToolOutputBytes
};

inline constexpr size_t kToolOutputBytes = 16 * 1024;

// Runs argv[0] (an absolute path, never looked up in PATH) with argv, no shell, stdin from
// /dev/null, and an empty environment but for PATH=/usr/bin:/bin. Reads at most
// kToolOutputBytes of its output; a tool still running after `limit` is killed and that is an
// error ("<tool> did not finish within N s").
std::expected<ToolResult, Error> runTool(const std::vector<std::string>& argv,
                                         std::chrono::milliseconds limit);

}  // namespace velkin
