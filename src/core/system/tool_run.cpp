#include "core/system/tool_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velkin {

namespace {

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

int waitFor(pid_t pid, bool block)
{
    int st = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &st, block ? 0 : WNOHANG);
        if (r == pid) {
            return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        }
        if (r == 0) {
            return -2;  // still running
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

}  // namespace

std::expected<ToolResult, Error> runTool(const std::vector<std::string>& argv,
                                         std::chrono::milliseconds limit)
{
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
        return std::unexpected(Error::make("a tool is run by its absolute path only", EINVAL));
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return std::unexpected(Error::fromErrno(errno, "run", argv[0]));
    }
    Fd readEnd{pipeFds[0]};
    Fd writeEnd{pipeFds[1]};
    ::fcntl(readEnd.fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(readEnd.fd, F_SETFL, ::fcntl(readEnd.fd, F_GETFL) | O_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, 2);
    posix_spawn_file_actions_addclose(&actions, writeEnd.fd);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    char path[] = "PATH=/usr/bin:/bin";
    char* env[] = {path, nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return std::unexpected(Error::fromErrno(rc, "run", argv[0]));
    }
    ::close(writeEnd.fd);
    writeEnd.fd = -1;

    ToolResult result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool open = true;
    int status = -2;
    while (status == -2) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            waitFor(pid, true);
            return std::unexpected(Error::make(
                argv[0] + " did not finish within " +
                    std::to_string(std::max<long long>(1, limit.count() / 1000)) + " s",
                ETIMEDOUT));
        }
        if (open) {
            pollfd p{readEnd.fd, POLLIN, 0};
            // Short polls, so that a tool whose child keeps the pipe open is still seen ending.
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
            char buf[4096];
            for (;;) {
                const ssize_t n = ::read(readEnd.fd, buf, sizeof buf);
                if (n > 0) {
                    const size_t room = kToolOutputBytes - result.output.size();
                    result.output.append(buf, std::min(room, static_cast<size_t>(n)));
                    continue;
                }
                if (n == 0) {
                    open = false;
                }
                break;
            }
        } else {
            ::usleep(5000);
        }
        status = waitFor(pid, false);
    }
    // What it wrote just before it ended.
    char buf[4096];
    for (ssize_t n; open && (n = ::read(readEnd.fd, buf, sizeof buf)) > 0;) {
        const size_t room = kToolOutputBytes - result.output.size();
        result.output.append(buf, std::min(room, static_cast<size_t>(n)));
    }
    result.status = status;
    return result;
}

}  // namespace velkin
