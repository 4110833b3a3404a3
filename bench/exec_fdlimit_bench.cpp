// Per-child cost of VLIBCExecl on "/bin/true" with a low and a raised soft
// descriptor limit: 1024 (the kernel's default soft limit) and 1,048,576, or
// the hard limit where raising the hard limit is not permitted.
// PROC_FORK_STD closes no descriptors, so the limit should not matter at all;
// PROC_FORK_CLOSE_FDS closes every descriptor from 3 in the child, which is
// where a raised limit could cost. For scale, a reference child that closes
// descriptor by descriptor up to the limit before its exec, and what such a
// loop would add at 1,048,576.
// Prints "RATIO exec-fdlimit" (PROC_FORK_STD, raised / low) and
// "RATIO exec-fdlimit-close-fds" (PROC_FORK_STD | PROC_FORK_CLOSE_FDS).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <vlibc/proc.h>

namespace {

constexpr rlim_t kLow = 1024;
constexpr rlim_t kWanted = 1048576;
constexpr int kRepetitions = 7;

// Sets the soft descriptor limit for the length of one benchmark.
class SoftLimit {
  public:
    explicit SoftLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit wanted = saved_;
        wanted.rlim_cur = soft;
        if (setrlimit(RLIMIT_NOFILE, &wanted) != 0) {
            std::perror("setrlimit");
            std::exit(1);
        }
    }
    ~SoftLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

  private:
    rlimit saved_{};
};

// 1,048,576 when the hard limit can be raised that far, else the hard limit.
rlim_t RaisedLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max >= kWanted)
        return kWanted;
    rlimit raised = limit;
    raised.rlim_max = kWanted;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
        return kWanted;
    std::printf("hard limit 1048576 refused (%s): raised case at the hard limit %llu\n",
                std::strerror(errno), static_cast<unsigned long long>(limit.rlim_max));
    return limit.rlim_max;
}

void Exec(benchmark::State &state, int flags) {
    SoftLimit limit(static_cast<rlim_t>(state.range(0)));
    for (auto _ : state) {
        if (VLIBCExecl("/bin/true", flags, nullptr) != 0) {
            state.SkipWithError("/bin/true failed");
            break;
        }
    }
}

void ExecStd(benchmark::State &state) {
    Exec(state, PROC_FORK_STD);
}

void ExecStdCloseFds(benchmark::State &state) {
    Exec(state, PROC_FORK_STD | PROC_FORK_CLOSE_FDS);
}

// What a child that closes each descriptor below the limit costs.
void ReferenceCloseLoop(benchmark::State &state) {
    SoftLimit limit(static_cast<rlim_t>(state.range(0)));
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0) {
            rlimit current{};
            getrlimit(RLIMIT_NOFILE, &current);
            for (rlim_t fd = 3; fd < current.rlim_cur; ++fd)
                close(static_cast<int>(fd));
            execl("/bin/true", "/bin/true", static_cast<char *>(nullptr));
            _exit(255);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || status != 0) {
            state.SkipWithError("reference child failed");
            break;
        }
    }
}

// Keeps the medians (microseconds) by benchmark name for the ratios.
class MedianReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs)
            if (run.aggregate_name == "median")
                medians[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    double Median(const std::string &name, rlim_t limit) const {
        auto it = medians.find(name + "/" + std::to_string(limit) + "/min_time:1.000/repeats:" +
                               std::to_string(kRepetitions) + "/real_time_median");
        return it == medians.end() ? 0.0 : it->second;
    }

  private:
    std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char **argv) {
    rlimit start{};
    getrlimit(RLIMIT_NOFILE, &start);
    const rlim_t raised = RaisedLimit();
    const std::vector<std::pair<const char *, void (*)(benchmark::State &)>> benches = {
        {"exec_std", ExecStd},
        {"exec_std_close_fds", ExecStdCloseFds},
        {"reference_close_loop", ReferenceCloseLoop},
    };
    for (const auto &[name, function] : benches)
        benchmark::RegisterBenchmark(name, function)
            ->Arg(static_cast<int64_t>(kLow))
            ->Arg(static_cast<int64_t>(raised))
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(1.0)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly();
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("soft limit at start %llu; measured at %llu and %llu\n",
                static_cast<unsigned long long>(start.rlim_cur),
                static_cast<unsigned long long>(kLow), static_cast<unsigned long long>(raised));
    for (const auto &[name, function] : benches)
        std::printf("%-22s per child, median: %9.1f us at %llu, %9.1f us at %llu\n", name,
                    reporter.Median(name, kLow), static_cast<unsigned long long>(kLow),
                    reporter.Median(name, raised), static_cast<unsigned long long>(raised));
    const double loopLow = reporter.Median("reference_close_loop", kLow);
    const double loopHigh = reporter.Median("reference_close_loop", raised);
    if (raised > kLow && loopHigh > loopLow) {
        const double perFd = (loopHigh - loopLow) / static_cast<double>(raised - kLow);
        std::printf(
            "a close loop costs %.3f us per descriptor: about %.0f us per child at "
            "1048576\n",
            perFd, loopLow + perFd * static_cast<double>(kWanted - kLow));
    }
    auto ratio = [&](const char *label, const char *name) {
        const double low = reporter.Median(name, kLow), high = reporter.Median(name, raised);
        if (low > 0 && high > 0)
            std::printf("RATIO %s %.3f\n", label, high / low);
    };
    ratio("exec-fdlimit", "exec_std");
    ratio("exec-fdlimit-close-fds", "exec_std_close_fds");
    return 0;
}
