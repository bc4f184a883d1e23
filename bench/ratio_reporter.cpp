#include "ratio_reporter.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace velkin::bench {
namespace {

std::string keyOf(const benchmark::BenchmarkReporter::Run& run)
{
    std::string key = run.run_name.function_name;
    if (!run.run_name.args.empty()) {
        key += "/" + run.run_name.args;
    }
    return key;
}

}  // namespace

RatioReporter::RatioReporter() : ConsoleReporter(::isatty(1) ? OO_Defaults : OO_Tabular) {}

void RatioReporter::ReportRuns(const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred) {
            continue;
        }
        const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
        const Times t{run.GetAdjustedRealTime() / unit, run.GetAdjustedCPUTime() / unit};
        if (run.run_type == Run::RT_Aggregate) {
            if (run.aggregate_name == "median") {
                medians_[keyOf(run)] = t;
            }
        } else {
            iterations_[keyOf(run)].push_back(t);
        }
    }
}

RatioReporter::Times RatioReporter::median(const std::string& name) const
{
    if (const auto it = medians_.find(name); it != medians_.end()) {
        return it->second;
    }
    const auto it = iterations_.find(name);
    if (it == iterations_.end() || it->second.empty()) {
        return {};
    }
    std::vector<Times> v = it->second;
    const auto mid = v.begin() + static_cast<ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end(), [](Times a, Times b) { return a.real < b.real; });
    Times t{mid->real, 0};
    std::nth_element(v.begin(), mid, v.end(), [](Times a, Times b) { return a.cpu < b.cpu; });
    t.cpu = mid->cpu;
    return t;
}

void RatioReporter::Finalize()
{
    ConsoleReporter::Finalize();
    bool header = false;
    for (const Ratio& r : ratios_) {
        const Times a = median(r.numerator);
        const Times b = median(r.denominator);
        if (a.real <= 0 || b.real <= 0) {
            continue;
        }
        if (!header) {
            std::printf("\nRatios of medians (same run):\n");
            header = true;
        }
        std::printf("  %-20s / %-20s  real %.3f (%.3f ms / %.3f ms)", r.numerator.c_str(),
                    r.denominator.c_str(), a.real / b.real, a.real * 1e3, b.real * 1e3);
        if (r.cpu && a.cpu > 0 && b.cpu > 0) {
            std::printf("  cpu %.3f (%.3f ms / %.3f ms)", a.cpu / b.cpu, a.cpu * 1e3, b.cpu * 1e3);
        }
        std::printf("\n");
    }
    std::fflush(stdout);
}

int runWithRatios(int argc, char** argv, RatioReporter& reporter)
{
    std::vector<char*> args(argv, argv + argc);
    const bool userSetRuns = std::any_of(args.begin() + 1, args.end(), [](const char* a) {
        return std::strncmp(a, "--benchmark_repetitions", 23) == 0;
    });
    static char repetitions[] = "--benchmark_repetitions=7";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    if (!userSetRuns) {
        args.insert(args.begin() + 1, {repetitions, interleave, aggregates});
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace velkin::bench
