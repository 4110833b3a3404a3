// appliance-sandbox: runs one command inside a throw-away appliance root.
//
// The product code uses the appliance's real absolute paths, so tests must
// never run it on the host. This runner gives the command:
//   - private mount, IPC, UTS, PID and network namespaces ("/" made private
//     recursively);
//   - an overlay of "/" whose upper layer lives on a fresh tmpfs (chrooted into);
//   - fresh tmpfs on /tmp and /run, a fresh proc with /proc/sys read-only;
//   - a private /dev holding only harmless nodes and the loop nodes;
//   - its working directory, the command's directory and every --keep
//     directory (the project's trees, wherever they are) as overlays of their
//     own, so that writes stay inside.
// Everything the command writes vanishes with the namespace. Loop devices that
// tests attach use autoclear, so they are released when the namespace dies;
// the ones recorded in /run/appliance-sandbox/loops are also cleared here.
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/loop.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char *kStage = "/tmp";  // mount point for the staging tmpfs, private to us
constexpr const char *kMarkerDir = "/run/appliance-sandbox";

[[noreturn]] void Die(const std::string &what) {
    std::fprintf(stderr, "appliance-sandbox: %s: %s\n", what.c_str(), std::strerror(errno));
    std::_Exit(125);
}

// The host lacks what the sandbox is built from: said once, plainly, instead
// of every test failing somewhere inside.
[[noreturn]] void Refuse(const std::string &why) {
    std::fprintf(stderr, "appliance-sandbox: %s\n", why.c_str());
    std::_Exit(125);
}

constexpr const char *kUsage =
    "usage: appliance-sandbox [--keep DIR]... [--] command [args...]\n"
    "       appliance-sandbox --help\n"
    "\n"
    "Runs command as root in a throw-away appliance root: private mount, IPC, UTS,\n"
    "PID and network namespaces; an overlay of \"/\" on a fresh tmpfs; fresh /tmp,\n"
    "/run and /proc (/proc/sys read-only); a private /dev with harmless nodes and\n"
    "the loop nodes only, never the host's disks. What the command writes is gone\n"
    "when it ends, and the loop devices it attached are released.\n"
    "\n"
    "  --keep DIR  show DIR as it is on the host (writes still stay inside); the\n"
    "              working directory and the command's directory always are\n"
    "  --          ends the options (a command that begins with \"-\")\n"
    "\n"
    "The host must offer root, mount, IPC, UTS, PID and network namespaces,\n"
    "overlayfs, tmpfs and loop devices (/dev/loop-control).\n"
    "Exit status: the command's (128+N when signal N ended it), 127 when it cannot\n"
    "be run, 125 when the sandbox cannot be built, 2 on bad usage.\n";

// The tests and the simulated appliance attach disk images to loop devices.
void CheckLoopDevices() {
    const int fd = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        Refuse("loop devices are not available (/dev/loop-control: " +
               std::string(std::strerror(errno)) +
               "): load the loop module, or give the container /dev/loop-control and the "
               "/dev/loop* nodes");
    close(fd);
}

void Mount(const char *src, const std::string &dst, const char *type, unsigned long flags,
           const char *data = nullptr) {
    if (mount(src, dst.c_str(), type, flags, data) != 0)
        Die("mount " + dst);
}

void MakeDir(const std::string &path, mode_t mode) {
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        Die("mkdir " + path);
}

void MakeNode(const std::string &path, mode_t mode, dev_t dev) {
    if (mknod(path.c_str(), mode, dev) != 0 && errno != EEXIST)
        Die("mknod " + path);
    chmod(path.c_str(), mode & 07777);
}

void Symlink(const char *target, const std::string &path) {
    if (symlink(target, path.c_str()) != 0 && errno != EEXIST)
        Die("symlink " + path);
}

