#pragma once

// Tests of permission refusals run as root here, and root is never refused unless the
// capabilities that override file permissions are gone. ctest starts those tests without them
// (see VELKIN_UNPRIVILEGED_LAUNCHER) and sets VELKIN_EXPECT_UNPRIVILEGED.

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace velkin::testutil {

// True while this process may ignore permission bits (CAP_DAC_OVERRIDE or CAP_DAC_READ_SEARCH).
inline bool bypassesPermissions()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) == 0) {
            const unsigned long long caps = std::stoull(line.substr(7), nullptr, 16);
            return (caps & ((1ull << 1) | (1ull << 2))) != 0;
        }
    }
    return ::geteuid() == 0;
}

// What a permission test that finds itself privileged does: fail where ctest or CI started it
// (a skip would hide a broken set-up), skip when a developer runs the binary by hand as root.
inline bool mustFailWhenPrivileged()
{
    const char* expect = std::getenv("VELKIN_EXPECT_UNPRIVILEGED");
    const char* ci = std::getenv("CI");
    return (expect && *expect) || (ci && std::string(ci) == "true");
}

}  // namespace velkin::testutil
