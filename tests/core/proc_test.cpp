/*
 * Checks the process calls of vlibc/proc.h by starting a real helper program and comparing what it
 * saw with what was asked for. The helper writes lines of a key and a value about itself to a file
 * or a pipe; ParseReport turns them into a Report, in which the tests look up descriptors,
 * environment, session, ids and arguments. Set-up that would spoil the test process, such as
 * closed streams, lowered limits or failing system calls, is done in a child that sends its
 * answers back. Further groups cover pipe streams, calls repeated after a signal, pid files and
 * the search by command line. The tests share fixed names under /tmp, so some remove an old file
 * before they wait for a new one.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <vlibc/err.h>
#include <vlibc/lock.h>
#include <vlibc/proc.h>

#include "appliance.h"
#include "syscalls.h"

using namespace vorn::test;

namespace {

const std::string kHelper = BuiltProgram("child-report");
// The pointer belongs to the global string and stays valid for the whole run, so it can be put
// into argument vectors.
const char *Helper() {
    return kHelper.c_str();
}

// What child-report wrote about itself.
struct Report {
    // Keys such as arg, env and fd come once per item. A multimap keeps equal keys in the order of
    // insertion, so All("arg") gives the arguments in their order.
    std::multimap<std::string, std::string> lines;

    std::string One(const std::string &key) const {
        auto it = lines.find(key);
        return it == lines.end() ? "<none>" : it->second;
    }
    std::vector<std::string> All(const std::string &key) const {
        std::vector<std::string> values;
        for (auto [it, end] = lines.equal_range(key); it != end; ++it)
            values.push_back(it->second);
        return values;
    }
    // Descriptor -> what it is open on.
    std::map<int, std::string> Fds() const {
        std::map<int, std::string> fds;
        for (const std::string &value : All("fd")) {
            // For the line "fd 50 /tmp/inherited" the value is "50 /tmp/inherited": the number
            // ends at the first blank, and the rest is the target, even if it has blanks itself.
            size_t space = value.find(' ');
            fds[std::stoi(value.substr(0, space))] = value.substr(space + 1);
        }
        return fds;
    }
    // Compares the whole NAME=value text, so the same variable with another value does not count.
    bool HasEnv(const std::string &entry) const {
        for (const std::string &value : All("env"))
            if (value == entry)
                return true;
        return false;
    }
};

Report ParseReport(const std::string &text) {
    Report report;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // "uid 0 0 0" becomes the key uid with the value "0 0 0". In a line without a blank, npos
        // makes the first substr take all of it as the key, and the value is empty.
        size_t space = line.find(' ');
        report.lines.emplace(line.substr(0, space),
                             space == line.npos ? "" : line.substr(space + 1));
    }
    return report;
}

// Waits for a report (detached children write theirs later); they appear whole.
Report ReadReport(const std::string &path) {
    // Up to 2000 pauses of 10 ms, about 20 seconds. After that the check below fails, and the
    // caller goes on with an empty report.
    for (int i = 0; i < 2000 && !Exists(path); ++i)
        usleep(10000);
    EXPECT_TRUE(Exists(path)) << path;
    return Exists(path) ? ParseReport(ReadFile(path)) : Report{};
}

std::string ReadAll(FILE *fp) {
    std::string text;
    char buf[4096];
    size_t n;
    // On a pipe the end comes when the last write end is closed, so this returns once the program,
    // and whatever inherited its output, has let go.
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
        text.append(buf, n);
    return text;
}

// How a report names the pipe behind a descriptor of this process.
std::string PipeName(int fd) {
    struct stat st {};
    fstat(fd, &st);
    // Both ends of a pipe have the same inode number, so the name made from the caller's end
    // equals the link that the child sees for the opposite end.
    return "pipe:[" + std::to_string(st.st_ino) + "]";
}

// Later descriptors of this process do not reach the children: only what a
// test opens on purpose does.
void CloseOnExecFrom3() {
    // The flag marks the descriptors instead of closing them: they go on working here and vanish
    // when a child executes a program. Descriptors opened later are not marked.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
}

std::string Where() {
    // A std::string cannot be built from a null pointer, so null gets a text of its own.
    return VLIBCErrFileGet() ? VLIBCErrFileGet() : "(null)";
}

// --- VLIBCProcForkEx through VLIBCExecl --------------------------------------------

struct FlagCase {
    const char *name;
    int flags;
};

// Single flags come first, sets after them. The calling child and the parent both walk this table
// by index, and the index also names the report file, which keeps the two loops in step.
const FlagCase kFlagCases[] = {
    {"none", 0},
    {"null stdio", PROC_FORK_NULL_STDIO},
    {"close locks", PROC_FORK_CLOSE_LOCKS},
    {"close fds", PROC_FORK_CLOSE_FDS},
    {"path env only", PROC_FORK_PATH_ENV_ONLY},
    {"chdir root", PROC_FORK_CHDIR_ROOT},
    {"setsid", PROC_FORK_SETSID},
    {"daemon", PROC_FORK_DAEMON},
    {"nice0", PROC_FORK_NICE0},
    {"std", PROC_FORK_STD},
    {"driver's set", PROC_FORK_NULL_STDIO | PROC_FORK_CLOSE_LOCKS | PROC_FORK_PATH_ENV_ONLY |
                         PROC_FORK_SETSID | PROC_FORK_NICE0},
    // The new session comes after the second fork: the grandchild leads it.
    {"daemon setsid null stdio close fds",
     PROC_FORK_DAEMON | PROC_FORK_SETSID | PROC_FORK_NULL_STDIO | PROC_FORK_CLOSE_FDS},
};

TEST(ProcForkEx, EachSetUpStepShapesTheChildItsProgramStartsIn) {
    MakeDirs("/run/vornsdk/lock");
    ASSERT_EQ(VLIBCFileLockCheckDir(), 0);
    MakeDirs("/tmp/work");
    WriteFile("/tmp/inherited", "x");
    ChildProcess caller([](ChildProcess &self) {
        // Must come before the dup2 calls: the copies on 0 to 2 and on 50 carry no close-on-exec
        // flag and so reach the program.
        CloseOnExecFrom3();
        int stdio = open("/tmp/stdio", O_RDWR | O_CREAT, 0644);
        // All three streams point to a known file, so a "/dev/null" in a report is the work of a
        // flag.
        for (int fd = 0; fd <= 2; ++fd)
            dup2(stdio, fd);
        close(stdio);
        int inherited = open("/tmp/inherited", O_RDONLY);
        dup2(inherited, 50);
        close(inherited);
        // Each value differs from what a flag would set: /tmp/work from "/", nice 5 from 0, and
        // FOO stands beside PATH. A step that was left out or done unasked therefore shows.
        if (chdir("/tmp/work") != 0 || setenv("FOO", "bar", 1) != 0 ||
            setenv("PATH", "/usr/bin:/bin", 1) != 0 || setpriority(PRIO_PROCESS, 0, 5) != 0)
            return 1;
        if (VLIBCFileLock(0x100 | 6, 0) != 0)  // the host-name lock, exclusive
            return 2;
        // The parent needs both numbers to judge the ppid and sid lines of the reports.
        self.Send(std::to_string(getpid()) + " " + std::to_string(getsid(0)));
        for (size_t i = 0; i < std::size(kFlagCases); ++i) {
            const std::string report = "/tmp/report-" + std::to_string(i);
            self.Send(std::to_string(
                VLIBCExecl(Helper(), kFlagCases[i].flags, "--report", report.c_str(), nullptr)));
        }
        const FILE_LOCK_ENTRY *entry = VLIBCFileLockTableGet();
        while (entry->bit != 0x100)
            ++entry;
        // The set-up of a child may close its own copies of the lock files, but after all rows the
        // caller must still have its one reference.
        self.Send(entry->fp && entry->refcount == 1 ? "held" : "dropped");
        return 0;
    });
    std::istringstream ids(caller.Receive());
    int callerPid = 0, callerSid = 0;
    ids >> callerPid >> callerSid;
    ASSERT_GT(callerPid, 0);

    for (size_t i = 0; i < std::size(kFlagCases); ++i) {
        const FlagCase &row = kFlagCases[i];
        SCOPED_TRACE(row.name);
        // For a program that is waited for this is its exit code. A detached start answers 0 too,
        // though its program may still be running.
        EXPECT_EQ(caller.Receive(), "0");
        Report report = ReadReport("/tmp/report-" + std::to_string(i));

        // Lock files never reach a program; descriptor 50 does unless closed.
        const std::string stdio = row.flags & PROC_FORK_NULL_STDIO ? "/dev/null" : "/tmp/stdio";
        std::map<int, std::string> fds = {{0, stdio}, {1, stdio}, {2, stdio}};
        if (!(row.flags & PROC_FORK_CLOSE_FDS))
            fds[50] = "/tmp/inherited";
        // The maps must match in full, so a descriptor too many fails just like one too few.
        EXPECT_EQ(report.Fds(), fds);

        if (row.flags & PROC_FORK_PATH_ENV_ONLY)
            EXPECT_EQ(report.All("env"), std::vector<std::string>{"PATH=/usr/bin:/bin"});
        else
            EXPECT_TRUE(report.HasEnv("FOO=bar"));
        EXPECT_EQ(report.One("cwd"), row.flags & PROC_FORK_CHDIR_ROOT ? "/" : "/tmp/work");
        const std::string pid = report.One("pid");
        // A session leader has its own pid as session id. Without the flag the caller's session
        // remains, also for a detached program, since a second fork changes no session.
        EXPECT_EQ(report.One("sid"),
                  row.flags & PROC_FORK_SETSID ? pid : std::to_string(callerSid));
        // The parent of a detached program has ended and another process has adopted it. Which one
        // depends on the system, so the test just rules out the caller.
        if (row.flags & PROC_FORK_DAEMON)
            EXPECT_NE(report.One("ppid"), std::to_string(callerPid));
        else
            EXPECT_EQ(report.One("ppid"), std::to_string(callerPid));
        EXPECT_EQ(report.One("nice"), row.flags & PROC_FORK_NICE0 ? "0" : "5");
    }
    EXPECT_EQ(caller.Receive(), "held");
    EXPECT_EQ(caller.Wait(), 0);
}

TEST(ProcForkEx, PathEnvOnlyWithoutPathLeavesAnEmptyEnvironment) {
    ChildProcess caller([](ChildProcess &) {
        // With no PATH there is nothing to keep, and FOO shows that the rest is dropped all the
        // same.
        unsetenv("PATH");
        setenv("FOO", "bar", 1);
        return VLIBCExecl(Helper(), PROC_FORK_PATH_ENV_ONLY, "--report", "/tmp/env", nullptr);
    });
    EXPECT_EQ(caller.Wait(), 0);
    // An empty list means that the report has no env line; a report that did not appear has
    // already failed the test inside ReadReport.
    EXPECT_EQ(ReadReport("/tmp/env").All("env"), std::vector<std::string>{});
}

TEST(ProcForkEx, DaemonReturnsOnceTheMiddleProcessEndedAndTheGrandchildRunsOn) {
    int go[2];
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    const pid_t result = VLIBCProcForkEx(PROC_FORK_DAEMON);
    if (result == 0) {
        // The grandchild: waits until the caller has its answer.
        char c;
        if (read(go[0], &c, 1) == 1)
            WriteFile("/tmp/grandchild", std::to_string(getppid()));
        // Leaves without the exit handlers and buffered output copied from the test program;
        // returning would run the remaining tests a second time.
        _exit(0);
    }
    // The answer is 1 and not a pid: the direct child has already ended, and a grandchild is
    // nothing the caller could wait for.
    EXPECT_EQ(result, 1);
    close(go[0]);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    close(go[1]);
    for (int i = 0; i < 2000 && !Exists("/tmp/grandchild"); ++i)
        usleep(10000);
    ASSERT_TRUE(Exists("/tmp/grandchild"));
    // The grandchild asked for its parent after the middle process had ended, so it got the pid of
    // whichever process adopted it.
    EXPECT_NE(ReadFile("/tmp/grandchild"), std::to_string(getpid()));
}

TEST(ProcForkEx, WithoutDaemonTheCallerGetsTheChildsPid) {
    const pid_t pid = VLIBCProcForkEx(PROC_FORK_NULL_STDIO);
    if (pid == 0)
        _exit(9);
    ASSERT_GT(pid, 0);
    int status = 0;
    // waitpid accepts direct children alone, so this also proves that no process stands between
    // the two.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
}

TEST(ProcForkEx, CloseFdsClosesEveryInheritedDescriptorAlsoWithoutCloseRange) {
    WriteFile("/tmp/inherited", "x");
    struct Case {
        const char *name;
        bool kernelWithoutCloseRange;
        std::vector<int> fds;
    };
    // The fallback closes below the soft limit (300); close_range closes even a
    // descriptor above it, opened before the limit was lowered.
    const Case cases[] = {
        {"close_range", false, {50, 299, 1000}},
        {"fallback loop", true, {50, 299}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const std::string path =
            std::string("/tmp/fds-") + (row.kernelWithoutCloseRange ? "loop" : "range");
        ChildProcess caller([&](ChildProcess &) {
            CloseOnExecFrom3();
            int inherited = open("/tmp/inherited", O_RDONLY);
            for (int fd : row.fds)
                dup2(inherited, fd);
            close(inherited);
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            // Comes after the dup2 calls, because dup2 refuses a target at or above the soft
            // limit. With 300 as the limit, 299 is the highest number that the loop has to reach.
            limit.rlim_cur = 300;
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
                return 1;
            // Comes after CloseOnExecFrom3, which needs the real call. ENOSYS is what a kernel
            // without close_range answers.
            if (row.kernelWithoutCloseRange)
                FailSyscalls({SYS_close_range}, ENOSYS);
            return VLIBCExecl(Helper(), PROC_FORK_CLOSE_FDS, "--report", path.c_str(), nullptr);
        });
        EXPECT_EQ(caller.Wait(), 0);
        std::vector<int> left;
        for (const auto &[fd, target] : ReadReport(path).Fds())
            left.push_back(fd);
        EXPECT_EQ(left, (std::vector<int>{0, 1, 2}));
    }
}

TEST(ProcForkEx, AFailedForkIsReportedByEveryStarter) {
    SyslogCapture log;
    ChildProcess caller([](ChildProcess &self) {
        CloseOnExecFrom3();
        // Both calls are made to fail, so it does not matter which of them the C library uses to
        // fork.
        FailSyscalls({SYS_clone, SYS_clone3}, EAGAIN);
        // Puts result, code and place into one message right after the call, before another call
        // of the library could record a different error.
        auto answer = [&](long result) {
            self.Send(std::to_string(result) + " " + std::to_string(VLIBCErrGet()) + " " + Where());
        };
        answer(VLIBCProcForkEx(0));
        answer(VLIBCExecl(Helper(), 0, nullptr));
        const char *argv[] = {Helper(), nullptr};
        answer(VLIBCExecv(Helper(), argv, 1));
        // Taken with no pipe open. The same count after the failure shows that both pipe ends were
        // closed; a descriptor used by the listing itself is in both counts and cancels out.
        const int fdsBefore = static_cast<int>(ListDir("/proc/self/fd").size());
        FILE *fp = VLIBCPopen(Helper(), "r", nullptr);
        answer(fp ? 1 : 0);
        self.Send(std::to_string(static_cast<int>(ListDir("/proc/self/fd").size()) - fdsBefore));
        self.Send(std::to_string(VLIBCProcFork()));
        return 0;
    });
    EXPECT_EQ(caller.Receive(),
              std::to_string(-1) + " " + std::to_string(ERR_FORK) + " proc_fork.cpp");
    // VLIBCExecl records its own code and place, so the caller sees ERR_EXEC here and not the
    // ERR_FORK of the step below it.
    EXPECT_EQ(caller.Receive(),
              std::to_string(-1) + " " + std::to_string(ERR_EXEC) + " proc_execl.cpp");
    // Three characters are compared, which checks the result -1 and leaves the code and place
    // after it open.
    EXPECT_EQ(caller.Receive().substr(0, 3), "-1 ");
    EXPECT_EQ(caller.Receive(), "0 " + std::to_string(ERR_FORK) + " proc_popen.cpp");
    EXPECT_EQ(caller.Receive(), "0") << "descriptors left open by a failed popen";
    EXPECT_EQ(caller.Receive(), "-1");
    EXPECT_EQ(caller.Wait(), 0);
    EXPECT_TRUE(log.Contains(
        "^proc_fork_close_io\\.cpp:[0-9]+ fork error, errno=Resource temporarily unavailable$"));
}

TEST(ProcForkEx, ChildSetUpWaitsForNoLockThatAnotherThreadHolds) {
    // Another thread changes the environment all the time, so that the fork
    // often catches it holding the environment's lock: a child that rebuilt
    // its environment (or allocated) after the fork would wait for good.
    RunResult r = RunInChild([] {
        setenv("PATH", "/usr/bin:/bin", 1);
        std::atomic<bool> stop{false};
        std::thread churn([&stop] {
            for (unsigned i = 0; !stop; ++i)
                setenv("VORN_CHURN", i % 2 ? "a" : "bb", 1);
        });
        // Leaves out PROC_FORK_DAEMON, so each child has a pid that the loop can wait for and
        // kill.
        const int flags = PROC_FORK_PATH_ENV_ONLY | PROC_FORK_CLOSE_LOCKS | PROC_FORK_NULL_STDIO |
                          PROC_FORK_NICE0 | PROC_FORK_SETSID;
        int hung = 0;
        int wrong = 0;
        for (int i = 0; i < 300 && !hung; ++i) {
            const pid_t pid = VLIBCProcForkEx(flags);
            if (pid == 0) {
                // The child looks at its environment itself and runs no program. string_view
                // compares in place and _exit runs no handlers, so the check itself needs no
                // allocation and no lock.
                const bool pathOnly = environ[0] && !environ[1] &&
                                      std::string_view(environ[0]) == "PATH=/usr/bin:/bin";
                _exit(pathOnly ? 0 : 3);
            }
            // WNOHANG lets the loop look at the clock between the checks; 5 seconds is far more
            // than a healthy child needs to compare one string.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            int status = 0;
            while (waitpid(pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    // A child stuck on a lock would not end by itself. It is killed and reaped,
                    // and the outer loop stops at this first case.
                    kill(pid, SIGKILL);
                    waitpid(pid, &status, 0);
                    hung = 1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            // A child that was killed above counts as hung and not as wrong as well.
            wrong += !hung && !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        stop = true;
        churn.join();
        // The checks are made by the parent, so the two counts travel there as text on standard
        // output.
        std::printf("hung %d wrong %d", hung, wrong);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "hung 0 wrong 0");
}

// A global because pthread_atfork takes plain functions without arguments, so the lambda cannot
// capture anything.
bool g_failForksInChild = false;

TEST(ProcForkEx, FailedSecondForkOfADetachedStartIsLoggedByTheCaller) {
    // The middle process cannot fork: it logs nothing itself (it may not
    // allocate); the caller logs its errno and fails.
    SyslogCapture log;
    RunResult r = RunInChild([] {
        // The third handler runs in the child after a fork. The first fork thus succeeds, and the
        // middle process begins with clone already failing, which hits the second fork.
        pthread_atfork(nullptr, nullptr, [] {
            if (g_failForksInChild)
                FailSyscalls({SYS_clone, SYS_clone3}, EAGAIN);
        });
        // Set inside the process of RunInChild, so forks of the test program itself are not
        // affected.
        g_failForksInChild = true;
        const pid_t result = VLIBCProcForkEx(PROC_FORK_DAEMON);
        std::printf("%d %u", static_cast<int>(result), VLIBCErrGet());
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "-1 " + std::to_string(ERR_FORK));
    // 11 is EAGAIN, the errno of the fork that failed in the middle process, so the number has
    // found its way from there to the caller.
    EXPECT_TRUE(log.Contains(R"(^proc_fork\.cpp:\d+ Failed to fork\(\)\. errno=\[11/Resource )"
                             R"(temporarily unavailable\]$)"));
}

// --- VLIBCExecl, VLIBCExecStd, VLIBCExecv ------------------------------------------

TEST(ProcExecl, AnswersTheExitCodeAndTellsFailuresApart) {
    // Without an execute bit the file exists, yet it cannot be run.
    WriteFile("/tmp/plain", "#!/bin/sh\nexit 0\n", 0644);
    MakeDirs("/tmp/cwd");
    // In a directory of the test's own, the bare name "true" in the table finds no file.
    ASSERT_EQ(chdir("/tmp/cwd"), 0);
    struct Case {
        const char *name;
        std::function<int()> run;
        int result;
        uint32_t err;  // recorded when the result is -1
    };
    // 255 comes from a program that ends with it and also from one that could not be started, both
    // with no error recorded. A death by signal and a null path answer -1 together with a code.
    const Case cases[] = {
        {"exit 0", [] { return VLIBCExecl(Helper(), 0, nullptr); }, 0, 0},
        {"exit 3", [] { return VLIBCExecl(Helper(), 0, "--exit", "3", nullptr); }, 3, 0},
        {"exit 255", [] { return VLIBCExecl(Helper(), 0, "--exit", "255", nullptr); }, 255, 0},
        {"killed by a signal", [] { return VLIBCExecl(Helper(), 0, "--kill-self", "9", nullptr); },
         -1, ERR_EXEC},
        {"killed by SIGTERM", [] { return VLIBCExecl(Helper(), 0, "--kill-self", "15", nullptr); },
         -1, ERR_EXEC},
        {"missing program", [] { return VLIBCExecl("/no/such/program", 0, nullptr); }, 255, 0},
        {"a directory", [] { return VLIBCExecl("/tmp", 0, nullptr); }, 255, 0},
        {"not executable", [] { return VLIBCExecl("/tmp/plain", 0, nullptr); }, 255, 0},
        // No PATH search: a bare name is a file of the working directory.
        {"bare name", [] { return VLIBCExecl("true", 0, nullptr); }, 255, 0},
        {"null path", [] { return VLIBCExecl(nullptr, 0, nullptr); }, -1, ERR_BAD_PARAM},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Has to be cleared for each row, since the rows that answer an exit code expect the
        // recorded error to stay 0.
        VLIBCErrSet(0, nullptr, 0);
        EXPECT_EQ(row.run(), row.result);
        EXPECT_EQ(VLIBCErrGet(), row.result == -1 ? row.err : 0u);
    }
}

TEST(ProcExecl, ArgumentsReachTheProgramAsTheyAreWithoutAShell) {
    // A shell would change each of these: the semicolon splits the command, $(...) runs touch, the
    // empty text vanishes and the quotes do not match up.
    const char *tricky[] = {"a b;c", "$(touch /tmp/pwned)", "", "'\"*"};
    ASSERT_EQ(VLIBCExecl(Helper(), 0, "--note", tricky[0], "--note", tricky[1], "--note", tricky[2],
                         "--note", tricky[3], "--report", "/tmp/args", nullptr),
              0);
    Report report = ReadReport("/tmp/args");
    EXPECT_EQ(report.One("argv0"), kHelper);
    EXPECT_EQ(report.All("arg"),
              (std::vector<std::string>{"--note", tricky[0], "--note", tricky[1], "--note",
                                        tricky[2], "--note", tricky[3], "--report", "/tmp/args"}));
    // The file would be there if a shell had expanded the second text.
    EXPECT_FALSE(Exists("/tmp/pwned"));
}

TEST(ProcExecl, ExecStdUsesTheStandardSetAndStopsAtTheFirstNullArgument) {
    MakeDirs("/tmp/cwd");
    ASSERT_EQ(chdir("/tmp/cwd"), 0);
    EXPECT_EQ(VLIBCExecStd(Helper(), "--report", "/tmp/std", nullptr, "--exit"), 0);
    Report report = ReadReport("/tmp/std");
    EXPECT_EQ(report.All("arg"), (std::vector<std::string>{"--report", "/tmp/std"}));
    EXPECT_EQ(report.One("cwd"), "/");
    EXPECT_EQ(report.Fds()[1], "/dev/null");
    EXPECT_EQ(report.One("sid"), report.One("pid"));
    // This call passes no closing null itself, and the program still gets exactly "--exit" and
    // "6".
    EXPECT_EQ(VLIBCExecStd(Helper(), "--exit", "6"), 6);
}

TEST(ProcExecl, OwnerCredentialsRunTheProgramAsTheOwnerOfItsFileForGood) {
    // 4242 has a user entry and 5555 has none; that is what sets the two programs below apart.
    AddUser("vornuser", 4242, 4242);
    AddGroup("vornuser", 4242);
    MakeDirs("/tmp/bin");
    MakeDirs("/tmp/out", 0777);
    // The mode given when a directory is made is cut by the umask, so it is set again. The program
    // writes its report here as user 4242.
    ASSERT_EQ(chmod("/tmp/out", 0777), 0);
    InstallBuiltProgram("child-report", "/tmp/bin/owned");
    InstallBuiltProgram("child-report", "/tmp/bin/orphan");
    ASSERT_EQ(chown("/tmp/bin/owned", 4242, 4242), 0);
    ASSERT_EQ(chown("/tmp/bin/orphan", 5555, 5555), 0);  // no such user

    EXPECT_EQ(
        VLIBCExecl("/tmp/bin/owned", PROC_EXEC_OWNER_CRED, "--report", "/tmp/out/owner", nullptr),
        0);
    Report owner = ReadReport("/tmp/out/owner");
    // All three ids must be the owner's; an id of root left among them could be used to switch
    // back.
    EXPECT_EQ(owner.One("uid"), "4242 4242 4242");
    EXPECT_EQ(owner.One("gid"), "4242 4242 4242");
    EXPECT_EQ(owner.One("groups"), "4242");

    EXPECT_EQ(VLIBCExecl("/tmp/bin/owned", 0, "--report", "/tmp/out/root", nullptr), 0);
    EXPECT_EQ(ReadReport("/tmp/out/root").One("uid"), "0 0 0");

    EXPECT_EQ(
        VLIBCExecl("/tmp/bin/orphan", PROC_EXEC_OWNER_CRED, "--report", "/tmp/out/orphan", nullptr),
        255);
    EXPECT_FALSE(Exists("/tmp/out/orphan")) << "ran without the owner's credentials";

    // The same switch for a pipe's child, which ends with 127 when it fails.
    FILE *fp = VLIBCPopen("/tmp/bin/owned", "rp", "--report", "-", nullptr);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(ParseReport(ReadAll(fp)).One("uid"), "4242 4242 4242");
    EXPECT_EQ(VLIBCPclose(fp), 0);
    // The p in the mode asks for the owner's credentials. The stream opens even for this program,
    // because the failure happens in the child after the fork; the caller sees empty output and
    // status 127.
    fp = VLIBCPopen("/tmp/bin/orphan", "rp", "--out", "ran", nullptr);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(ReadAll(fp), "");
    int status = VLIBCPclose(fp);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127) << status;
}

// Does nothing; its address is what the test compares when it reads the signal action back.
void CountSignal(int) {}

TEST(ProcExecl, ChildrenStayWaitableWhateverTheSigchldActionAndItIsPutBack) {
    struct Case {
        const char *name;
        void (*handler)(int);
        int flags;
    };
    // Under each of these actions the kernel discards ended children by itself, and a later wait
    // would find neither the child nor its exit code.
    const Case cases[] = {
        {"no-wait flag", SIG_DFL, SA_NOCLDWAIT},
        {"ignored", SIG_IGN, 0},
        {"ignored with no-wait flag", SIG_IGN, SA_NOCLDWAIT},
        {"handler with no-wait flag", CountSignal, SA_NOCLDWAIT | SA_RESTART},
    };
    const char *argv[] = {Helper(), "--exit", "4", nullptr};
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        struct sigaction action {};
        action.sa_handler = row.handler;
        action.sa_flags = row.flags;
        ASSERT_EQ(sigaction(SIGCHLD, &action, nullptr), 0);

        // Without a status to collect, VLIBCExecl would answer 0, as the test of a child reaped
        // elsewhere shows. The 3 proves that the child stayed waitable.
        EXPECT_EQ(VLIBCExecl(Helper(), 0, "--exit", "3", nullptr), 3);
        EXPECT_EQ(VLIBCExecl(Helper(), 0, "--kill-self", "9", nullptr), -1);
        EXPECT_EQ(VLIBCExecv(Helper(), argv, 1), 4);

        struct sigaction after {};
        ASSERT_EQ(sigaction(SIGCHLD, nullptr, &after), 0);
        EXPECT_EQ(after.sa_handler, row.handler);
        // Compares the two flags that the rows use and leaves the others open.
        EXPECT_EQ(after.sa_flags & (SA_NOCLDWAIT | SA_RESTART), row.flags);
    }
    // Signal actions belong to the process, so the default is put back for the tests that follow.
    signal(SIGCHLD, SIG_DFL);
}

// Reaps the caller's child behind its back: the child signals its parent and
// waits for the go that this handler gives once the caller's wait has been
// interrupted; then the handler waits for it.
void ReapAnyChild(int) {
    // The child waits for this name to appear, so creating the file and closing it at once is
    // enough.
    close(open("/tmp/reaper-go", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    int status;
    // Blocks until a child has ended and tries again if a signal interrupts it. The status is
    // taken here and not passed on, so the interrupted caller has no child left to wait for.
    while (waitpid(-1, &status, 0) < 0 && errno == EINTR) {
    }
}

TEST(ProcExecl, AChildReapedElsewhereIsSuccessForExeclAndFailureForExecv) {
    struct sigaction action {};
    action.sa_handler = ReapAnyChild;  // no SA_RESTART: the caller's wait is interrupted
    ASSERT_EQ(sigaction(SIGUSR1, &action, nullptr), 0);
    const std::string usr1 = std::to_string(SIGUSR1);
    // A file from an earlier run would let the child go on before the handler runs, and the caller
    // might then collect it first.
    unlink("/tmp/reaper-go");
    // The child signals, the handler breaks the caller's wait, creates the file and takes the exit
    // code 7. The caller's next wait finds no child, which VLIBCExecl answers with 0; the 7 is
    // lost.
    EXPECT_EQ(VLIBCExecl(Helper(), 0, "--signal-parent", usr1.c_str(), "--wait-for",
                         "/tmp/reaper-go", "--exit", "7", nullptr),
              0);
    unlink("/tmp/reaper-go");
    const char *argv[] = {Helper(),         "--signal-parent", usr1.c_str(), "--wait-for",
                          "/tmp/reaper-go", "--exit",          "7",          nullptr};
    // The same course of events, but VLIBCExecv takes the lost child for a failure.
    EXPECT_EQ(VLIBCExecv(Helper(), argv, 1), -1);
    signal(SIGUSR1, SIG_DFL);
}

TEST(ProcExecv, RunsTheVectorAsGivenWithNullStdioAndWaitsOnlyWhenAsked) {
    // The name in argv[0] is the caller's choice and need not match the path that is run.
    const char *named[] = {"custom-name", "--report", "/tmp/v", nullptr};
    EXPECT_EQ(VLIBCExecv(Helper(), named, 1), 0);
    Report report = ReadReport("/tmp/v");
    EXPECT_EQ(report.One("argv0"), "custom-name");
    EXPECT_EQ(report.One("ppid"), std::to_string(getpid()));
    for (int fd = 0; fd <= 2; ++fd)
        EXPECT_EQ(report.Fds()[fd], "/dev/null") << fd;

    const char *exit4[] = {Helper(), "--exit", "4", nullptr};
    EXPECT_EQ(VLIBCExecv(Helper(), exit4, 1), 4);
    const char *killed[] = {Helper(), "--kill-self", "9", nullptr};
    EXPECT_EQ(VLIBCExecv(Helper(), killed, 1), -1);
    const char *missing[] = {"/no/such/program", nullptr};
    EXPECT_EQ(VLIBCExecv("/no/such/program", missing, 1), 255);
    EXPECT_EQ(VLIBCExecv(nullptr, missing, 1), -1);
    EXPECT_EQ(VLIBCExecv(Helper(), nullptr, 1), -1);

    // Not waiting: the program still waits for its go when the call returns.
    const char *detached[] = {Helper(),   "--wait-for",    "/tmp/go",
                              "--report", "/tmp/detached", nullptr};
    EXPECT_EQ(VLIBCExecv(Helper(), detached, 0), 0);
    // No report yet means that the program has not got past its wait, so the call came back while
    // it was running. The go file must be written after this check.
    EXPECT_FALSE(Exists("/tmp/detached"));
    WriteFile("/tmp/go", "");
    Report late = ReadReport("/tmp/detached");
    // The program above that was waited for had the caller as its parent; this one is detached.
    EXPECT_NE(late.One("ppid"), std::to_string(getpid()));
    EXPECT_EQ(late.Fds()[1], "/dev/null");
}

TEST(ProcFork, TheChildHasNullStdio) {
    const pid_t pid = VLIBCProcFork();
    if (pid == 0) {
        std::string targets;
        for (int fd = 0; fd <= 2; ++fd) {
            char target[256] = {};
            // No program is executed here, so the child looks up its own streams through /proc.
            // The buffer is zeroed because readlink adds no terminating zero.
            readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
            targets += std::string(target) + "\n";
        }
        WriteFile("/tmp/forked", targets);
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile("/tmp/forked"), "/dev/null\n/dev/null\n/dev/null\n");
}

// --- VLIBCPopen, VLIBCPclose ----------------------------------------------------

TEST(ProcPopen, ReadModesCarryTheChosenStreams) {
    struct Case {
        const char *mode;
        const char *content;
        bool cloexec;
    };
    // B and E are taken in order and the later one counts: "rEB" carries both streams, "rBE" the
    // error stream alone. B may also stand before the r, and e sets close-on-exec on the caller's
    // end.
    const Case cases[] = {
        {"r", "OUT", false},      {"rB", "OUTERR", false}, {"rE", "ERR", false},
        {"rEB", "OUTERR", false}, {"rBE", "ERR", false},   {"Br", "OUTERR", false},
        {"re", "OUT", true},      {"eBr", "OUTERR", true},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.mode);
        FILE *fp = VLIBCPopen(Helper(), row.mode, "--out", "OUT", "--err", "ERR", nullptr);
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ((fcntl(fileno(fp), F_GETFD) & FD_CLOEXEC) != 0, row.cloexec);
        EXPECT_EQ(ReadAll(fp), row.content);
        EXPECT_EQ(VLIBCPclose(fp), 0);
    }
}

TEST(ProcPopen, TheChildKeepsTheCallersSetUpButNotItsPipeEnds) {
    // Otherwise descriptors that the test program happens to have open would show up in the
    // reports.
    CloseOnExecFrom3();
    MakeDirs("/tmp/here");
    ASSERT_EQ(chdir("/tmp/here"), 0);
    setenv("FOO", "bar", 1);
    struct Case {
        const char *mode;
        bool out, err;  // into the pipe
    };
    for (const Case &row : {Case{"r", true, false}, Case{"rB", true, true}}) {
        SCOPED_TRACE(row.mode);
        FILE *fp = VLIBCPopen(Helper(), row.mode, "--report", "-", nullptr);
        ASSERT_NE(fp, nullptr);
        // Has to be taken while the stream is open; after VLIBCPclose the descriptor no longer
        // leads to the pipe.
        const std::string pipe = PipeName(fileno(fp));
        Report report = ParseReport(ReadAll(fp));
        EXPECT_EQ(VLIBCPclose(fp), 0);
        const std::map<int, std::string> fds = {
            {0, "/dev/null"}, {1, row.out ? pipe : "/dev/null"}, {2, row.err ? pipe : "/dev/null"}};
        // Three entries and no more: the caller's read end, or the child's write end under its
        // first number, would be a fourth.
        EXPECT_EQ(report.Fds(), fds);
        EXPECT_EQ(report.One("cwd"), "/tmp/here");
        EXPECT_TRUE(report.HasEnv("FOO=bar"));
        // Unlike the standard set of VLIBCExecStd, a pipe's child stays in the caller's session,
        // directory and environment.
        EXPECT_EQ(report.One("sid"), std::to_string(getsid(0)));
        EXPECT_EQ(report.One("ppid"), std::to_string(getpid()));
    }
}

TEST(ProcPopen, WriteModeFeedsTheChildsInputAndSilencesItsOutput) {
    CloseOnExecFrom3();
    for (const char *mode : {"w", "we"}) {
        SCOPED_TRACE(mode);
        FILE *fp = VLIBCPopen(Helper(), mode, "--out", "OUT", "--err", "ERR", "--stdin-to",
                              "/tmp/in", "--report", "/tmp/w-report", nullptr);
        ASSERT_NE(fp, nullptr);
        // For "w" the index 1 is the terminating zero, so the access stays within the string.
        EXPECT_EQ((fcntl(fileno(fp), F_GETFD) & FD_CLOEXEC) != 0, mode[1] == 'e');
        const std::string pipe = PipeName(fileno(fp));
        // glibc's fputs answers 1 on success; the C standard promises no more than a value that is
        // not negative.
        ASSERT_EQ(fputs("hello\nworld\n", fp), 1);
        // Flushes the text, closes the write end, which gives the child the end of its input, and
        // waits for the child. After that /tmp/in is complete.
        EXPECT_EQ(VLIBCPclose(fp), 0);
        EXPECT_EQ(ReadFile("/tmp/in"), "hello\nworld\n");
        const std::map<int, std::string> fds = {{0, pipe}, {1, "/dev/null"}, {2, "/dev/null"}};
        EXPECT_EQ(ReadReport("/tmp/w-report").Fds(), fds);
        // Without this the second round would find the report of the first at once, with the name
        // of the old pipe in it.
        unlink("/tmp/w-report");
    }
}

TEST(ProcPopen, BadArgumentsAreRefused) {
    // The list covers no direction, both directions, letters that are not known, the wrong case, a
    // blank and the plus sign that fopen would take.
    for (const char *mode : {"", "rw", "wr", "rwB", "x", "rx", "R", "w ", "r+"}) {
        SCOPED_TRACE(mode);
        VLIBCErrSet(0, nullptr, 0);
        EXPECT_EQ(VLIBCPopen(Helper(), mode, nullptr), nullptr);
        EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    }
    const char *argv[] = {Helper(), nullptr};
    EXPECT_EQ(VLIBCPopen(nullptr, "r", nullptr), nullptr);
    EXPECT_EQ(VLIBCPopen(Helper(), nullptr, nullptr), nullptr);
    EXPECT_EQ(VLIBCPopenv(nullptr, "r", argv), nullptr);
    EXPECT_EQ(VLIBCPopenv(Helper(), "r", nullptr), nullptr);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_EQ(VLIBCPclose(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
}

TEST(ProcPopen, PcloseAnswersTheRawWaitStatus) {
    FILE *fp = VLIBCPopen(Helper(), "r", "--out", "x", "--exit", "5", nullptr);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(ReadAll(fp), "x");
    int status = VLIBCPclose(fp);
    // A raw status needs the W macros: on Linux exit code 5 arrives as 5 * 256 = 1280. VLIBCExecl
    // would have answered 5.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5) << status;

    fp = VLIBCPopen(Helper(), "r", "--kill-self", "9", nullptr);
    ASSERT_NE(fp, nullptr);
    status = VLIBCPclose(fp);
    // The number of the signal is kept here, whereas VLIBCExecl reduces such an end to -1.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    fp = VLIBCPopen("/no/such/program", "r", nullptr);
    // The stream opens although nothing can be run, since the failure comes up in the child. Its
    // status is 127, where VLIBCExecl answers 255 for the same path.
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(ReadAll(fp), "");
    status = VLIBCPclose(fp);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127) << status;

    // Reaped behind its back: nothing left to tell, 0.
    fp = VLIBCPopen(Helper(), "r", "--report", "-", nullptr);
    ASSERT_NE(fp, nullptr);
    // The stream does not tell the pid of its child, so the helper sends it through the pipe. The
    // test can then collect the status before VLIBCPclose does.
    const pid_t pid = std::stoi(ParseReport(ReadAll(fp)).One("pid"));
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(VLIBCPclose(fp), 0);
}

TEST(ProcPopen, PcloseOfAnotherStreamFailsAndLeavesItOpen) {
    WriteFile("/tmp/file", "x");
    FILE *fp = fopen("/tmp/file", "r");
    ASSERT_NE(fp, nullptr);
    VLIBCErrSet(0, nullptr, 0);
    // The stream comes from fopen and not from VLIBCPopen. It must be refused without being
    // closed, so reading from it still works and fclose remains the test's duty.
    EXPECT_EQ(VLIBCPclose(fp), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_PCLOSE);
    EXPECT_EQ(Where(), "proc_popen.cpp");
    EXPECT_EQ(fgetc(fp), 'x');
    fclose(fp);
}

TEST(ProcPopen, APipeChildHoldsNoEndOfEarlierPipes) {
    // Runs before the pipes are made and so does not mark them. That they stay out of the third
    // child is up to VLIBCPopen.
    CloseOnExecFrom3();
    FILE *writer = VLIBCPopen(Helper(), "w", "--stdin-to", "/tmp/a", nullptr);
    FILE *reader = VLIBCPopen(Helper(), "r", "--out", "x", nullptr);
    ASSERT_NE(writer, nullptr);
    ASSERT_NE(reader, nullptr);
    // Started while the caller holds open ends of the two earlier pipes, neither with
    // close-on-exec. A copy of the writer's end in this child would keep the first one from seeing
    // the end of its input.
    FILE *third = VLIBCPopen(Helper(), "r", "--report", "-", nullptr);
    ASSERT_NE(third, nullptr);
    const std::string thirdPipe = PipeName(fileno(third));
    Report report = ParseReport(ReadAll(third));
    const std::map<int, std::string> fds = {{0, "/dev/null"}, {1, thirdPipe}, {2, "/dev/null"}};
    EXPECT_EQ(report.Fds(), fds);
    EXPECT_EQ(VLIBCPclose(third), 0);

    // The first child sees the end of its input once the caller closes it.
    ASSERT_EQ(fputs("data", writer), 1);
    EXPECT_EQ(VLIBCPclose(writer), 0);
    EXPECT_EQ(ReadFile("/tmp/a"), "data");
    EXPECT_EQ(ReadAll(reader), "x");
    EXPECT_EQ(VLIBCPclose(reader), 0);
}

TEST(ProcPopen, AChildForkedWhileTheListIsLockedStartsWithItFree) {
    // Held across the fork: to the child this looks as if another thread had been in the middle of
    // changing the list.
    VLIBIPopenListLock();
    ChildProcess child([](ChildProcess &) {
        alarm(30);  // a lock left held would spin for ever
        FILE *fp = VLIBCPopen(Helper(), "r", "--out", "x", nullptr);
        if (!fp)
            return 1;
        const bool read = ReadAll(fp) == "x";
        return read && VLIBCPclose(fp) == 0 ? 0 : 2;
    });
    // The parent releases the lock after the child has ended, so the child cannot have profited
    // from that release.
    const int status = child.Wait();
    VLIBIPopenListUnlock();
    EXPECT_EQ(status, 0);
}

// A caller with its standard streams closed: "/dev/null" and the pipe ends
// then get the numbers 0 to 2 themselves, and must still reach the program.
TEST(ProcPopen, StartersWorkForACallerWithoutStandardStreams) {
    ChildProcess caller([](ChildProcess &) {
        CloseOnExecFrom3();
        // From here on an open gets the lowest free number. An end that already has its target
        // number must not be closed after the dup2, and it must lose its close-on-exec flag in
        // another way, since dup2 onto itself changes nothing.
        for (int fd = 0; fd <= 2; ++fd)
            close(fd);
        // With its streams closed this process has nowhere to print to, so its exit status tells
        // which step failed.
        if (VLIBCExecl(Helper(), PROC_FORK_NULL_STDIO, "--report", "/tmp/execl", nullptr) != 0)
            return 1;
        FILE *fp = VLIBCPopen(Helper(), "r", "--report", "-", nullptr);
        if (!fp)
            return 2;
        // The names of the pipes differ from run to run, so they are handed to the parent in files
        // while the stream is open.
        WriteFile("/tmp/read-pipe", PipeName(fileno(fp)));
        WriteFile("/tmp/read", ReadAll(fp));
        if (VLIBCPclose(fp) != 0)
            return 3;
        fp = VLIBCPopen(Helper(), "w", "--stdin-to", "/tmp/in", "--report", "/tmp/write", nullptr);
        if (!fp)
            return 4;
        WriteFile("/tmp/write-pipe", PipeName(fileno(fp)));
        fputs("data", fp);
        return VLIBCPclose(fp) == 0 ? 0 : 5;
    });
    ASSERT_EQ(caller.Wait(), 0);
    const std::string null = "/dev/null";
    EXPECT_EQ(ReadReport("/tmp/execl").Fds(),
              (std::map<int, std::string>{{0, null}, {1, null}, {2, null}}));
    EXPECT_EQ(ParseReport(ReadFile("/tmp/read")).Fds(),
              (std::map<int, std::string>{{0, null}, {1, ReadFile("/tmp/read-pipe")}, {2, null}}));
    EXPECT_EQ(ReadReport("/tmp/write").Fds(),
              (std::map<int, std::string>{{0, ReadFile("/tmp/write-pipe")}, {1, null}, {2, null}}));
    EXPECT_EQ(ReadFile("/tmp/in"), "data");
}

// --- VLIBCProcFgets, VLIBCProcRead, VLIBCProcWrite ---------------------------------

std::atomic<int> g_interrupts{0};
// The pipe end with which the handler lets the blocked call finish, or -1 for none. Atomic, as the
// main thread sets it and the handler runs in the worker.
std::atomic<int> g_feedFd{-1};
// True when a reader is blocked and needs a line; false when a writer is blocked and needs room.
std::atomic<bool> g_feedLine{true};

// On the first interruption only, makes the interrupted call able to finish.
void OnInterrupt(int) {
    // Counted ahead of the early return, because the test waits for this number at each
    // interruption.
    ++g_interrupts;
    // Takes the descriptor and leaves -1 in a single step, so a later interruption finds nothing
    // to feed.
    const int fd = g_feedFd.exchange(-1);
    if (fd < 0)
        return;
    if (g_feedLine) {
        // Checks of the test library do not belong in a signal handler, so a failure ends the
        // process with a status of its own.
        if (write(fd, "line\n", 5) != 5)
            _exit(99);
    } else {
        // As large as a Linux pipe is by default, so one read makes ample room for the single byte
        // of the writer.
        char buf[65536];
        if (read(fd, buf, sizeof buf) <= 0)
            _exit(99);
    }
}

bool BlockedIn(pid_t tid, long number) {
    // The file starts with the number of the system call in which the thread is blocked. For a
    // running thread it holds the word "running", which does not parse as a number and gives
    // false.
    std::ifstream syscall("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long current = -1;
    return (syscall >> current) && current == number;
}

bool WaitUntil(const std::function<bool()> &done) {
    // Up to 2000 pauses of 5 ms, about 10 seconds, before the answer is false.
    for (int i = 0; i < 2000; ++i) {
        if (done())
            return true;
        usleep(5000);
    }
    return false;
}

TEST(ProcRetry, InterruptedCallsAreRetriedUpToThreeTimesAndErrnoIsKept) {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;  // no SA_RESTART
    ASSERT_EQ(sigaction(SIGUSR1, &action, nullptr), 0);
    enum class Io { kRead, kFgets, kWrite };
    for (Io io : {Io::kRead, Io::kFgets, Io::kWrite}) {
        // With 1 the handler feeds the pipe and the second call succeeds. With 3 nothing is fed,
        // and after the third interrupted call the function has to give up with a failure.
        for (int interruptions : {1, 3}) {
            const bool fed = interruptions == 1;
            SCOPED_TRACE(std::to_string(static_cast<int>(io)) + " interrupted " +
                         std::to_string(interruptions) + " times");
            int ends[2];
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
            if (io == Io::kWrite) {  // a full pipe: the write blocks
                // Non-blocking while the pipe is filled, so the write that finds no room ends the
                // loop with -1. The flag is taken off again, as the call under test has to block.
                fcntl(ends[1], F_SETFL, O_NONBLOCK);
                char block[4096] = {};
                while (write(ends[1], block, sizeof block) > 0) {
                }
                fcntl(ends[1], F_SETFL, 0);
            }
            // The stream takes over ends[0]; for that reason the clean-up closes either the stream
            // or the descriptor, but not both.
            FILE *in = io == Io::kFgets ? fdopen(ends[0], "r") : nullptr;
            g_interrupts = 0;
            g_feedLine = io != Io::kWrite;
            // The handler works on the opposite end: it reads from ends[0] to help a writer and
            // writes to ends[1] to help a reader.
            g_feedFd = fed ? (io == Io::kWrite ? ends[0] : ends[1]) : -1;

            std::atomic<pid_t> tid{0};
            std::atomic<bool> done{false};
            // These plain variables are written by the worker and read after join, which orders
            // the accesses.
            long result = 0;
            int errnoAfter = 0;
            char buf[64] = {};
            std::thread worker([&] {
                tid = gettid();
                // A mark that the interrupted calls would overwrite with EINTR; finding it
                // afterwards means that errno was put back.
                errno = 4321;
                if (io == Io::kRead)
                    result = VLIBCProcRead(ends[0], buf, sizeof buf);
                else if (io == Io::kFgets)
                    result = VLIBCProcFgets(buf, sizeof buf, in) ? 1 : -1;
                else
                    result = VLIBCProcWrite(ends[1], "w", 1);
                errnoAfter = errno;
                done = true;
            });
            const long number = io == Io::kWrite ? SYS_write : SYS_read;
            for (int k = 1; k <= interruptions; ++k) {
                // A signal that comes before the thread is inside the system call would interrupt
                // nothing. A tid of 0 means that the worker has not started yet.
                EXPECT_TRUE(WaitUntil([&] { return tid != 0 && BlockedIn(tid, number); }));
                // Aimed at the worker, since a signal to the process could be delivered to the
                // main thread.
                pthread_kill(worker.native_handle(), SIGUSR1);
                // A second SIGUSR1 is not queued while one is pending. Waiting for the handler
                // keeps two signals from merging into one.
                EXPECT_TRUE(WaitUntil([&] { return g_interrupts == k; }));
            }
            if (!WaitUntil([&] { return done.load(); })) {
                ADD_FAILURE() << "a fourth call";
                // The call went on after the third interruption. Calling the handler as a plain
                // function feeds the pipe, so the worker returns and join does not hang.
                g_feedFd = io == Io::kWrite ? ends[0] : ends[1];
                OnInterrupt(0);
            }
            worker.join();
            EXPECT_EQ(errnoAfter, 4321);
            if (fed) {
                // "line\n" has 5 bytes. The 1 is the byte written in the case of write, and for
                // fgets it is what the worker makes of a non-null pointer.
                EXPECT_EQ(result, io == Io::kRead ? 5 : 1);
                if (io != Io::kWrite) {
                    EXPECT_STREQ(buf, "line\n");
                }
            } else {
                EXPECT_EQ(result, -1);
            }
            if (in)
                fclose(in);
            else
                close(ends[0]);
            close(ends[1]);
        }
    }
    signal(SIGUSR1, SIG_DFL);
}

TEST(ProcRetry, BadArgumentsAreRefused) {
    char buf[8];
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    FILE *fp = fdopen(ends[0], "r");
    struct Case {
        const char *name;
        std::function<bool()> refused;
    };
    // Each row spoils one argument and keeps the others valid. A length of 0 is refused as well,
    // where a plain read or write would answer 0.
    const Case cases[] = {
        {"read null buffer", [&] { return VLIBCProcRead(ends[0], nullptr, 8) == -1; }},
        {"read length 0", [&] { return VLIBCProcRead(ends[0], buf, 0) == -1; }},
        {"read negative fd", [&] { return VLIBCProcRead(-1, buf, 8) == -1; }},
        {"write null buffer", [&] { return VLIBCProcWrite(ends[1], nullptr, 8) == -1; }},
        {"write length 0", [&] { return VLIBCProcWrite(ends[1], buf, 0) == -1; }},
        {"write negative fd", [&] { return VLIBCProcWrite(-1, buf, 8) == -1; }},
        {"fgets size 0", [&] { return VLIBCProcFgets(buf, 0, fp) == nullptr; }},
        {"fgets null stream", [&] { return VLIBCProcFgets(buf, 8, nullptr) == nullptr; }},
        {"fgets null buffer", [&] { return VLIBCProcFgets(nullptr, 8, fp) == nullptr; }},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        VLIBCErrSet(0, nullptr, 0);
        EXPECT_TRUE(row.refused());
        EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    }
    // Plain transfers pass through.
    EXPECT_EQ(VLIBCProcWrite(ends[1], "ab\n", 3), 3);
    // Reads exactly the line just written, so the refused writes above have put nothing into the
    // pipe.
    EXPECT_STREQ(VLIBCProcFgets(buf, sizeof buf, fp), "ab\n");
    fclose(fp);
    close(ends[1]);
}

// --- pid files ------------------------------------------------------------------

TEST(ProcPidFile, ReadsOneDecimalPid) {
    struct Case {
        const char *content;
        uint32_t pid;
    };
    // Blanks before the number and text after it are accepted, while a sign is not. 4294967295 is
    // the largest 32-bit value; 4294967297 is 2^32 + 1.
    const Case cases[] = {
        {"123\n", 123},
        {"  77 \n", 77},
        {"42", 42},
        {"12abc", 12},
        {"", 0},
        {"\n", 0},
        {"abc\n", 0},
        {"-1\n", 0},
        {"4294967295\n", 0xFFFFFFFF},
        // Too large for a pid: never wrapped into a small one (this would be 1).
        {"4294967297\n", 0},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.content);
        WriteFile("/tmp/pid", row.content);
        EXPECT_EQ(VLIBCProcReadPidFile("/tmp/pid"), row.pid);
    }
    // A file that cannot be read and a null path give the same value as the content 4294967295. A
    // file that was read but holds no usable number gives 0.
    EXPECT_EQ(VLIBCProcReadPidFile("/tmp/missing"), 0xFFFFFFFFu);
    EXPECT_EQ(VLIBCProcReadPidFile(nullptr), 0xFFFFFFFFu);
}

TEST(ProcPidFile, SignalsOnlyAProcessThatTheFileNames) {
    ChildProcess target([](ChildProcess &self) {
        self.Receive();
        return 0;
    });
    WriteFile("/tmp/live.pid", std::to_string(target.Pid()) + "\n");
    EXPECT_EQ(VLIBCProcIsAliveByPidFile("/tmp/live.pid"), 1);
    // Signal 0 is not delivered; it merely asks whether the process exists and may be signalled.
    EXPECT_EQ(VLIBCProcSignalByPidFile("/tmp/live.pid", 0), 0);
    EXPECT_EQ(VLIBCProcSignalByPidFile("/tmp/live.pid", SIGTERM), 0);
    // For a child ended by a signal Wait answers 128 plus its number, here 128 + 15 = 143.
    EXPECT_EQ(target.Wait(), 128 + SIGTERM);
    // Reaped: the pid names nothing now.
    EXPECT_EQ(VLIBCProcIsAliveByPidFile("/tmp/live.pid"), 0);
    EXPECT_EQ(VLIBCProcIsPidAlive(target.Pid()), 0);

    struct Case {
        const char *name;
        const char *path;
        const char *content;  // null: no file
        int sig;
        uint32_t err;
    };
    // 0 and below would address a process group or every process.
    const Case cases[] = {
        {"gone", "/tmp/live.pid", nullptr, SIGTERM, ERR_PIPE},
        {"empty", "/tmp/f.pid", "", SIGTERM, ERR_OPEN},
        {"zero", "/tmp/f.pid", "0\n", SIGTERM, ERR_OPEN},
        {"minus one", "/tmp/f.pid", "-1\n", SIGTERM, ERR_OPEN},
        {"all ones", "/tmp/f.pid", "4294967295\n", SIGTERM, ERR_OPEN},
        {"missing", "/tmp/missing.pid", nullptr, SIGTERM, ERR_OPEN},
        {"null path", nullptr, nullptr, SIGTERM, ERR_BAD_PARAM},
        {"negative signal", "/tmp/live.pid", nullptr, -1, ERR_BAD_PARAM},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // With null content the file stays as it is: "gone" still holds the pid of the ended
        // child, and for "missing" there is no file at all.
        if (row.content)
            WriteFile(row.path, row.content);
        VLIBCErrSet(0, nullptr, 0);
        EXPECT_EQ(VLIBCProcSignalByPidFile(row.path, row.sig), -1);
        // ERR_PIPE means a proper pid with no process behind it, ERR_OPEN a file that yields no
        // usable pid, and ERR_BAD_PARAM a wrong argument.
        EXPECT_EQ(VLIBCErrGet(), row.err);
        EXPECT_EQ(VLIBCProcIsAliveByPidFile(row.path), 0);
    }
}

TEST(ProcPidFile, APidThatCannotBeSignalledIsAliveButNotSignallable) {
    WriteFile("/tmp/init.pid", "1\n");
    EXPECT_EQ(VLIBCProcIsPidAlive(getpid()), 1);
    // For kill, 0 and negative numbers address process groups, and -1 every process within reach.
    // None of them may pass as a single live process.
    for (pid_t pid : {0, -1, INT_MIN})
        EXPECT_EQ(VLIBCProcIsPidAlive(pid), 0) << pid;
    ChildProcess user([](ChildProcess &self) {
        // The group goes first: once the user id is no longer root's, the process may not change
        // its group any more.
        if (setresgid(4242, 4242, 4242) != 0 || setresuid(4242, 4242, 4242) != 0)
            return 1;
        self.Send(std::to_string(VLIBCProcIsPidAlive(1)) + " " +
                  std::to_string(VLIBCProcIsAliveByPidFile("/tmp/init.pid")));
        return 0;
    });
    // An ordinary user may not signal pid 1, though it exists. The check by pid counts existence;
    // the one by pid file wants a process that can be signalled.
    EXPECT_EQ(user.Receive(), "1 0");
    EXPECT_EQ(user.Wait(), 0);
}

// --- VLIBCProcPs, VLIBCProcIsProcAlive --------------------------------------------

// Helpers that run until their input ends, with `marker` among their
// arguments; their pids come from their reports.
class Marked {
  public:
    Marked(const std::string &marker, int count) {
        for (int i = 0; i < count; ++i) {
            const std::string report = "/tmp/marked-" + std::to_string(i);
            // An old report would satisfy ReadReport at once and give the pid of a process from an
            // earlier test.
            unlink(report.c_str());
            FILE *fp = VLIBCPopen(Helper(), "w", "--note", marker.c_str(), "--report",
                                  report.c_str(), "--stdin-to", "/dev/null", nullptr);
            EXPECT_NE(fp, nullptr);
            // The check above records a failure but does not leave the constructor, so a failed
            // start is skipped. The tests notice it by the size of Pids().
            if (!fp)
                continue;
            streams_.push_back(fp);
            // The report also shows that the program has been executed. Between fork and exec a
            // child still has the command line of the test program, and a search would miss it.
            pids_.push_back(std::stoi(ReadReport(report).One("pid")));
        }
    }
    ~Marked() {
        // Closing the stream ends the helper's input, and VLIBCPclose then waits for it, so no
        // marked process is left for a later search.
        for (FILE *fp : streams_)
            VLIBCPclose(fp);
    }
    const std::vector<pid_t> &Pids() const { return pids_; }

  private:
    std::vector<FILE *> streams_;
    std::vector<pid_t> pids_;
};

// The tests rely on no particular order of the search, so both sides of a comparison are sorted.
std::vector<pid_t> Sorted(std::vector<pid_t> pids) {
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::vector<pid_t> Found(const char *name, int max) {
    std::vector<pid_t> pids(static_cast<size_t>(max), 0);
    const int count = VLIBCProcPs(name, pids.data(), max);
    // A failure of -1 becomes an empty list; cast directly to size_t it would ask for a huge
    // vector.
    pids.resize(static_cast<size_t>(count < 0 ? 0 : count));
    return Sorted(pids);
}

TEST(ProcPs, FindsEveryProcessWhoseCommandLineHoldsTheName) {
    Marked marked("vornmarker-42", 2);
    ASSERT_EQ(marked.Pids().size(), 2u);
    EXPECT_EQ(Found("vornmarker-42", 8), Sorted(marked.Pids()));
    // A substring, also across the blanks that join the arguments.
    EXPECT_EQ(Found("--note vornmarker-4", 8), Sorted(marked.Pids()));
    // Two processes match, but the array has room for one.
    EXPECT_EQ(Found("vornmarker-42", 1).size(), 1u);
    // Without an array the answer is a plain yes or no: 1, although two processes match.
    EXPECT_EQ(VLIBCProcPs("vornmarker-42", nullptr, 0), 1);
    EXPECT_EQ(VLIBCProcIsProcAlive("vornmarker-42"), 1);
    EXPECT_EQ(Found("vorn-nobody-has-this", 8), std::vector<pid_t>{});
    EXPECT_EQ(VLIBCProcPs("vorn-nobody-has-this", nullptr, 0), 0);
    EXPECT_EQ(VLIBCProcIsProcAlive("vorn-nobody-has-this"), 0);
}

TEST(ProcPs, AProcessWithoutCommandLineIsMatchedOnItsStatLine) {
    // A zombie has no command line left, like a kernel thread.
    const pid_t pid = fork();
    if (pid == 0) {
        // Sets the name that the kernel shows in parentheses in /proc/<pid>/stat. It keeps at most
        // 15 characters, and "vornzombie" has 10.
        prctl(PR_SET_NAME, "vornzombie");
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    siginfo_t info{};
    // WNOWAIT waits for the end but does not reap the child, so it is still a zombie when the
    // search runs.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(ReadFile("/proc/" + std::to_string(pid) + "/cmdline"), "");
    EXPECT_EQ(Found("vornzombie", 4), std::vector<pid_t>{pid});
    waitpid(pid, nullptr, 0);
}

TEST(ProcPs, OnTheHostProcessesInsideContainersDoNotCount) {
    Marked marked("vornmarker-77", 2);
    ASSERT_EQ(marked.Pids().size(), 2u);
    // A cgroup v2 line consists of "0::" and the path of the group: here the root group, and below
    // it the scope of a container.
    WriteFile("/tmp/cgroup-host", "0::/\n");
    WriteFile("/tmp/cgroup-docker", "0::/system.slice/docker-0123abcd.scope\n");
    auto bind = [](const std::string &file, pid_t pid) {
        const std::string target = "/proc/" + std::to_string(pid) + "/cgroup";
        // Lays a prepared file over the entry in /proc, so whoever reads the cgroup of this
        // process gets the prepared text. This needs the right to mount.
        ASSERT_EQ(mount(file.c_str(), target.c_str(), nullptr, MS_BIND, nullptr), 0) << target;
    };
    bind("/tmp/cgroup-docker", marked.Pids()[0]);
    bind("/tmp/cgroup-host", marked.Pids()[1]);

    // The group of pid 1 tells the search where it runs. In the root group it is on the host, and
    // the first marked process, shown as part of a container, is left out.
    bind("/tmp/cgroup-host", 1);
    EXPECT_EQ(Found("vornmarker-77", 8), std::vector<pid_t>{marked.Pids()[1]});
    umount("/proc/1/cgroup");
    // Inside a container every process counts.
    bind("/tmp/cgroup-docker", 1);
    EXPECT_EQ(Found("vornmarker-77", 8), Sorted(marked.Pids()));
}

TEST(ProcPs, BadArgumentsAreRefused) {
    SyslogCapture log;
    pid_t pids[2];
    VLIBCErrSet(0, nullptr, 0);
    EXPECT_EQ(VLIBCProcPs(nullptr, pids, 2), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    // An array with room for nothing is refused, whereas no array and a size of 0 together are the
    // accepted form of the yes-or-no question.
    EXPECT_EQ(VLIBCProcPs("x", pids, 0), -1);
    EXPECT_EQ(VLIBCProcPs(nullptr, nullptr, 0), -1);
    EXPECT_TRUE(log.Contains("^proc_ps\\.cpp:[0-9]+ Bad parameters$"));
    VLIBCErrSet(0, nullptr, 0);
    // The answer here is 0 and not -1, so the recorded error is what tells a refused call from a
    // name that was not found.
    EXPECT_EQ(VLIBCProcIsProcAlive(nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
}

}  // namespace