// Loop nodes of the host, read before /dev is replaced.
std::vector<std::pair<std::string, dev_t>> HostLoopNodes() {
    std::vector<std::pair<std::string, dev_t>> nodes;
    DIR *dir = opendir("/dev");
    if (!dir)
        return nodes;
    while (dirent *ent = readdir(dir)) {
        std::string name = ent->d_name;
        if (name.rfind("loop", 0) != 0 || name == "loop-control")
            continue;
        struct stat st {};
        if (stat(("/dev/" + name).c_str(), &st) == 0 && S_ISBLK(st.st_mode) &&
            major(st.st_rdev) == 7)
            nodes.emplace_back(name, st.st_rdev);
    }
    closedir(dir);
    return nodes;
}

void BuildDev(const std::string &root) {
    const auto loops = HostLoopNodes();
    const std::string dev = root + "/dev";
    Mount("tmpfs", dev, "tmpfs", MS_NOSUID, "mode=0755");
    struct Node {
        const char *name;
        mode_t mode;
        unsigned maj, min;
    };
    const Node nodes[] = {
        {"null", S_IFCHR | 0666, 1, 3},
        {"zero", S_IFCHR | 0666, 1, 5},
        {"full", S_IFCHR | 0666, 1, 7},
        {"random", S_IFCHR | 0666, 1, 8},
        {"urandom", S_IFCHR | 0666, 1, 9},
        {"tty", S_IFCHR | 0666, 5, 0},
        {"loop-control", S_IFCHR | 0660, 10, 237},
    };
    for (const Node &n : nodes)
        MakeNode(dev + "/" + n.name, n.mode, makedev(n.maj, n.min));
    for (const auto &[name, rdev] : loops)
        MakeNode(dev + "/" + name, S_IFBLK | 0660, rdev);
    MakeDir(dev + "/pts", 0755);
    Mount("devpts", dev + "/pts", "devpts", MS_NOSUID | MS_NOEXEC,
          "newinstance,ptmxmode=0666,mode=0620");
    Symlink("pts/ptmx", dev + "/ptmx");
    MakeDir(dev + "/shm", 01777);
    Mount("tmpfs", dev + "/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777");
    Symlink("/proc/self/fd", dev + "/fd");
    Symlink("/proc/self/fd/0", dev + "/stdin");
    Symlink("/proc/self/fd/1", dev + "/stdout");
    Symlink("/proc/self/fd/2", dev + "/stderr");
}

