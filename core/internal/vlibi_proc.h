// The one child runner of every library and of the tests: a program started
// with an argument vector (no shell), its standard streams, output file,
// environment and directory set in the child, the wait resumed after EINTR
// and the wait status decoded once. The named process functions (VLIBCExecl,
// VLIBCExecv, VLIBCPopenv, ...) and the driver's command runner are built on
// it. Also the shared child steps: the standard streams on "/dev/null",
// closing inherited descriptors, argument vectors.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdarg>
#include <optional>
#include <vector>

namespace vlibi {

// How a child ended, decoded once from its wait status; or why there is no
// status (it was not started, or the wait failed).
class ChildEnd {
  public:
    static ChildEnd Of(int status);
    // The wait failed with `err`; ECHILD: the child was reaped elsewhere
    // (SIGCHLD ignored or SA_NOCLDWAIT, or another waiter).
    static ChildEnd Unwaited(int err);
    static ChildEnd NotStarted();

    bool Started() const { return started_; }
    // A status was had.
    bool Waited() const { return started_ && err_ == 0; }
    int WaitError() const { return err_; }
    bool ReapedElsewhere() const { return started_ && err_ == ECHILD; }
    bool Exited() const;
    int ExitCode() const;
    bool Signaled() const;
    int Signal() const;
    // The raw wait status (0 without one).
    int Status() const { return status_; }
    // As a shell reports it: the exit code, or 128 plus the signal of a killed
    // child; -1 without a status.
    int ShellCode() const;

  private:
    bool started_ = true;
    int err_ = 0;
    int status_ = 0;
};

// What to run and how the child is set up. Only `argv` is needed.
struct ChildSpec {
    const char *const *argv = nullptr;  // argv[0] included, null-terminated
    const char *path = nullptr;         // the program; argv[0] when null
    // The fork: VLIBCProcForkEx (`setup`, its PROC_FORK_* steps) unless
    // another one is given (VLIBCProcFork, a plain fork under a caller's lock).
    int setup = 0;
    pid_t (*fork)(int setup) = nullptr;
    // Descriptors put on 0, 1 and 2 (-1: as inherited), then standard output
    // onto `output` (created 0666 or truncated), then the directory `cwd`.
    int stdio[3] = {-1, -1, -1};
    const char *output = nullptr;
    const char *cwd = nullptr;
    // A last step of the caller's own, just before the exec; it must not
    // allocate (the child of a threaded process may find the allocator locked).
    void (*beforeExec)(void *context) = nullptr;
    void *context = nullptr;
    const char *const *envp = nullptr;  // the environment; the caller's when null
    bool ownerCred = false;             // run as the owner of the program's file
    int notRunCode = 255;               // exit code when the program cannot be run
    int setupFailedCode = 1;            // ... when a stream, the output or cwd fails
};

// Starts the program: the child's pid, or what the fork answered (-1 on
// failure; with PROC_FORK_DAEMON 1 once started detached). The child
// allocates nothing before the exec unless `ownerCred` or `beforeExec` do.
pid_t StartChild(const ChildSpec &job);
// Waits for `pid`, resumed after EINTR.
ChildEnd WaitForChild(pid_t pid);
// Reaps `pid` when it has ended; nothing while it runs.
std::optional<ChildEnd> PollChild(pid_t pid);
// StartChild, then WaitForChild; NotStarted when the fork failed.
ChildEnd RunChild(const ChildSpec &job);

// For its lifetime, children stay waitable: a SIGCHLD action with
// SA_NOCLDWAIT, or one that ignores SIGCHLD (the same in effect, and inherited
// from whoever started the program), would have the kernel reap them, and
// their failures would go unseen. The action is put back after.
class WaitableChildren {
  public:
    WaitableChildren();
    WaitableChildren(const WaitableChildren &) = delete;
    WaitableChildren &operator=(const WaitableChildren &) = delete;
    ~WaitableChildren();

  private:
    bool removedNoWait_ = false;
    bool removedIgnore_ = false;
};

// Opens "/dev/null" read-write and puts it on descriptors 0, 1 and 2; a failed
// open leaves them as they are.
void NullStdio();

// Closes every descriptor from 3 up: close_range where the kernel has it,
// else a close of each one below the open-file limit.
void CloseDescriptorsFrom3();

// {path, the arguments up to the null pointer, null}.
std::vector<const char *> ArgVector(const char *path, va_list args);

}  // namespace vlibi
