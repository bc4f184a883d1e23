#include "bench_data.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace velkin::bench {
namespace {

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "bench data: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// rm keeps to descriptors, so it removes trees too deep for any path (std::filesystem would
// stop at the first path longer than the system takes).
void removeTree(const std::string& dir)
{
    pid_t pid = 0;
    std::string path = dir;
    char rm[] = "rm";
    char rf[] = "-rf";
    char dashes[] = "--";
    char* argv[] = {rm, rf, dashes, path.data(), nullptr};
    if (::posix_spawnp(&pid, "rm", nullptr, nullptr, argv, environ) != 0) {
        die("rm -rf " + dir);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
}

}  // namespace

std::string ensureData(const std::string& name, const std::string& recipe,
                       const std::function<void(const std::string& dir)>& make)
{
    const std::string dir = std::string(VELKIN_BENCH_DATA_DIR) + "/" + name;
    const std::string stamp = dir + ".done";
    if (std::filesystem::is_directory(dir) && readAll(stamp) == recipe) {
        return dir;
    }
    std::fprintf(stderr, "generating %s ...\n", dir.c_str());
    std::filesystem::remove(stamp);
    removeTree(dir);
    std::filesystem::create_directories(dir);
    make(dir);
    std::ofstream(stamp) << recipe;
    return dir;
}

void makeDir(const std::string& path)
{
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        die("mkdir " + path);
    }
}

void makeSparseFile(const std::string& path, int64_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, size) != 0) {
        die("create " + path);
    }
    ::close(fd);
}

void makeSymlink(const std::string& target, const std::string& path)
{
    if (::symlink(target.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        die("symlink " + path);
    }
}

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) {
        die("write " + path);
    }
}

std::string plist(const std::string& members)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + members +
           "</dict></plist>\n";
}

std::string member(const std::string& key, const std::string& value)
{
    return "<key>" + key + "</key><string>" + value + "</string>";
}

}  // namespace velkin::bench