void BuildRoot(const std::string &root) {
    // The overlay's lower layer is the host's root file system only (no submounts),
    // so every pseudo file system is mounted afresh.
    Mount("tmpfs", root + "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777");
    Mount("tmpfs", root + "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755");
    Mount("proc", root + "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC);
    // The syslog capture reads after the fact: the namespace's own datagram queue
    // must hold every line a program logs meanwhile (the default of 10 would block it).
    std::ofstream(root + "/proc/sys/net/unix/max_dgram_qlen") << "65536\n";
    // Kernel tunables are global: never let a test change the host's.
    for (const char *entry : {"/proc/sys", "/proc/sysrq-trigger"}) {
        const std::string path = root + entry;
        if (access(path.c_str(), F_OK) != 0)
            continue;
        Mount(path.c_str(), path, nullptr, MS_BIND | MS_REC);
        Mount(nullptr, path, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY);
    }
    Mount("sysfs", root + "/sys", "sysfs", MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC);
    BuildDev(root);
    MakeDir(root + kMarkerDir, 0755);
    std::ofstream(root + kMarkerDir + "/active") << "1\n";
}

// True when the loop device still reads this sandbox's own image: a device
// that the test detached itself may be attached again by another sandbox
// meanwhile, and must then be left alone.
bool StillOurs(int fd, const std::string &dev) {
    loop_info64 info{};
    if (ioctl(fd, LOOP_GET_STATUS64, &info) != 0)
        return false;
    // The backing file's whole path as this sandbox sees it (the status cuts it).
    const std::string name = dev.substr(dev.rfind('/') + 1);
    std::string backing;
    std::getline(std::ifstream("/sys/block/" + name + "/loop/backing_file"), backing);
    if (backing.empty())
        return false;
    // An image removed while attached cannot be told from another's: it is
    // cleared, so that the host never keeps it.
    if (backing.ends_with(" (deleted)"))
        return true;
    struct stat st {};
    return stat(backing.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_dev) == info.lo_device &&
           static_cast<uint64_t>(st.st_ino) == info.lo_inode;
}

// Clears the loop devices a test recorded and left attached; autoclear
// covers the rest.
void ClearRecordedLoops() {
    std::ifstream in(std::string(kMarkerDir) + "/loops");
    std::string dev;
    while (in >> dev) {
        int fd = open(dev.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (StillOurs(fd, dev))
            ioctl(fd, LOOP_CLR_FD, 0);
        close(fd);
    }
}

// What even the sandbox's root must not do to the host: load or unload kernel
// modules (a patch's flashing module, rmmod), reboot, set the clock.
void DropHostCapabilities() {
    const int dropped[] = {CAP_SYS_MODULE, CAP_SYS_BOOT, CAP_SYS_TIME, CAP_WAKE_ALARM};
    for (int cap : dropped) {
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
            Die("drop capability");
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0)
        Die("capget");
    for (int cap : dropped) {
        const unsigned mask = ~(1u << (cap % 32));
        data[cap / 32].effective &= mask;
        data[cap / 32].permitted &= mask;
        data[cap / 32].inheritable &= mask;
    }
    if (syscall(SYS_capset, &header, data) != 0)
        Die("capset");
}

int StatusOf(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 125;
}

void MakeDirs(const std::string &path) {
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        MakeDir(path.substr(0, at), 0755);
    MakeDir(path, 0755);
}

bool Under(const std::string &path, const std::string &dir) {
    return path == dir || path.rfind(dir + "/", 0) == 0;
}

// A host directory the command needs (its working directory, the project's
// source and build trees), held open before anything is mounted.
struct KeptDir {
    std::string path;
    int fd;
};

// The root's lower layer shows neither what lies under the fresh /tmp and /run
// nor other file systems, so a clone under /tmp would vanish: each kept
// directory gets an overlay of its own (writes still stay in the sandbox).
std::vector<KeptDir> OpenKeptDirs(const std::vector<std::string> &wanted) {
    std::vector<std::string> paths;
    for (const std::string &path : wanted) {
        char real[PATH_MAX];
        if (!realpath(path.c_str(), real))
            continue;
        const std::string dir = real;
        if (dir == "/" || dir == "/tmp" || dir == "/run" || Under(dir, "/proc") ||
            Under(dir, "/sys") || Under(dir, "/dev"))
            continue;
        paths.push_back(dir);
    }
    std::sort(paths.begin(), paths.end());
    std::vector<KeptDir> kept;
    for (const std::string &dir : paths) {
        if (!kept.empty() && Under(dir, kept.back().path))
            continue;
        int fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            Die("open " + dir);
        kept.push_back({dir, fd});
    }
    return kept;
}

void MountKeptDirs(const std::string &root, const std::string &stage,
                   const std::vector<KeptDir> &kept) {
    for (size_t i = 0; i < kept.size(); ++i) {
        const std::string layer = stage + "/kept" + std::to_string(i);
        MakeDir(layer, 0700);
        MakeDir(layer + "/upper", 0755);
        MakeDir(layer + "/work", 0755);
        const std::string target = root + kept[i].path;
        MakeDirs(target);
        const std::string opts = "lowerdir=/proc/self/fd/" + std::to_string(kept[i].fd) +
                                 ",upperdir=" + layer + "/upper,workdir=" + layer + "/work";
        Mount("overlay", target, "overlay", 0, opts.c_str());
        close(kept[i].fd);
    }
}

// pid 1 of the sandbox: builds the root, runs the command, reaps everything.
[[noreturn]] void SandboxInit(char **argv, const std::string &cwd,
                              const std::vector<std::string> &keep, int parent_alive) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    pollfd pfd{parent_alive, POLLIN, 0};
    if (poll(&pfd, 1, 0) != 0)
        std::_Exit(125);  // the parent died before the death signal was set
    Mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE);
    std::vector<std::string> wanted = keep;
    wanted.push_back(cwd);
    const std::string command = argv[0];
    if (command.find('/') != std::string::npos)  // the command's own directory
        wanted.push_back(command.substr(0, command.rfind('/') + 1));
    const std::vector<KeptDir> kept = OpenKeptDirs(wanted);
    Mount("tmpfs", kStage, "tmpfs", MS_NOSUID, "mode=0700");
    const std::string stage = kStage;
    const std::string upper = stage + "/upper", work = stage + "/work", root = stage + "/root";
    MakeDir(upper, 0755);
    MakeDir(work, 0755);
    MakeDir(root, 0755);
    const std::string opts = "lowerdir=/,upperdir=" + upper + ",workdir=" + work;
    if (mount("overlay", root.c_str(), "overlay", 0, opts.c_str()) != 0)
        Refuse("overlayfs is not available (mount: " + std::string(std::strerror(errno)) +
               "): the sandbox lays its root over the host's \"/\" with it");
    BuildRoot(root);
    MountKeptDirs(root, stage, kept);
    if (chroot(root.c_str()) != 0)
        Die("chroot");
    if (chdir(cwd.c_str()) != 0 && chdir("/") != 0)
        Die("chdir");
    sethostname("vornstation", 11);
    DropHostCapabilities();

    pid_t child = fork();
    if (child < 0)
        Die("fork");
    if (child == 0) {
        close(parent_alive);
        execvp(argv[0], argv);
        std::fprintf(stderr, "appliance-sandbox: exec %s: %s\n", argv[0], std::strerror(errno));
        std::_Exit(127);
    }
    int status = 0, result = 125;
    for (;;) {
        int st = 0;
        pid_t pid = wait(&st);
        if (pid < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (pid == child) {
            status = st;
            result = StatusOf(status);
            kill(-1, SIGKILL);  // nothing may outlive the test
        }
    }
    ClearRecordedLoops();
    std::_Exit(result);
}

}  // namespace

