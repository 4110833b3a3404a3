// What the ratio benchmarks share: the registered benchmarks run with the
// console output, each one's real time per iteration kept for the ratio line.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

// Seconds per iteration by benchmark name; names carry suffixes such as
// "/iterations:5", which are cut.
using IterationSeconds = std::map<std::string, double>;

class IterationCollector : public benchmark::ConsoleReporter {
  public:
    IterationSeconds seconds;

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            const std::string name = run.benchmark_name();
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds[name.substr(0, name.find('/'))] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Runs what is registered (after benchmark::Initialize) and shuts the library
// down.
inline IterationSeconds RunForIterationSeconds() {
    IterationCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    return collector.seconds;
}

}  // namespace bench
