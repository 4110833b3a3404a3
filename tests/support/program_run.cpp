#include "program_run.h"

#include "internal/vlibi_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <vlibc/proc.h>

#include "internal/vlibi_proc.h"

extern char **environ;

namespace vorn::test {

namespace {

[[noreturn]] void Fail(const std::string &what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Receives into a capture on a thread of its own until destroyed.
class SyslogDrain {
  public:
    explicit SyslogDrain(SyslogCapture &log)
        : log_(log), thread_([this] {
              while (!stop_) {
                  log_.Lines();
                  ::usleep(500);
              }
          }) {}
    SyslogDrain(const SyslogDrain &) = delete;
    SyslogDrain &operator=(const SyslogDrain &) = delete;
    ~SyslogDrain() {
        stop_ = true;
        thread_.join();
        log_.Lines();
    }

  private:
    SyslogCapture &log_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::string ReadLink(const std::string &path) {
    char buf[4096];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

std::vector<std::string> OpenDescriptors(pid_t pid) {
    std::vector<std::string> fds;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        Fail("opendir " + dir);
    while (dirent *ent = ::readdir(d)) {
        if (ent->d_name[0] != '.')
            fds.push_back(ReadLink(JoinPath(dir, ent->d_name)));
    }
    ::closedir(d);
    return fds;
}

// The traced child stops before its exec, for the tracer to set its options.
void StopForTracer(void *) {
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
}

}  // namespace

RunResult RunLogged(const std::vector<std::string> &argv, SyslogCapture &log,
                    const RunOptions &options) {
    SyslogDrain drain(log);
    return RunProgram(argv, options);
}

ExitView RunToExit(const std::vector<std::string> &argv, SyslogCapture &log,
                   const RunOptions &options) {
    std::map<std::string, std::string> extra = options.env;
    // The leak check of a sanitized program traces its own threads, which a
    // traced process cannot allow; also when the caller set no options.
    const char *asan = std::getenv("ASAN_OPTIONS");
    extra.emplace("ASAN_OPTIONS",
                  (asan && *asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0");
    std::vector<std::string> env_text = ChildEnvironment(extra);
    std::vector<char *> args = ExecArray(argv);
    std::vector<char *> envp = ExecArray(env_text);

    SyslogDrain drain(log);
    vlibi::ChildSpec job;
    job.argv = args.data();
    job.envp = envp.data();
    job.setup = PROC_FORK_NULL_STDIO;
    job.cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
    job.beforeExec = StopForTracer;
    job.notRunCode = 127;
    job.setupFailedCode = 126;
    const pid_t pid = vlibi::StartChild(job);
    if (pid < 0)
        Fail("fork");

    ExitView view;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status))
        Fail("waitpid for the traced child");
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
             reinterpret_cast<void *>(PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL));
    ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    for (;;) {
        if (::waitpid(pid, &status, 0) < 0) {
            if (errno == EINTR)
                continue;
            Fail("waitpid");
        }
        if (WIFEXITED(status) || WIFSIGNALED(status))
            break;
        const int event = status >> 16;
        long signal = 0;
        if (event == PTRACE_EVENT_EXIT) {
            view.cwd = ReadLink("/proc/" + std::to_string(pid) + "/cwd");
            view.fds = OpenDescriptors(pid);
        } else if (event == 0 && WSTOPSIG(status) != SIGTRAP) {
            signal = WSTOPSIG(status);  // delivered as if nobody looked
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(signal));
    }
    view.status = vlibi::ChildEnd::Of(status).ShellCode();
    return view;
}

RecordedSleeps::RecordedSleeps() {
    char name[] = "/tmp/sleeps.XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0)
        Fail("mkstemp");
    ::close(fd);
    record_ = name;
}

void Preload(RunOptions &options, const std::string &library) {
    std::string &list = options.env["LD_PRELOAD"];
    list += (list.empty() ? "" : " ") + library;
}

void RecordedSleeps::Apply(RunOptions &options) const {
    Preload(options, BuiltProgram("libvorn_sleep_record.so"));
    options.env["VORN_SLEEP_RECORD"] = record_;
}

namespace {

// A number of the record; anything else fails the test.
template <class T>
T RecordedNumber(std::string_view text) {
    if (const std::optional<T> n = vlibi::ParseNumber<T>(text))
        return *n;
    throw std::runtime_error("not a number in the sleep record: " + std::string(text));
}

}  // namespace

std::vector<unsigned> RecordedSleeps::Seconds() const {
    std::vector<unsigned> seconds;
    std::istringstream lines(ReadFile(record_));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && !line.ends_with("us"))
            seconds.push_back(RecordedNumber<unsigned>(line));
    return seconds;
}

std::vector<uint64_t> RecordedSleeps::Microseconds() const {
    std::vector<uint64_t> waits;
    std::istringstream lines(ReadFile(record_));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue;
        const uint64_t n =
            RecordedNumber<uint64_t>(line.ends_with("us") ? line.substr(0, line.size() - 2) : line);
        waits.push_back(line.ends_with("us") ? n : n * 1000000u);
    }
    return waits;
}

}  // namespace vorn::test
