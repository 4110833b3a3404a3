// Helpers for tests that run inside the appliance sandbox (tools/sandbox):
// fixture files, loop-device images with real file systems under appliance
// device names, kernel entries, stand-in tools, syslog capture and running
// programs. They use the appliance's real absolute paths, which is safe only
// inside the sandbox; the test main refuses to run anywhere else.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/vlibi_path.h"
#include "syslog_capture.h"

namespace vorn::test {

// True inside the appliance sandbox (its marker and an overlay root).
bool InSandbox();

// --- files ---------------------------------------------------------------
void MakeDirs(const std::string &path, mode_t mode = 0755);
// Writes `content` to `path` (parents created), then applies `mode`.
void WriteFile(const std::string &path, std::string_view content, mode_t mode = 0644);
std::string ReadFile(const std::string &path);
// The product's own existence test (lstat) and path joining.
using vlibi::JoinPath;
using vlibi::PathExists;
inline bool Exists(const std::string &path) {
    return PathExists(path);
}
// True when `path` (links followed) is a directory.
bool IsDirectory(const std::string &path);
// Removes `path` and everything below it; fails the test when something remains.
void RemoveTree(const std::string &path);
// Names of the entries of a directory, sorted, without "." and "..".
std::vector<std::string> ListDir(const std::string &path);

// --- mounts ----------------------------------------------------------------
// A tmpfs of `size_bytes` at `dir` (created), so that free space is exact.
void MountTmpfs(const std::string &dir, uint64_t size_bytes, std::string_view extra = "");
void Unmount(const std::string &dir);

// A file system image attached to a loop device, optionally under an appliance
// device name such as "/dev/vornboot2". Detached when the object goes, and by
// the sandbox when a test dies.
class LoopImage {
  public:
    // fstype: "ext2", "ext4", "vfat" or "" (no file system).
    LoopImage(std::string image, uint64_t size_bytes, std::string_view fstype);
    LoopImage(const LoopImage &) = delete;
    LoopImage &operator=(const LoopImage &) = delete;
    ~LoopImage();

    const std::string &Device() const { return device_; }
    const std::string &Image() const { return image_; }
    dev_t Dev() const { return dev_; }
    // Makes a block node `node` for this device (for example "/dev/sda1").
    void Alias(const std::string &node);
    // Mounts the device at `dir` (created) for the test's own use.
    void Mount(const std::string &dir, std::string_view fstype, unsigned long flags = 0);
    void Unmount(const std::string &dir);

  private:
    std::string image_;
    std::string device_;
    dev_t dev_ = 0;
    int fd_ = -1;
    std::vector<std::string> aliases_;
    std::vector<std::string> mounts_;
};

// --- kernel entries ----------------------------------------------------------
// Puts a tmpfs over /proc/sys/kernel (once per process) and writes `name` there.
void SetKernelEntry(const std::string &name, std::string_view content);

// --- stand-in tools --------------------------------------------------------
// An executable at an appliance tool path that records each call's argv and
// answers: writes `out` to its standard output, then runs `script` (shell
// text; may be empty) and exits with `status`.
class StandIn {
  public:
    explicit StandIn(std::string path, std::string out = "", int status = 0,
                     std::string script = "");
    // argv of every call so far, argv[0] included.
    std::vector<std::vector<std::string>> Calls() const;
    const std::string &Path() const { return path_; }

  private:
    std::string path_;
    std::string record_;
};

// --- users -------------------------------------------------------------------
// Adds a user (home "/", shell "/bin/false") and a group to the sandbox's
// /etc/passwd and /etc/group; `members` are the group's supplementary members.
void AddUser(const std::string &name, uid_t uid, gid_t gid);
void AddGroup(const std::string &name, gid_t gid, const std::vector<std::string> &members = {});

// --- child processes -----------------------------------------------------------
// Runs `body` in a forked child that ends with the body's result as its exit
// status (125 when it throws). For work that must happen in another process
// (lock contention) or that changes the process for good (credentials).
// Assertions inside the body do not reach the test: the body reports through
// its result and through Send. The child is killed and reaped if the object
// goes first.
class ChildProcess {
  public:
    explicit ChildProcess(std::function<int(ChildProcess &)> body);
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ~ChildProcess();

    pid_t Pid() const { return pid_; }
    // Exit status, or 128 + signal.
    int Wait();
    // One line to the other side (from the test to the child, or back).
    void Send(std::string_view line);
    // The next line from the other side; "" when it closed its end.
    std::string Receive();

  private:
    pid_t pid_ = -1;
    int to_child_[2] = {-1, -1};
    int to_parent_[2] = {-1, -1};
    bool in_child_ = false;
    bool reaped_ = false;
    int status_ = -1;
};

// --- advisory locks ----------------------------------------------------------
// A child process that holds an exclusive flock on `path` (created when
// absent), as another program of the appliance would, until Release().
class FlockHolder {
  public:
    explicit FlockHolder(const std::string &path);
    FlockHolder(const FlockHolder &) = delete;
    FlockHolder &operator=(const FlockHolder &) = delete;
    ~FlockHolder();
    // Ends the child; the lock is free when this returns.
    void Release();

  private:
    pid_t pid_ = -1;
    int release_fd_ = -1;
};

// --- programs ----------------------------------------------------------------
struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};
struct RunOptions {
    std::string cwd;
    std::string input;
    std::map<std::string, std::string> env;  // added to (or replacing in) the environment
    bool sigchldIgnored = false;             // started with SIGCHLD ignored, as exec passes it on
};
RunResult RunProgram(const std::vector<std::string> &argv, const RunOptions &options = {});
// The environment of a child: this process's with `extra` added or replacing.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string> &extra);
// The null-terminated array of C strings that exec takes; `texts` outlives it.
std::vector<char *> ExecArray(const std::vector<std::string> &texts);

// Runs `work` in a forked child with its standard output and error captured;
// the child ends with status 0 when `work` returns (125 when it throws). The child starts from this
// process's state, so what a library keeps once per process starts over in
// each child as long as this process never asked. `work` must not use the
// test's assertions: it reports through its output.
RunResult RunInChild(const std::function<void()> &work);

// Path of a program built by this project (the build's bin directory).
std::string BuiltProgram(std::string_view name);

// Copies the built program `name` to `path` (mode 0755), replacing what is
// there. Refuses outside the sandbox: `path` is usually one of the host's tools.
void InstallBuiltProgram(std::string_view name, const std::string &path);
// The project's cksum-standin at "/usr/bin/cksum", where the appliance has its
// own tool (the host's GNU cksum refuses "-o 3").
void InstallStandInCksum();

}  // namespace vorn::test
