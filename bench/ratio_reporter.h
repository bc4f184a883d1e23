#pragma once

// Prints, after the usual table, how benchmarks of the same run compare: the median real time
// of one over another's.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velkin::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter();

    // Benchmark names as registered ("BM_X", or "BM_X/arg"). With `cpu`, the ratio of CPU times
    // is printed as well: steadier on a busy machine, but only meaningful when both do their
    // work in this process.
    void addRatio(std::string numerator, std::string denominator, bool cpu = false)
    {
        ratios_.push_back({std::move(numerator), std::move(denominator), cpu});
    }

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    struct Times {
        double real = 0;  // seconds
        double cpu = 0;
    };
    struct Ratio {
        std::string numerator;
        std::string denominator;
        bool cpu;
    };
    std::map<std::string, Times> medians_;                  // from the "median" aggregates
    std::map<std::string, std::vector<Times>> iterations_;  // single runs, when not repeated
    std::vector<Ratio> ratios_;

    Times median(const std::string& name) const;
};

// Runs the benchmarks of this binary with `reporter`; repeated and interleaved by default, so
// that the ratios compare medians taken under the same conditions.
int runWithRatios(int argc, char** argv, RatioReporter& reporter);

}  // namespace velkin::bench
