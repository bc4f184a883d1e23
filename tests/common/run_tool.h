#pragma once

// Runs one of our command-line tools the way a user's shell would and keeps what it said.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velkin::testutil {

struct ToolRun {
    int status = -1;  // the exit status, or -1 when the tool did not exit normally
    std::string out;
    std::string err;
};

inline std::string shellQuote(std::string_view s)
{
    std::string q = "'";
    for (char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// `tool` with `args`, standard input from /dev/null; throws when it cannot even be started.
inline ToolRun runTool(const std::string& tool, const std::vector<std::string>& args)
{
    char errPath[] = "/tmp/velkin-tool-err.XXXXXX";
    const int errFd = ::mkstemp(errPath);
    if (errFd < 0) {
        throw std::runtime_error("mkstemp");
    }
    ::close(errFd);
    std::string cmd = shellQuote(tool);
    for (const std::string& a : args) {
        cmd += " " + shellQuote(a);
    }
    cmd += " 2>" + shellQuote(errPath) + " </dev/null";
    ToolRun run;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) {
        ::unlink(errPath);
        throw std::runtime_error("popen");
    }
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
        run.out.append(buf, n);
    }
    const int status = ::pclose(p);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errPath, std::ios::binary);
    run.err.assign(std::istreambuf_iterator<char>(err), {});
    ::unlink(errPath);
    return run;
}

}  // namespace velkin::testutil
