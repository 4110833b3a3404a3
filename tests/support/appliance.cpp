/*
 * Builds the machine a test runs against and drives programs on it: files, tmpfs and loop-backed
 * file systems, scripts that take the place of system programs, user entries, and child processes.
 * Failed system calls mostly end in Fail, which throws with the text of errno. Programs start in
 * RunProgram and forked test code in RunInChild; both hand their pipes to Collect, which reads the
 * output to its end before it waits for the child. LoopImage, ChildProcess and FlockHolder own
 * kernel resources and give them back in their destructors, so their scope sets how long a device,
 * process or lock lasts.
 */
#include "appliance.h"

#include "internal/vlibi_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "internal/vlibi_proc.h"

// POSIX leaves this declaration to the program; ChildEnvironment walks the array.
extern char **environ;

namespace vorn::test {

namespace {

// The type that statfs reports for an overlayfs mount.
constexpr long kOverlayMagic = 0x794c7630;

// errno is read here, not at the failing call, so a call in between can change the message. The
// LoopImage constructor saves the value around close() for that reason.
[[noreturn]] void Fail(const std::string &what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// "/a/b" gives "/a", "/a" gives "/" and "a" gives "."; the last two are where the recursion of
// MakeDirs stops.
std::string Parent(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// For setup steps that a test cannot go on without: a non-zero status becomes an exception that
// carries the program's error output.
void MustRun(const std::vector<std::string> &argv) {
    RunResult r = RunProgram(argv);
    if (r.status != 0) {
        errno = 0;
        throw std::runtime_error(argv[0] + " failed (" + std::to_string(r.status) + "): " + r.err);
    }
}

}  // namespace

// Both signs are required: the marker file and an overlay as the root file system.
// InstallBuiltProgram relies on this before it replaces a system program.
bool InSandbox() {
    struct statfs fs {};
    return PathExists("/run/appliance-sandbox/active") && statfs("/", &fs) == 0 &&
           fs.f_type == kOverlayMagic;
}

// Climbs to the nearest existing ancestor and creates the missing directories on the way back
// down. An existing path keeps its mode.
void MakeDirs(const std::string &path, mode_t mode) {
    if (path.empty() || path == "/" || path == ".")
        return;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0)
        return;
    MakeDirs(Parent(path), mode);
    // EEXIST is accepted because another process may create the directory between the stat and
    // this call.
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        Fail("mkdir " + path);
}

// Creates missing parent directories and replaces the content of an existing file in place,
// keeping its inode. Callers that need a new inode unlink the path first.
void WriteFile(const std::string &path, std::string_view content, mode_t mode) {
    MakeDirs(Parent(path));
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        Fail("open " + path);
    size_t done = 0;
    // write() may take only part of the data, so the loop goes on from what was accepted.
    while (done < content.size()) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n <= 0) {
            close(fd);
            Fail("write " + path);
        }
        done += static_cast<size_t>(n);
    }
    // open() applies the mode only to a new file and reduces it by the umask; this sets it exactly
    // in both cases.
    fchmod(fd, mode);
    close(fd);
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Fail("read " + path);
    std::ostringstream ss;
    // An empty file inserts nothing and sets the failbit of ss, but str() still returns the empty
    // string.
    ss << in.rdbuf();
    return ss.str();
}

