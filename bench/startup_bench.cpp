// Start-up to the first frame on screen: the program's window against a Qt window of the same
// size showing one line of text, and against an empty one, each started as a process of its own
// (velkin-startup-probe), in the same run. The probe times itself from just before it was
// started to its first flushed frame, so its exit is not counted.
// Under X: xvfb-run -a build/bench/velkin_startup_bench; offscreen: QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "ratio_reporter.h"

extern char** environ;

namespace velkin::bench {
namespace {

long long monotonicNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Seconds from the spawn to the probe's first frame; negative when it failed.
double runProbe(const char* mode)
{
    int out[2];
    if (::pipe(out) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string probe = VELKIN_STARTUP_PROBE;
    const long long start = monotonicNs();
    std::string startText = std::to_string(start);
    char* argv[] = {const_cast<char*>(probe.c_str()), const_cast<char*>(mode), startText.data(),
                    nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return -1;
    }
    char buffer[64] = {};
    size_t got = 0;
    for (ssize_t n = 0; got + 1 < sizeof buffer &&
                        (n = ::read(out[0], buffer + got, sizeof buffer - 1 - got)) > 0;) {
        got += static_cast<size_t>(n);
    }
    ::close(out[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        got == 0) {
        return -1;
    }
    return static_cast<double>(std::atoll(buffer)) / 1e9;
}

void BM_Startup(benchmark::State& state, const char* mode)
{
    for (auto _ : state) {
        const double seconds = runProbe(mode);
        if (seconds < 0) {
            state.SkipWithError("the probe failed: is there a display, or QT_QPA_PLATFORM?");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK_CAPTURE(BM_Startup, empty, "empty")->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_Startup, text, "text")->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_Startup, velkin, "velkin")->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace velkin::bench

int main(int argc, char** argv)
{
    velkin::bench::RatioReporter reporter;
    reporter.addRatio("BM_Startup/velkin", "BM_Startup/text");
    reporter.addRatio("BM_Startup/velkin", "BM_Startup/empty");
    return velkin::bench::runWithRatios(argc, argv, reporter);
}
