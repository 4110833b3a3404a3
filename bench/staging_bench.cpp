// Staging a 512 MiB system archive (xz data) with decompression, against its
// floor: "xz -dc" into a file, then the cksum stand-in over the result, on
// the same file system, run alternately in one sandbox. The archive is made
// here from the host's shared libraries, the kind of content a system
// archive holds.
// Prints "RATIO staging <staging median / floor median>" and
// "PEAK_RSS_MIB staging <the driver's own peak resident memory while it
// stages>", the highest of the runs.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "updater_main.h"
#include "updater_stage.h"

namespace {

constexpr uint64_t kArchiveBytes = uint64_t{512} << 20;
constexpr int kRounds = 5;
const std::string kPatchDir = "/patch";
const std::string kVolume = "/volume1";
const std::string kArchive = kPatchDir + "/hda1.tgz";
const std::string kFloorOut = kVolume + "/floor.tar";

[[noreturn]] void Die(const std::string &what) {
    std::perror(what.c_str());
    std::exit(1);
}

// Runs argv with its standard output on `out` (none: inherited); its exit status.
int Run(const std::vector<std::string> &argv, const std::string &out = "") {
    pid_t pid = fork();
    if (pid < 0)
        Die("fork");
    if (pid == 0) {
        if (!out.empty()) {
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, 1) != 1)
                _exit(126);
        }
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        Die("waitpid");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void CopyFile(const std::string &from, const std::string &to, mode_t mode) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    if (!in || !out)
        Die("copy " + from);
    chmod(to.c_str(), mode);
}

// 512 MiB of the host's shared libraries, in name order and repeated as
// needed, compressed as a patch build would (xz, preset 6).
void MakeArchive() {
    const std::string dir = "/usr/lib/x86_64-linux-gnu";
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            struct stat st;
            const std::string path = dir + "/" + e->d_name;
            if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
                names.push_back(path);
        }
        closedir(d);
    }
    if (names.empty())
        Die("no libraries in " + dir);
    std::sort(names.begin(), names.end());
    const std::string plain = kPatchDir + "/hda1.tar";
    FILE *out = std::fopen(plain.c_str(), "w");
    if (!out)
        Die(plain);
    std::vector<char> block(1 << 20);
    uint64_t written = 0;
    for (size_t i = 0; written < kArchiveBytes; i = (i + 1) % names.size()) {
        FILE *in = std::fopen(names[i].c_str(), "r");
        if (!in)
            continue;
        size_t n;
        while (written < kArchiveBytes && (n = std::fread(block.data(), 1, block.size(), in)) > 0) {
            n = std::min<uint64_t>(n, kArchiveBytes - written);
            if (std::fwrite(block.data(), 1, n, out) != n)
                Die("write " + plain);
            written += n;
        }
        std::fclose(in);
    }
    if (std::fclose(out) != 0)
        Die(plain);
    if (Run({"/usr/bin/xz", "-z", "-6", "-T8", "-c", plain}, kArchive) != 0)
        Die("xz");
    unlink(plain.c_str());
}

void RemoveStaged() {
    for (const char *name : {"VornUpgrade.tar", "checksum.vorn"})
        unlink((kVolume + "/" + name).c_str());
    unlink(kFloorOut.c_str());
}

// Starts the peak resident memory afresh at what the process holds now.
void ResetPeakRss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double PeakRssMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

double g_peakRssMiB = 0;

void Floor(benchmark::State &state) {
    for (auto _ : state) {
        if (Run({"/usr/bin/xz", "-dc", kArchive}, kFloorOut) != 0)
            state.SkipWithError("xz -dc failed");
        if (Run({"/usr/bin/cksum", "-o", "3", kFloorOut}, "/dev/null") != 0)
            state.SkipWithError("cksum failed");
        state.PauseTiming();
        RemoveStaged();
        state.ResumeTiming();
    }
}

void Staging(benchmark::State &state) {
    UPDT_PATCH_INFO patch{};
    patch.extractsize = static_cast<int64_t>(kArchiveBytes >> 10);
    for (auto _ : state) {
        state.PauseTiming();
        ResetPeakRss();
        state.ResumeTiming();
        if (UPDTMoveUpgradeFiles(&patch, 1) != 0)
            state.SkipWithError("staging failed");
        state.PauseTiming();
        g_peakRssMiB = std::max(g_peakRssMiB, PeakRssMiB());
        RemoveStaged();
        state.ResumeTiming();
    }
}

// Keeps each run's time (seconds) by benchmark family.
class TimeReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                const std::string name = run.benchmark_name();
                times[name.substr(0, name.find('/'))].push_back(run.GetAdjustedRealTime());
            }
        ConsoleReporter::ReportRuns(runs);
    }
    double Median(const std::string &family) {
        std::vector<double> &t = times[family];
        if (t.empty())
            return 0;
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    }

  private:
    std::map<std::string, std::vector<double>> times;
};

}  // namespace

int main(int argc, char **argv) {
    mkdir(kPatchDir.c_str(), 0755);
    mkdir(kVolume.c_str(), 0755);
    const char *bin = std::getenv("BENCH_BIN");
    if (!bin)
        Die("BENCH_BIN");
    CopyFile(std::string(bin) + "/cksum-standin", "/usr/bin/cksum", 0755);
    std::snprintf(g_szUPDTPatchDir, sizeof g_szUPDTPatchDir, "%s", kPatchDir.c_str());
    std::snprintf(g_szUPDTVolume, sizeof g_szUPDTVolume, "%s", kVolume.c_str());
    MakeArchive();

    // Alternately, so that neither side has the quieter moments of the machine.
    for (int round = 0; round < kRounds; ++round) {
        benchmark::RegisterBenchmark(("floor/" + std::to_string(round)).c_str(), Floor)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("staging/" + std::to_string(round)).c_str(), Staging)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double floor = reporter.Median("floor");
    const double staging = reporter.Median("staging");
    std::printf(
        "512 MiB archive: floor (xz -dc to a file, then cksum) median %.0f ms, "
        "staging median %.0f ms (%d rounds)\n",
        floor, staging, kRounds);
    if (floor > 0)
        std::printf("RATIO staging %.3f\n", staging / floor);
    std::printf("PEAK_RSS_MIB staging %.1f\n", g_peakRssMiB);
    return floor > 0 && staging > 0 ? 0 : 1;
}