bool IsDirectory(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void RemoveTree(const std::string &path) {
    // With -f a path that does not exist counts as success, and "--" keeps a path that starts with
    // a dash from being read as an option.
    const RunResult rm = RunProgram({"/bin/rm", "-rf", "--", path});
    if (rm.status != 0 || PathExists(path))
        throw std::runtime_error("rm -rf " + path + " left it in place (status " +
                                 std::to_string(rm.status) + "): " + rm.err);
}

std::vector<std::string> ListDir(const std::string &path) {
    std::vector<std::string> names;
    DIR *dir = opendir(path.c_str());
    if (!dir)
        Fail("opendir " + path);
    while (dirent *ent = readdir(dir)) {
        std::string name = ent->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    // readdir gives names in an order that depends on the file system; sorting lets callers
    // compare the result with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

void MountTmpfs(const std::string &dir, uint64_t size_bytes, std::string_view extra) {
    MakeDirs(dir);
    std::string opts = "size=" + std::to_string(size_bytes);
    if (!extra.empty())
        opts += "," + std::string(extra);
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, opts.c_str()) != 0)
        Fail("mount tmpfs " + dir);
}

void Unmount(const std::string &dir) {
    // A busy mount refuses the plain unmount. The lazy one then takes it out of the tree at once,
    // and the kernel finishes when its last user is gone.
    if (umount2(dir.c_str(), 0) != 0 && umount2(dir.c_str(), MNT_DETACH) != 0)
        Fail("umount " + dir);
}

// --- LoopImage -----------------------------------------------------------------

LoopImage::LoopImage(std::string image, uint64_t size_bytes, std::string_view fstype)
    : image_(std::move(image)) {
    MakeDirs(Parent(image_));
    {
        int fd = open(image_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            Fail("create " + image_);
        // Extending the empty file allocates no data blocks, so a large image costs little until
        // it is written to.
        if (ftruncate(fd, static_cast<off_t>(size_bytes)) != 0)
            Fail("truncate " + image_);
        close(fd);
    }
    // -F makes the ext tools accept a regular file instead of a block device. An empty fstype
    // leaves the image blank, for a caller that wants a bare device.
    if (fstype == "ext2" || fstype == "ext4")
        MustRun({"/sbin/mkfs." + std::string(fstype), "-q", "-F", image_});
    else if (fstype == "vfat")
        MustRun({"/sbin/mkfs.vfat", image_});
    else if (!fstype.empty())
        throw std::runtime_error("unknown file system " + std::string(fstype));

    int backing = open(image_.c_str(), O_RDWR | O_CLOEXEC);
    if (backing < 0)
        Fail("open " + image_);
    int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0)
        Fail("open /dev/loop-control");
    // LOOP_CTL_GET_FREE names a free device but does not reserve it, so another process can attach
    // it first. Only that case, EBUSY, is tried again with a newly asked number, up to 100 times
    // with 2 ms between, which is about 0.2 seconds of sleep in all.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        int n = ioctl(control, LOOP_CTL_GET_FREE);
        if (n < 0)
            Fail("LOOP_CTL_GET_FREE");
        // A new device's node exists only in the host's /dev: make ours from sysfs.
        std::string dev_text;
        std::ifstream("/sys/block/loop" + std::to_string(n) + "/dev") >> dev_text;
        const std::string_view text = dev_text;
        const size_t colon = text.find(':');
        // The text "7:3" gives major 7 and minor 3. A part that does not parse falls back to 7,
        // the major number of loop devices on Linux, and to n as the minor.
        const unsigned maj = vlibi::ParseNumber<unsigned>(text.substr(0, colon)).value_or(7);
        const unsigned min = colon == text.npos
                                 ? static_cast<unsigned>(n)
                                 : vlibi::ParseNumber<unsigned>(text.substr(colon + 1))
                                       .value_or(static_cast<unsigned>(n));
        device_ = "/dev/loop" + std::to_string(n);
        dev_ = makedev(maj, min);
        if (mknod(device_.c_str(), S_IFBLK | 0660, dev_) != 0 && errno != EEXIST)
            Fail("mknod " + device_);
        int fd = open(device_.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            Fail("open " + device_);
        loop_config config{};
        config.fd = static_cast<__u32>(backing);
        // The kernel detaches the image at the last close of the device, so a test process that is
        // killed leaves no device attached. It also means that fd_ must stay open while the image
        // is in use.
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        // config starts zeroed and one byte is held back, so a cut name still ends in NUL. The
        // name only informs; the image is attached through config.fd.
        std::strncpy(reinterpret_cast<char *>(config.info.lo_file_name), image_.c_str(),
                     LO_NAME_SIZE - 1);
        if (ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
            fd_ = fd;
            break;
        }
        // Saved because close() may overwrite errno, which decides between another attempt and
        // failure.
        int err = errno;
        close(fd);
        if (err != EBUSY) {
            errno = err;
            Fail("LOOP_CONFIGURE " + device_);
        }
        // Another sandbox is attaching the same free device: let it finish.
        usleep(2000);
    }
    close(control);
    // The attached device holds its own reference to the image file, so this descriptor is no
    // longer needed.
    close(backing);
    if (fd_ < 0)
        Fail("no free loop device");
    std::ofstream("/run/appliance-sandbox/loops", std::ios::app) << device_ << "\n";
}

LoopImage::~LoopImage() {
    // Newest first, so a mount inside another comes off before the one that holds it. Errors are
    // ignored, and the lazy flag copes with mounts still in use.
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it)
        umount2(it->c_str(), MNT_DETACH);
    for (const std::string &node : aliases_)
        unlink(node.c_str());
    if (fd_ >= 0) {
        // If something else still has the device open, the kernel puts off the detach until the
        // last close.
        ioctl(fd_, LOOP_CLR_FD, 0);
        close(fd_);
    }
}

