// Stands in for pkexec in the helper's tests: installed set-user-ID root by the test, it does
// what pkexec does once the administrator has approved: runs the program named as root, in a
// bare environment that says who asked (PKEXEC_UID).

#include <grp.h>
#include <unistd.h>

#include <string>

int main(int argc, char** argv)
{
    const uid_t caller = ::getuid();
    if (argc < 2 || ::geteuid() != 0) {
        return 127;
    }
    if (::setgroups(0, nullptr) != 0 || ::setresgid(0, 0, 0) != 0 || ::setresuid(0, 0, 0) != 0) {
        return 127;
    }
    std::string who = "PKEXEC_UID=" + std::to_string(caller);
    char* envp[] = {who.data(), nullptr};
    ::execve(argv[1], argv + 1, envp);
    return 127;
}
