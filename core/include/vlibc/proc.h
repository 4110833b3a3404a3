// Running other programs: fork with a fixed menu of child set-up steps,
// run-and-wait without a shell, pipes to and from children, retrying I/O,
// pid files and a search of the running processes.
//
// No shell is involved anywhere: the program path goes to execv as it stands
// (no PATH search) and every argument reaches the program as one argument.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>

// Child set-up steps of VLIBCProcForkEx, done in the child in this order
// whatever the order of the bits: nice 0, environment, lock files, standard
// streams, descriptors, second fork, session, working directory.
inline constexpr int PROC_FORK_NULL_STDIO = 0x01;     // 0, 1 and 2 on "/dev/null"
inline constexpr int PROC_FORK_CLOSE_LOCKS = 0x02;    // the thread's held lock files
inline constexpr int PROC_FORK_CLOSE_FDS = 0x04;      // lock files, then every fd from 3
inline constexpr int PROC_FORK_PATH_ENV_ONLY = 0x08;  // empty environment but PATH
inline constexpr int PROC_FORK_CHDIR_ROOT = 0x10;     // working directory "/"
inline constexpr int PROC_FORK_SETSID = 0x20;         // a new session
inline constexpr int PROC_FORK_DAEMON = 0x40;         // detached grandchild
inline constexpr int PROC_FORK_NICE0 = 0x80;          // nice value 0
// VLIBCExecl only: the program runs as the owner of its file, for good.
inline constexpr int PROC_EXEC_OWNER_CRED = 0x100;
// The usual set: everything but PROC_FORK_CLOSE_FDS and PROC_FORK_DAEMON.
inline constexpr int PROC_FORK_STD = 0xBB;

// One stream of VLIBCPopenv that is not closed yet.
struct POPEN_CHILD {
    FILE *stream;
    uint32_t pid;
    POPEN_CHILD *next;
};

// Flushes stdio output and forks; the child does the selected set-up steps.
// Parent: the child's pid; with PROC_FORK_DAEMON 1 once the middle process
// ended with 0, else -1. Child (the grandchild when detached): 0. A failed
// fork: -1 with ERR_FORK. Children must end with _exit.
pid_t VLIBCProcForkEx(int flags);

// Runs `path` with the arguments up to the null pointer in a child set up by
// `flags` and waits for it: the exit code 0-255 (255: it could not be run),
// 0 when the child was reaped elsewhere, -1 with ERR_EXEC when the fork or
// the wait failed or the child was killed by a signal. With PROC_FORK_DAEMON
// it does not wait for the program: 0 when it was started detached, else -1.
int VLIBCExecl(const char *path, int flags, ...) __attribute__((sentinel));

// VLIBCExecl with PROC_FORK_STD; a null argument ends the list.
int VLIBCExecStd(const char *path, const char *a1 = nullptr, const char *a2 = nullptr,
                 const char *a3 = nullptr, const char *a4 = nullptr);

// Runs `path` with `argv` (element 0 included) with the standard streams on
// "/dev/null". Waiting: the exit code, -1 when the wait failed (also when the
// child was reaped elsewhere) or the child was killed. Not waiting: started
// detached, 0, or -1. Records no error.
int VLIBCExecv(const char *path, const char *const argv[], int blWait);

// fork with the child's standard streams on "/dev/null"; no stdio flush.
pid_t VLIBCProcFork();

// A pipe to ("w") or from ("r") the program `path` run with `argv`. Further
// mode letters: "B" the child's output and errors into the pipe, "E" only its
// errors (the last of the two wins; by default only its output), "e" keeps
// the caller's end close-on-exec, "p" runs the program as its file's owner.
// The child keeps the caller's environment, directory and session; the pipes
// of earlier streams do not reach it. A child that cannot run the program
// ends with 127. Null with the error state set on failure.
FILE *VLIBCPopenv(const char *path, const char *mode, const char *const argv[]);
FILE *VLIBCPopen(const char *path, const char *mode, ...) __attribute__((sentinel));

// Closes a stream of VLIBCPopenv and waits for its child: the raw wait status,
// or -1 with ERR_PCLOSE (a stream that is not a pipe of VLIBCPopenv stays
// open) or ERR_BAD_PARAM. A child already reaped elsewhere (the wait fails
// with ECHILD) gives 0, as a success: so does every child while the process
// ignores SIGCHLD or sets SA_NOCLDWAIT, which this call, unlike VLIBCExecl,
// leaves as they are. A caller that must judge the child keeps SIGCHLD at its
// default action.
int VLIBCPclose(FILE *stream);

// fgets, read and write, retried (three calls at most) while interrupted by a
// signal; errno keeps its value from before the call.
char *VLIBCProcFgets(char *buf, int size, FILE *fp);
ssize_t VLIBCProcRead(int fd, void *buf, size_t len);
ssize_t VLIBCProcWrite(int fd, const void *buf, size_t len);

// The decimal pid at the start of the file: 0 when there is none,
// 0xFFFFFFFF when the path is null or the file cannot be opened.
uint32_t VLIBCProcReadPidFile(const char *path);
// Sends `sig` to the pid of the file. 0, or -1: ERR_BAD_PARAM, ERR_OPEN (no
// pid above 0 in the file) or ERR_PIPE (kill failed).
int VLIBCProcSignalByPidFile(const char *path, int sig);
// 1 when signal 0 can be sent to the pid of the file, else 0.
int VLIBCProcIsAliveByPidFile(const char *path);
// 1 when process `pid` exists (kill succeeds or is refused), else 0; a pid of
// 0 or below is never alive.
int VLIBCProcIsPidAlive(pid_t pid);

// Processes whose command line (its first 256 bytes, arguments joined by
// blanks) or else "/proc/<pid>/stat" line holds `name` anywhere. On the host,
// processes inside containers do not count. With `pids`: stores up to `max`
// of them and answers how many; without: 1 at the first one, else 0. -1 on
// bad arguments or when "/proc" cannot be listed.
int VLIBCProcPs(const char *name, pid_t *pids, int max);
// 1 when VLIBCProcPs finds a process of `name`, else 0.
int VLIBCProcIsProcAlive(const char *name);

// --- internal ----------------------------------------------------------------
// The spin lock of the process-wide list of pipe children.
void VLIBIPopenListLock();
void VLIBIPopenListUnlock();
// Registers VLIBIPopenListUnlock as a fork child handler; run by a static
// initialiser at start-up.
void VLIBIPopenAtforkInit();
// 1 when `name` occurs in the process's command line or else its stat line.
int VLIBIProcNameMatch(pid_t pid, const char *name);
// 1 when the first line of the process's cgroup file does not name "docker";
// 0 when it does or cannot be read.
int VLIBIProcIsOutsideDocker(pid_t pid);