// Makes a second node with the same device number, so the image can also be reached under the name
// the tested program expects. Whatever stood at that path is removed first, and the destructor
// removes the node.
void LoopImage::Alias(const std::string &node) {
    MakeDirs(Parent(node));
    unlink(node.c_str());
    if (mknod(node.c_str(), S_IFBLK | 0660, dev_) != 0)
        Fail("mknod " + node);
    aliases_.push_back(node);
}

void LoopImage::Mount(const std::string &dir, std::string_view fstype, unsigned long flags) {
    MakeDirs(dir);
    if (mount(device_.c_str(), dir.c_str(), std::string(fstype).c_str(), flags, nullptr) != 0)
        Fail("mount " + device_ + " " + dir);
    // Recorded only after a successful mount, so the destructor does not unmount something that
    // was there before.
    mounts_.push_back(dir);
}

void LoopImage::Unmount(const std::string &dir) {
    // Qualified, because the member function hides the free function of the same name.
    vorn::test::Unmount(dir);
    mounts_.erase(std::remove(mounts_.begin(), mounts_.end(), dir), mounts_.end());
}

// --- kernel entries ---------------------------------------------------------------

void SetKernelEntry(const std::string &name, std::string_view content) {
    // The tmpfs hides the real entries, so only names written through here exist afterwards. It is
    // mounted once per process, since a second mount would cover the entries already written.
    static bool mounted = false;
    if (!mounted) {
        if (mount("tmpfs", "/proc/sys/kernel", "tmpfs", 0, "mode=0755") != 0)
            Fail("mount tmpfs /proc/sys/kernel");
        mounted = true;
    }
    WriteFile("/proc/sys/kernel/" + name, content);
}

// --- StandIn -------------------------------------------------------------------------

namespace {

// Makes one shell word of any text: it's becomes 'it'\''s', where the quote is closed, an escaped
// quote added and the quote opened again.
std::string ShellQuote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

}  // namespace

StandIn::StandIn(std::string path, std::string out, int status, std::string script)
    : path_(std::move(path)) {
    std::string base = path_;
    // "/bin/cp" becomes "_bin_cp", which keeps the record and answer files of different paths side
    // by side in one directory.
    std::replace(base.begin(), base.end(), '/', '_');
    record_ = "/run/stand-in/" + base + ".calls";
    const std::string answer = "/run/stand-in/" + base + ".out";
    WriteFile(answer, out);
    WriteFile(record_, "");
    // Each call: its arguments NUL-terminated, then an empty argument as the end mark.
    std::string text = "#!/bin/sh\n";
    // printf repeats its format for each argument, so "/bin/cp a b" is recorded as "/bin/cp", "a"
    // and "b", each followed by NUL. $0 comes first, so each recorded call has at least one entry.
    text += "printf '%s\\0' \"$0\" \"$@\" >> " + ShellQuote(record_) + "\n";
    text += "printf '\\0' >> " + ShellQuote(record_) + "\n";
    text += "cat " + ShellQuote(answer) + "\n";
    // Runs after the call is recorded and the answer printed. A script that exits by itself sets
    // its own status, and the line after it is not reached.
    text += script + "\n";
    text += "exit " + std::to_string(status) + "\n";
    // Without this, WriteFile would write through a symlink or into an inode shared with other
    // names, and so change more than this path.
    unlink(path_.c_str());
    WriteFile(path_, text, 0755);
}

std::vector<std::vector<std::string>> StandIn::Calls() const {
    std::string data = ReadFile(record_);
    std::vector<std::vector<std::string>> calls;
    std::vector<std::string> current;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t end = data.find('\0', pos);
        // Text without its closing NUL is dropped, and a call whose end mark is not yet written is
        // not returned.
        if (end == std::string::npos)
            break;
        std::string arg = data.substr(pos, end - pos);
        pos = end + 1;
        if (arg.empty() && !current.empty()) {
            calls.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(std::move(arg));
        }
    }
    return calls;
}

// --- users -------------------------------------------------------------------------

namespace {

void AppendLine(const std::string &path, const std::string &line) {
    std::ofstream out(path, std::ios::app);
    out << line << '\n';
    // One check covers both the open and the write, because a stream that failed stays failed.
    if (!out.flush())
        Fail("append to " + path);
}

}  // namespace

void AddUser(const std::string &name, uid_t uid, gid_t gid) {
    AppendLine("/etc/passwd",
               name + ":x:" + std::to_string(uid) + ":" + std::to_string(gid) + "::/:/bin/false");
}

