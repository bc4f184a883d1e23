// Start-up to the first painted frame: the program's window against an empty Qt window of the
// same size, each started as a process of its own (velkin-startup-probe), in the same run.
// Under X: xvfb-run -a build/bench/velkin_startup_bench; offscreen: QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>

#include "ratio_reporter.h"

extern char** environ;

namespace velkin::bench {
namespace {

bool runProbe(const char* mode)
{
    const std::string probe = VELKIN_STARTUP_PROBE;
    char* argv[] = {const_cast<char*>(probe.c_str()), const_cast<char*>(mode), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, probe.c_str(), nullptr, nullptr, argv, environ) != 0) {
        return false;
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_Startup(benchmark::State& state, const char* mode)
{
    for (auto _ : state) {
        if (!runProbe(mode)) {
            state.SkipWithError("the probe failed: is there a display, or QT_QPA_PLATFORM?");
            return;
        }
    }
}
BENCHMARK_CAPTURE(BM_Startup, empty, "empty")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Startup, velkin, "velkin")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velkin::bench

int main(int argc, char** argv)
{
    velkin::bench::RatioReporter reporter;
    reporter.addRatio("BM_Startup/velkin", "BM_Startup/empty");
    return velkin::bench::runWithRatios(argc, argv, reporter);
}