int main(int argc, char **argv) {
    int first = 1;
    std::vector<std::string> keep;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        const std::string_view arg = argv[first];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--") {
            ++first;
            break;
        }
        if (arg != "--keep" || first + 1 >= argc) {
            std::fprintf(stderr, "appliance-sandbox: bad option %s\n%s", argv[first], kUsage);
            return 2;
        }
        keep.push_back(argv[++first]);
    }
    if (first >= argc) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (geteuid() != 0) {
        std::fprintf(stderr,
                     "appliance-sandbox: must run as root (it builds private namespaces)\n");
        return 2;
    }
    CheckLoopDevices();
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        std::strcpy(cwd, "/");
    if (unshare(CLONE_NEWNS | CLONE_NEWIPC | CLONE_NEWUTS | CLONE_NEWPID | CLONE_NEWNET) != 0)
        Refuse("cannot create private mount, IPC, UTS, PID and network namespaces (unshare: " +
               std::string(std::strerror(errno)) +
               "): the host, or the container it runs in, must allow them to root");
    // The sandbox dies with this process (death signal), also when a time-out kills it.
    int alive[2];
    if (pipe2(alive, O_CLOEXEC) != 0)
        Die("pipe");
    pid_t init = fork();
    if (init < 0)
        Die("fork");
    if (init == 0) {
        close(alive[1]);
        SandboxInit(argv + first, cwd, keep, alive[0]);
    }
    close(alive[0]);
    int status = 0;
    while (waitpid(init, &status, 0) < 0) {
        if (errno != EINTR)
            Die("waitpid");
    }
    return StatusOf(status);
}