void AddGroup(const std::string &name, gid_t gid, const std::vector<std::string> &members) {
    // Group "staff" with id 50 and members a and b gives "staff:x:50:a,b"; without members the
    // line ends at the last colon.
    std::string line = name + ":x:" + std::to_string(gid) + ":";
    for (size_t i = 0; i < members.size(); ++i)
        line += (i ? "," : "") + members[i];
    AppendLine("/etc/group", line);
}

// --- ChildProcess --------------------------------------------------------------------

ChildProcess::ChildProcess(std::function<int(ChildProcess &)> body) {
    // Close-on-exec keeps programs started by either side from inheriting the pipe ends, which
    // would hide the end of input from the reader.
    if (pipe2(to_child_, O_CLOEXEC) != 0 || pipe2(to_parent_, O_CLOEXEC) != 0)
        Fail("pipe");
    // Text still buffered here would be copied by fork and written by both processes.
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0)
        Fail("fork");
    if (pid_ == 0) {
        in_child_ = true;
        // Each side drops the ends it does not use. If the child kept this one, its Receive would
        // not see the end of input when the parent goes away.
        close(to_child_[1]);
        close(to_parent_[0]);
        // Stays the exit code when body throws.
        int result = 125;
        try {
            result = body(*this);
        } catch (...) {
        }
        std::fflush(nullptr);
        // Leaves without running the exit handlers and destructors that the child copied from the
        // test process.
        _exit(result);
    }
    close(to_child_[0]);
    close(to_parent_[1]);
}

ChildProcess::~ChildProcess() {
    // A child that was already waited for is left alone, since its process number may belong to
    // another process by now.
    if (!reaped_) {
        kill(pid_, SIGKILL);
        Wait();
    }
    close(to_child_[1]);
    close(to_parent_[0]);
}

int ChildProcess::Wait() {
    // A child can be waited for only once, so later calls return the stored status.
    if (reaped_)
        return status_;
    const vlibi::ChildEnd end = vlibi::WaitForChild(pid_);
    if (!end.Waited())
        Fail("waitpid");
    reaped_ = true;
    status_ = end.ShellCode();
    return status_;
}

void ChildProcess::Send(std::string_view line) {
    std::string data = std::string(line) + "\n";
    int fd = in_child_ ? to_parent_[1] : to_child_[1];
    if (write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
        Fail("write to the other process");
}

std::string ChildProcess::Receive() {
    int fd = in_child_ ? to_child_[0] : to_parent_[0];
    std::string line;
    char c;
    // Read byte by byte so that nothing after the newline is consumed; it stays in the pipe for
    // the next call. At the end of input the text read so far is returned, so an empty result can
    // mean an empty line or a closed pipe.
    while (read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

// --- Run -----------------------------------------------------------------------------

namespace {

void DrainPipes(int out_fd, int err_fd, RunResult &result) {
    // Both pipes are watched together, because a child blocked on a full error pipe would never
    // finish the output being read.
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string *sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    char buf[8192];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed pipe may report POLLHUP without POLLIN; the read that follows then returns
            // 0 and retires the entry.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                // poll() skips negative descriptors, so the finished pipe can keep its slot.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

// Reads a child's output to its end, then waits for the child.
RunResult Collect(pid_t pid, int out_fd, int err_fd) {
    RunResult result;
    // Has to come before the wait: a child with more output than the pipe holds cannot exit until
    // it is read. The end comes only when every holder of the write ends has closed them,
    // including processes the child left running.
    DrainPipes(out_fd, err_fd, result);
    result.status = vlibi::WaitForChild(pid).ShellCode();
    return result;
}

}  // namespace

FlockHolder::FlockHolder(const std::string &path) {
    int ready[2], release[2];
    if (pipe2(ready, O_CLOEXEC) || pipe2(release, O_CLOEXEC))
        Fail("pipe");
    pid_ = fork();
    if (pid_ < 0)
        Fail("fork");
    if (pid_ == 0) {
        close(ready[0]);
        // The child waits for the end of input on the release pipe, which would not come while it
        // held this copy of the write end. The end also comes when the parent dies, so the lock
        // does not outlive it.
        close(release[1]);
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        char c = 'L';
        if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(ready[1], &c, 1) != 1)
            _exit(1);
        // Held until the parent closes its end.
        while (read(release[0], &c, 1) > 0) {
        }
        _exit(0);
    }
    // With this copy closed, a child that exits without the lock makes the read below return 0
    // instead of blocking.
    close(ready[1]);
    close(release[0]);
    release_fd_ = release[1];
    char c = 0;
    // Waits for the byte that the child sends after taking the lock, so the lock is held once the
    // constructor returns.
    ssize_t n = read(ready[0], &c, 1);
    close(ready[0]);
    if (n != 1) {
        Release();
        errno = 0;
        throw std::runtime_error("lock holder could not lock " + path);
    }
}

FlockHolder::~FlockHolder() {
    Release();
}

void FlockHolder::Release() {
    // Makes a second call harmless, such as the destructor's after an explicit release.
    if (pid_ < 0)
        return;
    close(release_fd_);
    release_fd_ = -1;
    // The lock goes when the child exits, so waiting here means that it is free on return.
    vlibi::WaitForChild(pid_);
    pid_ = -1;
}

std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string> &extra) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        std::string_view entry(*e);
        // Names are compared up to the "=", so with PATH in extra the inherited PATH is left out
        // and the result has a single entry for it.
        if (!extra.count(std::string(entry.substr(0, entry.find('=')))))
            env.emplace_back(entry);
    }
    for (const auto &[name, value] : extra)
        env.push_back(name + "=" + value);
    return env;
}

