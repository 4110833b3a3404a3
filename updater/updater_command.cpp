// The driver's small command functions: running a program and judging it by
// its exit status, unmounting, flushing the root file system, sync.
#define VORN_SOURCE_FILE "updater.cpp"

#include "updater_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <vlibc/err.h>
#include <vlibc/proc.h>
#include <vornhw/board.h>

#include "internal/vlibi_file.h"
#include "updater_main.h"
#include "updater_stage.h"

namespace updt {

// Joins the words with single spaces and without quoting, so the text suits a log line but not a
// shell: "/bin/cp" and "a b" give "/bin/cp a b". A null argv gives an empty text.
std::string CommandText(const char *const argv[]) {
    std::string text;
    for (const char *const *word = argv; word && *word; ++word) {
        if (word != argv)
            text += ' ';
        text += *word;
    }
    return text;
}

vlibi::ChildSpec CommandSpec(const char *const argv[], const char *output) {
    vlibi::ChildSpec job;
    job.argv = argv;
    job.output = output;
    // 127 is also what a shell answers for a command it cannot find.
    job.notRunCode = 127;
    job.setupFailedCode = 1;
    return job;
}

// Folds every nonzero code into -1; the code itself reaches only the log.
int CommandResult(const char *const argv[], const char *output, const vlibi::ChildEnd &end) {
    const int ret = end.ShellCode();
    if (ret == 0)
        return 0;
    std::string text = CommandText(argv);
    if (output)
        text.append(" > ").append(output);
    VLIBC_LOG_ERR("%s(%d): failed to execute cmd=[%s], ret = %d", "UPDTExecute", __LINE__,
                  text.c_str(), ret);
    return -1;
}

}  // namespace updt

int UPDTExecute(const char *const argv[], const char *output) {
    if (!argv || !argv[0])
        return -1;
    return updt::CommandResult(argv, output, vlibi::RunChild(updt::CommandSpec(argv, output)));
}

int UPDTUmount(const char *path) {
    if (!path)
        return -1;
    // A network install forces the unmount; otherwise -R also takes down the mounts below the
    // path.
    const char *const argv[] = {"/bin/umount", g_blUPDTNetInstall ? "-f" : "-R", path, nullptr};
    const vlibi::ChildEnd end = vlibi::RunChild(updt::CommandSpec(argv, nullptr));
    // The exit code goes back unchanged and unlogged, unlike in UPDTExecute; -1 marks a child that
    // did not exit normally.
    return end.Exited() ? end.ExitCode() : -1;
}

int UPDTSyncFs() {
    // syncfs takes any descriptor on the file system to flush, so a read-only one of the root
    // directory is enough.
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

// With `dump` set, the status is dumped before and after the sync. A failed first dump returns
// before the sync runs, while a failed second one gives a negative result although the sync has
// already run.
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
