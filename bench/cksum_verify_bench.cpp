// CksumCheckDir on a directory of four 256 MiB files against one run of the
// cksum stand-in over the same four files, alternated in one run. Each
// iteration times both; prints "RATIO cksum-verify <verify / stand-in>" from
// the medians.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <vlibc/cksum.h>

extern char **environ;

namespace {

constexpr const char *kDir = "/tmp/cksum-verify-bench";
constexpr const char *kTool = "/usr/bin/cksum";
constexpr size_t kFileSize = size_t{256} << 20;
constexpr int kFiles = 4;

std::vector<double> g_verify;
std::vector<double> g_standin;

[[noreturn]] void Die(const std::string &what) {
    std::perror(what.c_str());
    std::exit(1);
}

std::string FilePath(int i) {
    return std::string(kDir) + "/part" + std::to_string(i) + ".bin";
}

// Copies the stand-in to the appliance's tool path; bench/run starts this
// program inside the throw-away sandbox only.
void InstallStandIn() {
    // The check must come before the unlink and rewrite of kTool below, which replace the system's
    // own cksum.
    if (::access("/run/appliance-sandbox/active", F_OK) != 0) {
        std::fprintf(stderr, "cksum_verify_bench: runs only inside the appliance sandbox\n");
        std::exit(1);
    }
    const char *bin = std::getenv("BENCH_BIN");
    std::string source = std::string(bin ? bin : ".") + "/cksum-standin";
    FILE *in = std::fopen(source.c_str(), "r");
    if (!in)
        Die(source);
    ::unlink(kTool);
    // With the old name unlinked, this creates a new file instead of writing through a symlink or
    // into an inode that other hard links share.
    FILE *out = std::fopen(kTool, "w");
    if (!out)
        Die(kTool);
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
        if (std::fwrite(buf, 1, n, out) != n)
            Die(kTool);
    std::fclose(in);
    // Buffered data may fail to reach the disk only at fclose, so its result counts too. The chmod
    // is needed because fopen creates files without execute permission.
    if (std::fclose(out) != 0 || ::chmod(kTool, 0755) != 0)
        Die(kTool);
}

// The fixed seed makes a file's content the same on every run, and main passes i + 1 so that the
// files differ from each other.
void WriteRandomFile(const std::string &path, unsigned seed) {
    std::vector<unsigned char> block(size_t{1} << 20);
    std::mt19937_64 gen(seed);
    FILE *fp = std::fopen(path.c_str(), "w");
    if (!fp)
        Die(path);
    // The 1 MiB block divides kFileSize evenly, so 256 rounds give exactly 268,435,456 bytes;
    // another kFileSize must stay a multiple of the block.
    for (size_t done = 0; done < kFileSize; done += block.size()) {
        for (size_t i = 0; i < block.size(); i += 8) {
            uint64_t v = gen();
            std::copy_n(reinterpret_cast<unsigned char *>(&v), 8, block.begin() + i);
        }
        if (std::fwrite(block.data(), 1, block.size(), fp) != block.size())
            Die(path);
    }
    if (std::fclose(fp) != 0)
        Die(path);
}

// Runs the tool with `args`; its output goes to `out` (or /dev/null).
std::string RunTool(const std::vector<std::string> &args, bool capture) {
    std::vector<char *> argv;
    // argv only borrows the characters of kTool and `args`, so `args` must stay unchanged until
    // the spawn returns.
    argv.push_back(const_cast<char *>(kTool));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const char *out_path = capture ? "/tmp/cksum-verify-bench.out" : "/dev/null";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only descriptor 1 is redirected; the tool's error messages still reach the benchmark's
    // stderr.
    posix_spawn_file_actions_addopen(&actions, 1, out_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    if (posix_spawn(&pid, kTool, &actions, nullptr, argv.data(), environ) != 0)
        Die("spawn");
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The raw wait status is zero only for a normal exit with code 0, so this catches a failing
    // exit code and death by a signal alike.
    if (waitpid(pid, &status, 0) != pid || status != 0)
        Die("cksum");
    if (!capture)
        return "";
    std::string text;
    FILE *fp = std::fopen(out_path, "r");
    char buf[4096];
    size_t n;
    while (fp && (n = std::fread(buf, 1, sizeof buf, fp)) > 0)
        text.append(buf, n);
    if (fp)
        std::fclose(fp);
    return text;
}

// The list as the patch's build writes it: the tool's line, size plus a
// sample position in the middle of the file, and the sum there.
void WriteList() {
    std::string list;
    for (int i = 0; i < kFiles; ++i) {
        std::string name = "part" + std::to_string(i) + ".bin";
        std::string line = RunTool({"-o", "3", FilePath(i)}, true);
        // Keeps the text before the second space, that is the first two fields: "12 345 /tmp/x"
        // becomes "12 345". The path is dropped because the list uses the bare file name.
        std::string fields = line.substr(0, line.find(' ', line.find(' ') + 1));
        int64_t offset = static_cast<int64_t>(kFileSize), sum = 0, size = 0;
        // The position passed in is counted on top of the file size: 268,435,456 + 134,217,728 =
        // 402,653,184. CksumFileSample gets it by pointer, and the list line uses the value that
        // stands there after the call.
        offset += static_cast<int64_t>(kFileSize / 2);
        if (CksumFileSample(FilePath(i).c_str(), &offset, &sum, &size) != 0)
            Die("sample");
        list += fields + " " + name + " " + std::to_string(size + offset) + " " +
                std::to_string(sum) + "\n";
    }
    FILE *fp = std::fopen((std::string(kDir) + "/" CKSUM_LIST_NAME).c_str(), "w");
    if (!fp || std::fputs(list.c_str(), fp) < 0 || std::fclose(fp) != 0)
        Die("list");
}

double Seconds(const std::chrono::steady_clock::time_point &start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The time covers starting the process, its work and the wait for its exit, with the output going
// to /dev/null.
double TimeStandIn(const std::vector<std::string> &args) {
    auto start = std::chrono::steady_clock::now();
    RunTool(args, false);
    return Seconds(start);
}

// The stand-in's arguments for one run over all the files.
std::vector<std::string> AllFilesArgs() {
    std::vector<std::string> args = {"-o", "3"};
    for (int i = 0; i < kFiles; ++i)
        args.push_back(FilePath(i));
    return args;
}

void BM_VerifyAgainstStandIn(benchmark::State &state) {
    const std::vector<std::string> args = AllFilesArgs();
    bool verify_first = true;
    for (auto _ : state) {
        // Alternating the order keeps either side from inheriting a warmer cache.
        if (!verify_first)
            g_standin.push_back(TimeStandIn(args));
        auto start = std::chrono::steady_clock::now();
        int result = CksumCheckDir(kDir);
        g_verify.push_back(Seconds(start));
        if (result != 0) {
            state.SkipWithError("verification failed");
            return;
        }
        if (verify_first)
            g_standin.push_back(TimeStandIn(args));
        verify_first = !verify_first;
        // Manual timing needs a time for each iteration. The sum of both sides is what the console
        // shows as the iteration time; the counters below show only the last round of each.
        state.SetIterationTime(g_verify.back() + g_standin.back());
    }
    state.counters["verify_s"] = g_verify.back();
    state.counters["standin_s"] = g_standin.back();
}

// Takes a copy, so the caller's vector keeps its run order. The input must not be empty; nine
// values give index 4, the fifth smallest, and an even count gives the upper of the middle two.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    InstallStandIn();
    ::mkdir(kDir, 0755);
    for (int i = 0; i < kFiles; ++i)
        WriteRandomFile(FilePath(i), static_cast<unsigned>(i + 1));
    WriteList();
    // One untimed pass of each, so that both start from the same warm state.
    if (CksumCheckDir(kDir) != 0) {
        std::fprintf(stderr, "cksum_verify_bench: the list does not verify\n");
        return 1;
    }
    RunTool(AllFilesArgs(), false);

    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("CksumCheckDir+standin/4x256MiB", BM_VerifyAgainstStandIn)
        ->Iterations(9)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A benchmark filter on the command line can leave both vectors empty, and Median could not
    // index them then.
    if (g_verify.empty() || g_verify.size() != g_standin.size())
        return 1;
    double verify = Median(g_verify);
    double standin = Median(g_standin);
    std::printf("CksumCheckDir, 4 x 256 MiB:  median %.4f s (%zu runs)\n", verify, g_verify.size());
    std::printf("cksum-standin, same 4 files: median %.4f s (%zu runs)\n", standin,
                g_standin.size());
    std::printf("RATIO cksum-verify %.3f\n", verify / standin);
    return 0;
}
