#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace velkin::privileged {

struct ProgramRun {
    int status = -1;  // the exit status, or -1 when it did not exit normally
    std::string out;  // its standard output, up to the bound asked for
};

// Runs the program argv[0] (an absolute path; never through a shell) with `input` on its
// standard input and returns what it wrote on standard output, up to `maxOutput` bytes (more is
// an error, EFBIG, and ends it). `env` is its whole environment.
std::expected<ProgramRun, Error> runProgram(const std::vector<std::string>& argv,
                                            std::string_view input, size_t maxOutput,
                                            const std::vector<std::string>& env = {});

// How the app starts the helper with an administrator's approval: the argument vector that
// does it, and what runs it (runProgram, or a stand-in in tests). An empty `argv` means nothing
// on this system can ask for the approval.
struct Elevation {
    using Runner = std::function<std::expected<ProgramRun, Error>(
        const std::vector<std::string>& argv, std::string_view input)>;
    std::vector<std::string> argv;
    Runner run;
};

// Where the helper is installed (what the polkit action names), from the build.
std::string installedHelperPath();

// On Linux and the BSDs: `pkexec <helper>` when pkexec is installed (polkit shows the system's
// own prompt for the action org.velkin.helper and tells the helper who asked, PKEXEC_UID);
// otherwise nothing.
Elevation systemElevation(const std::string& helperPath = installedHelperPath());

}  // namespace velkin::privileged
