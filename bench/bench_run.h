#pragma once

// Runs the benchmarks given on the command line and tells whether all of
// them did their work: a benchmark that stopped with SkipWithError makes the
// program exit non-zero, so that a failure cannot pass for a figure.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace bench {

// The console's report, counting the runs that ended in an error.
class FailureCountingReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.error_occurred)
                ++failures;
        ConsoleReporter::ReportRuns(runs);
    }
    int failures = 0;
};

// After benchmark::Initialize: runs them and gives the exit status, 1 when
// any failed (or an argument was not understood), else 0.
inline int runBenchmarks(int argc, char** argv)
{
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    FailureCountingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.failures > 0)
        std::fprintf(stderr, "%d benchmark run(s) failed: their figures are not measurements\n",
                     reporter.failures);
    return reporter.failures > 0 ? 1 : 0;
}

} // namespace bench
