#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include <vlibc/err.h>
#include <vlibc/proc.h>

#include "internal/vlibi_file.h"
#include "internal/vlibi_proc.h"

namespace {

// The streams handed out and not closed yet, newest first. Process-wide,
// under the spin lock.
POPEN_CHILD *g_children = nullptr;
std::atomic<uint32_t> g_lock{0};

// Registered before main runs: a child forked while another thread held the
// lock starts with it free.
[[maybe_unused]] const bool kAtforkRegistered = (VLIBIPopenAtforkInit(), true);

struct Mode {
    bool read = false;
    bool outToPipe = false;  // read mode: standard output into the pipe
    bool errToPipe = false;  // read mode: standard error into the pipe
    bool keepCloexec = false;
    bool ownerCred = false;
};

bool ParseMode(std::string_view text, Mode &mode) {
    bool read = false, write = false, both = false, errOnly = false;
    for (char letter : text) {
        switch (letter) {
            case 'r':
                read = true;
                break;
            case 'w':
                write = true;
                break;
            case 'B':  // the last of B and E wins
                both = true;
                errOnly = false;
                break;
            case 'E':
                errOnly = true;
                both = false;
                break;
            case 'e':
                mode.keepCloexec = true;
                break;
            case 'p':
                mode.ownerCred = true;
                break;
            default:
                return false;
        }
    }
    if (read == write)
        return false;
    mode.read = read;
    mode.outToPipe = read && !errOnly;
    mode.errToPipe = read && (both || errOnly);
    return true;
}

void ClearCloexec(int fd) {
    if (::fcntl(fd, F_SETFD, 0) != 0)
        VLIBC_LOG_ERR("fcntl failed, %m");
}

// Puts the child's end of the pipe on `target`.
void PipeOnto(int end, int target) {
    if (end == target)
        ClearCloexec(end);
    else
        ::dup2(end, target);
}

// The child's end of the pipe and what the child needs of the caller's.
struct PipeChild {
    const Mode *mode;
    int end;
};

// The pipe child's own steps before the runner's exec.
void SetUpPipeChild(void *context) {
    const PipeChild &child = *static_cast<const PipeChild *>(context);
    const Mode &mode = *child.mode;
    if (!mode.read) {
        PipeOnto(child.end, 0);
    } else {
        if (mode.outToPipe)
            PipeOnto(child.end, 1);
        if (mode.errToPipe)
            PipeOnto(child.end, 2);
    }
    // Not close-on-exec: when it lands on 0, 1 or 2 itself it must survive exec.
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        const bool onto[3] = {mode.read, !mode.read || !mode.outToPipe,
                              !mode.read || !mode.errToPipe};
        for (int target = 0; target <= 2; ++target)
            if (onto[target] && null != target)
                ::dup2(null, target);
        if (null > 2)
            ::close(null);
    }
    // The caller's ends of earlier pipes that were made inheritable: a child
    // holding one would keep that pipe open after its own child ended.
    // Single-threaded after the fork: no lock.
    for (POPEN_CHILD *node = g_children; node; node = node->next) {
        const int fd = ::fileno(node->stream);
        if (fd > 2)
            ::close(fd);
    }
}

// A plain fork: the child keeps the caller's environment, directory, session
// and stdio buffers as they are.
pid_t PlainFork(int) {
    return ::fork();
}

}  // namespace

void VLIBIPopenListLock() {
    for (;;) {
        for (int tries = 0; tries < 65536; ++tries)
            if (g_lock.exchange(1, std::memory_order_acquire) == 0)
                return;
        ::sched_yield();
    }
}

void VLIBIPopenListUnlock() {
    g_lock.store(0, std::memory_order_release);
}

void VLIBIPopenAtforkInit() {
    ::pthread_atfork(nullptr, nullptr, VLIBIPopenListUnlock);
}

FILE *VLIBCPopenv(const char *path, const char *mode, const char *const argv[]) {
    Mode parsed;
    if (!path || !mode || !argv || !ParseMode(mode, parsed)) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return nullptr;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        VLIBC_ERR_SET(ERR_PIPE);
        return nullptr;
    }
    vlibi::UniqueFd callerEnd(parsed.read ? ends[0] : ends[1]);
    vlibi::UniqueFd childEnd(parsed.read ? ends[1] : ends[0]);
    std::unique_ptr<POPEN_CHILD> node(new (std::nothrow) POPEN_CHILD{});
    if (!node) {
        VLIBC_ERR_SET(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    // The stream is made before the fork, so that a failure leaves no child.
    vlibi::UniqueFile stream(::fdopen(callerEnd.Get(), parsed.read ? "r" : "w"));
    if (!stream) {
        VLIBC_ERR_SET(ERR_OPEN);
        return nullptr;
    }
    callerEnd.Release();

    // Fork, inheritable caller's end and the new node under one hold of the
    // lock, so that no other thread's child sees the end before it is listed.
    PipeChild child{&parsed, childEnd.Get()};
    vlibi::ChildSpec job;
    job.argv = argv;
    job.path = path;
    job.fork = PlainFork;
    job.beforeExec = SetUpPipeChild;
    job.context = &child;
    job.ownerCred = parsed.ownerCred;
    job.notRunCode = 127;
    VLIBIPopenListLock();
    const pid_t pid = vlibi::StartChild(job);
    if (pid < 0) {
        VLIBIPopenListUnlock();
        VLIBC_ERR_SET(ERR_FORK);
        return nullptr;
    }
    childEnd.Reset();
    if (!parsed.keepCloexec)
        ClearCloexec(::fileno(stream.get()));
    FILE *handedOut = stream.release();
    node->pid = static_cast<uint32_t>(pid);
    node->stream = handedOut;
    node->next = g_children;
    g_children = node.release();
    VLIBIPopenListUnlock();
    return handedOut;
}

FILE *VLIBCPopen(const char *path, const char *mode, ...) {
    if (!path || !mode) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return nullptr;
    }
    va_list args;
    va_start(args, mode);
    const std::vector<const char *> argv = vlibi::ArgVector(path, args);
    va_end(args);
    return VLIBCPopenv(path, mode, argv.data());
}

int VLIBCPclose(FILE *stream) {
    if (!stream) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    pid_t pid = -1;
    VLIBIPopenListLock();
    for (POPEN_CHILD **link = &g_children; *link; link = &(*link)->next) {
        if ((*link)->stream != stream)
            continue;
        std::unique_ptr<POPEN_CHILD> node(*link);
        // Closed under the lock: a child forked meanwhile would otherwise
        // close whatever descriptor had just taken the number.
        std::fclose(stream);
        *link = node->next;
        pid = static_cast<pid_t>(node->pid);
        break;
    }
    VLIBIPopenListUnlock();
    if (pid < 0) {
        VLIBC_ERR_SET(ERR_PCLOSE);
        return -1;
    }
    const vlibi::ChildEnd end = vlibi::WaitForChild(pid);
    if (end.ReapedElsewhere())
        return 0;
    if (!end.Waited()) {
        VLIBC_ERR_SET(ERR_PCLOSE);
        return -1;
    }
    return end.Status();
}
