// The driver's small command functions: running a program and judging it by
// its exit status, unmounting, flushing the root file system, sync.
#define VORN_SOURCE_FILE "updater.cpp"

#include "updater_command.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <vlibc/err.h>
#include <vlibc/proc.h>
#include <vornhw/board.h>

#include "internal/vlibi_file.h"
#include "internal/vlibi_proc.h"
#include "updater_main.h"
#include "updater_stage.h"

namespace {

// What a shell reports for a program that cannot be run.
constexpr int kNotRun = 127;

// What a shell reports for an output file it cannot create.
constexpr int kNoOutput = 1;

// Runs argv[0] with the caller's standard streams (standard output onto
// `output` when given), environment and directory, as the system's command
// runner would, and waits for it: the wait status, or -1 when it could not be
// started or waited for.
int Run(const char *const argv[], const char *output = nullptr) {
    pid_t pid = VLIBCProcForkEx(0);
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (output) {
            const int fd = ::open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            // dup2 leaves the copy open across the exec.
            if (fd < 0 || ::dup2(fd, STDOUT_FILENO) != STDOUT_FILENO)
                ::_exit(kNoOutput);
            if (fd != STDOUT_FILENO)
                ::close(fd);
        }
        vlibi::ExecChild(argv[0], argv, false, kNotRun);
    }
    int status = 0;
    if (vlibi::WaitChild(pid, status) != 0)
        return -1;
    return status;
}

}  // namespace

namespace updt {

std::string CommandText(const char *const argv[]) {
    std::string text;
    for (const char *const *word = argv; word && *word; ++word) {
        if (word != argv)
            text += ' ';
        text += *word;
    }
    return text;
}

}  // namespace updt

int UPDTExecute(const char *const argv[], const char *output) {
    if (!argv || !argv[0])
        return -1;
    const int status = Run(argv, output);
    // A program killed by a signal has failed; it reports 128 plus the
    // signal, as a shell does.
    const int ret = status < 0            ? -1
                    : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                          : WEXITSTATUS(status);
    if (ret != 0) {
        std::string text = updt::CommandText(argv);
        if (output)
            text.append(" > ").append(output);
        VLIBC_LOG_ERR("%s(%d): failed to execute cmd=[%s], ret = %d", __func__, __LINE__,
                      text.c_str(), ret);
        return -1;
    }
    return 0;
}

int UPDTUmount(const char *path) {
    if (!path)
        return -1;
    const char *const argv[] = {"/bin/umount", g_blUPDTNetInstall ? "-f" : "-R", path, nullptr};
    const int status = Run(argv);
    return status < 0 || !WIFEXITED(status) ? -1 : WEXITSTATUS(status);
}

int UPDTSyncFs() {
    vlibi::UniqueFd root(::open("/", O_RDONLY | O_CLOEXEC));
    if (!root) {
        VLIBC_LOG_ERR("Open failed: %m");
        return -1;
    }
    if (::syncfs(root.Get()) != 0) {
        VLIBC_LOG_ERR("Failed syncfs: %m");
        return -1;
    }
    return 0;
}

int VORNSyncCmd(int dump) {
    if (dump) {
        const int ret = VORNSysStatusDump();
        if (ret < 0) {
            VLIBC_LOG_ERR("VORNSysStatusDump() failed");
            return ret;
        }
    }
    const int ret = VLIBCExecl("/bin/sync", PROC_FORK_STD, nullptr);
    if (ret < 0) {
        VLIBC_LOG_ERR("VLIBCExecl(%s)i failed", "/bin/sync");
        return ret;
    }
    if (dump) {
        const int again = VORNSysStatusDump();
        if (again < 0) {
            VLIBC_LOG_ERR("VORNSysStatusDump() failed");
            return again;
        }
    }
    return 0;
}
