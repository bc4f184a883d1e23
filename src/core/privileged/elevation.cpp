#include "core/privileged/elevation.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "core/fs/sysfs.h"
#include "core/privileged/protocol.h"

#ifndef VELKIN_HELPER_INSTALL_PATH
#define VELKIN_HELPER_INSTALL_PATH "/usr/local/libexec/velkin-helper"
#endif

namespace velkin::privileged {

namespace {

#if defined(MSG_NOSIGNAL)
constexpr int kSendFlags = MSG_NOSIGNAL | MSG_DONTWAIT;
#else
constexpr int kSendFlags = MSG_DONTWAIT;
#endif

std::vector<char*> cStrings(const std::vector<std::string>& strings)
{
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (const std::string& s : strings) {
        out.push_back(const_cast<char*>(s.c_str()));
    }
    out.push_back(nullptr);
    return out;
}

bool executable(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::expected<ProgramRun, Error> runProgram(const std::vector<std::string>& argv,
                                            std::string_view input, size_t maxOutput,
                                            const std::vector<std::string>& env)
{
    if (argv.empty() || argv[0].empty() || argv[0].front() != '/') {
        return std::unexpected(Error::make("no program to run", EINVAL));
    }
    // The input goes through a socket, whose sends can refuse a closed reader without SIGPIPE.
    int in[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, in) != 0) {
        return std::unexpected(Error::fromErrno(errno, "socketpair", argv[0]));
    }
    int out[2];
    if (::pipe(out) != 0) {
        const int e = errno;
        ::close(in[0]);
        ::close(in[1]);
        return std::unexpected(Error::fromErrno(e, "pipe", argv[0]));
    }
    for (int fd : {in[0], in[1], out[0], out[1]}) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
#if defined(SO_NOSIGPIPE)
    const int one = 1;
    ::setsockopt(in[0], SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> args = cStrings(argv);
    std::vector<char*> envp = cStrings(env);
    pid_t pid = -1;
    const int rc =
        ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[1]);
    ::close(out[1]);
    sysfs::Fd toChild(in[0]);
    sysfs::Fd fromChild(out[0]);
    if (rc != 0) {
        return std::unexpected(Error::fromErrno(rc, "run", argv[0]));
    }

    ProgramRun result;
    Error failure;
    size_t sent = 0;
    if (input.empty()) {
        ::shutdown(toChild.get(), SHUT_WR);
        toChild.reset();
    }
    while (fromChild) {
        pollfd fds[2] = {{fromChild.get(), POLLIN, 0}, {toChild.get(), POLLOUT, 0}};
        const nfds_t n = toChild ? 2 : 1;
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            failure = Error::fromErrno(errno, "poll", argv[0]);
            break;
        }
        if (toChild && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t w =
                ::send(toChild.get(), input.data() + sent, input.size() - sent, kSendFlags);
            if (w > 0) {
                sent += static_cast<size_t>(w);
            }
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || sent == input.size()) {
                // Done, or the program stopped reading: what it says shows why.
                ::shutdown(toChild.get(), SHUT_WR);
                toChild.reset();
            }
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buf[65536];
            const ssize_t r = ::read(fromChild.get(), buf, sizeof buf);
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r <= 0) {
                fromChild.reset();
                break;
            }
            if (result.out.size() + static_cast<size_t>(r) > maxOutput) {
                failure = Error::make(argv[0] + " said more than it may", EFBIG);
                fromChild.reset();
                break;
            }
            result.out.append(buf, static_cast<size_t>(r));
        }
    }
    toChild.reset();
    fromChild.reset();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return std::unexpected(Error::fromErrno(errno, "wait for", argv[0]));
        }
    }
    if (failure) {
        return std::unexpected(failure);
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string installedHelperPath()
{
    return VELKIN_HELPER_INSTALL_PATH;
}

Elevation systemElevation(const std::string& helperPath)
{
    Elevation e;
    e.run = [](const std::vector<std::string>& argv, std::string_view input) {
        return runProgram(argv, input, kMaxAnswerBytes);
    };
#if !defined(__APPLE__)
    for (const char* pkexec : {"/usr/bin/pkexec", "/usr/local/bin/pkexec"}) {
        if (executable(pkexec)) {
            e.argv = {pkexec, helperPath};
            break;
        }
    }
#else
    (void)helperPath;
    (void)executable;
#endif
    return e;
}

}  // namespace velkin::privileged
