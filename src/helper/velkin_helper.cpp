// The privileged helper: the only part of Velkin that runs as root. It reads one request on
// standard input, moves the items it names into the user's Trash (or puts them back) exactly as
// the mover would, and answers per item on standard output. Everything it does is in
// core/privileged; this is the door.

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "core/fs/paths.h"
#include "core/privileged/helper.h"
#include "core/privileged/protocol.h"
#if defined(__APPLE__) && !defined(VELKIN_HELPER_TEST_BUILD)
#include "helper/xpc_service.h"
#endif

namespace {

bool writeAll(const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace velkin;
    using namespace velkin::privileged;
    ::umask(022);
    std::signal(SIGPIPE, SIG_IGN);

    HelperSetting setting;
#if defined(VELKIN_HELPER_TEST_BUILD)
    // The tests' build only: the system's places lie under a scratch folder, and the user's home
    // in it, <root>/Users/<uid>.
    if (argc != 2 || argv[1][0] != '/') {
        return 64;
    }
    setting.systemRoot = cleanPath(argv[1]);
    const std::string root = setting.systemRoot;
    // A stand-in for launchctl that the test puts under its scratch root.
    setting.launchctl = joinPath(root, "bin/launchctl");
    setting.homeOf = [root](uid_t uid) -> std::expected<std::string, Error> {
        return joinPath(root, "Users", std::to_string(uid));
    };
#else
    (void)argv;
    if (argc != 1) {
        return 64;
    }
#if defined(__APPLE__)
    // launchd starts it for the app's XPC connection; stdin carries nothing there.
    runXpcService(setting);
#endif
#endif

    auto caller = callerOf(::getuid(), std::getenv("PKEXEC_UID"));
    if (!caller) {
        writeAll(refusalAnswer(caller.error()));
        return 2;
    }
    auto text = readBounded(STDIN_FILENO, kMaxRequestBytes);
    if (!text) {
        writeAll(refusalAnswer(text.error()));
        return 2;
    }
    bool served = false;
    const std::string answer = serveRequest(*text, *caller, setting, &served);
    if (!writeAll(answer)) {
        return 1;
    }
    return served ? 0 : 2;
}