// The pointers lead into texts, which must outlive the array and stay unchanged; RunProgram keeps
// its environment strings in a local for this. The closing null pointer is the end mark that exec
// requires.
std::vector<char *> ExecArray(const std::vector<std::string> &texts) {
    std::vector<char *> out;
    for (const std::string &text : texts)
        out.push_back(const_cast<char *>(text.c_str()));
    out.push_back(nullptr);
    return out;
}

namespace {

void IgnoreSigchld(void *) {
    // An ignored signal stays ignored across exec, unlike a handler, so the started program begins
    // with this setting.
    signal(SIGCHLD, SIG_IGN);
}

}  // namespace

RunResult RunProgram(const std::vector<std::string> &argv, const RunOptions &options) {
    const std::vector<std::string> env_text = ChildEnvironment(options.env);
    const std::vector<char *> args = ExecArray(argv);
    const std::vector<char *> envp = ExecArray(env_text);

    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
        Fail("pipe");
    vlibi::ChildSpec job;
    job.argv = args.data();
    job.envp = envp.data();
    job.stdio[0] = in_pipe[0];
    job.stdio[1] = out_pipe[1];
    job.stdio[2] = err_pipe[1];
    job.cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
    if (options.sigchldIgnored)
        job.beforeExec = IgnoreSigchld;
    job.notRunCode = 127;
    job.setupFailedCode = 126;
    const pid_t pid = vlibi::StartChild(job);
    if (pid < 0)
        Fail("fork");
    // While this process held the write ends of the output pipes, DrainPipes would not see their
    // end.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // Small inputs only: written before reading, which cannot block on a pipe buffer.
    if (!options.input.empty() &&
        write(in_pipe[1], options.input.data(), options.input.size()) < 0) {
    }
    // Gives a program that reads its standard input the end of it, at once when there is no input.
    close(in_pipe[1]);
    return Collect(pid, out_pipe[0], err_pipe[0]);
}

// The work runs on a copy of the process, so changes it makes to variables do not reach the test;
// only its output and exit status come back. A returning work gives 0, and a std::exception gives
// 125 with its text on the error output.
RunResult RunInChild(const std::function<void()> &work) {
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
        Fail("pipe");
    std::fflush(nullptr);  // nothing buffered here is written twice
    pid_t pid = fork();
    if (pid < 0)
        Fail("fork");
    if (pid == 0) {
        // The duplicates do not carry close-on-exec, so programs started by the work write into
        // the same pipes.
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // An exception must not unwind into the test framework's copy of the test.
        int status = 0;
        try {
            work();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s\n", e.what());
            status = 125;
        }
        std::fflush(nullptr);
        _exit(status);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    return Collect(pid, out_pipe[0], err_pipe[0]);
}

std::string BuiltProgram(std::string_view name) {
    return JoinPath(VORN_TEST_BIN_DIR, name);
}

void InstallBuiltProgram(std::string_view name, const std::string &path) {
    if (!InSandbox()) {
        // No system call failed here, so errno is set for the message that Fail builds.
        errno = EPERM;
        Fail("install " + path + " outside the sandbox");
    }
    // Read before the old program is unlinked, so a missing build leaves the installed one in
    // place.
    std::string program = ReadFile(BuiltProgram(name));
    // A new inode, so that a copy still running keeps its own text.
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        Fail("unlink " + path);
    WriteFile(path, program, 0755);
}

void InstallStandInCksum() {
    InstallBuiltProgram("cksum-standin", "/usr/bin/cksum");
}

}  // namespace vorn::test
