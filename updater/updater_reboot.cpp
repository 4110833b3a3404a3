#define VORN_SOURCE_FILE "updater_reboot.cpp"

#include "updater_reboot.h"

#include <signal.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include <vlibc/err.h>
#include <vlibc/proc.h>
#include <vlibc/wait.h>
#include <vornhw/board.h>
#include <vornhw/device_io.h>

#include "internal/vlibi_file.h"
#include "internal/vlibi_path.h"
#include "updater_clock.h"

namespace {

constexpr const char *kReboot = "/sbin/reboot";
constexpr const char *kRebootBak = "/sbin/reboot.bak";
constexpr const char *kPoweroff = "/sbin/poweroff";
constexpr const char *kHalt = "/sbin/halt";
constexpr const char *kDaemonPidFile = "/var/run/envmond.pid";
constexpr const char *kInitrd = "/initrd";

constexpr int kDaemonWaits = 5;
constexpr uint64_t kSecond = 1000000;
constexpr uint64_t kAfterKill = 3 * kSecond;
// Every weekday: the next power-on is today's or tomorrow's.
constexpr uint8_t kEveryDay = 0x7f;

// Gone afterwards: removed, or it was not there.
bool RemoveIfPresent(const char *path) {
    return ::unlink(path) == 0 || errno == ENOENT;
}

bool Copy(const char *from, const char *to) {
    return VLIBCExecStd("/bin/cp", "-af", from, to) == 0;
}

bool Link(const char *target, const char *name) {
    return VLIBCExecStd("/bin/ln", "-s", target, name) == 0;
}

// The program's own file: a relative "updater" would name whatever the
// current directory holds.
std::string OwnProgram() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// poweroff and halt as links to the reboot command, as the system has them.
int RelinkPoweroffAndHalt() {
    int result = 0;
    if (!RemoveIfPresent(kPoweroff)) {
        VLIBC_LOG_ERR("failed to remove replaced poweroff.");
        result = -1;
    }
    if (!RemoveIfPresent(kHalt)) {
        VLIBC_LOG_ERR("failed to remove replaced halt.");
        result = -1;
    }
    if (!Link(kReboot, kPoweroff)) {
        VLIBC_LOG_ERR("failed to restore poweroff.");
        result = -1;
    }
    if (!Link(kReboot, kHalt)) {
        VLIBC_LOG_ERR("failed to restore halt.");
        result = -1;
    }
    return result;
}

// The next power-on, 2 minutes ahead (3 from the second half of a minute
// on), every day.
VORN_AUTO_POWER_ON NextPowerOn(const struct tm &now) {
    int minute = now.tm_min + 2 + (now.tm_sec > 29 ? 1 : 0);
    int hour = now.tm_hour;
    if (minute > 59) {
        minute -= 60;
        ++hour;
    }
    if (hour > 23)
        hour -= 24;
    VORN_AUTO_POWER_ON record{};
    record.count = 1;
    record.enabled = 1;
    record.rgEntry[0] = {static_cast<uint8_t>(minute), static_cast<uint8_t>(hour), kEveryDay};
    return record;
}

bool LocalNow(struct tm &out) {
    const time_t now = updt::ClockNow();
    return now != static_cast<time_t>(-1) && ::localtime_r(&now, &out) != nullptr;
}

// Gives the daemon that owns the board controller up to 5 seconds to end,
// then kills it: it would answer the power-off with its own shutdown.
void StopDaemon() {
    const int32_t pid = static_cast<int32_t>(VLIBCProcReadPidFile(kDaemonPidFile));
    if (pid <= 0)
        return;
    for (int left = kDaemonWaits; left > 0 && VLIBCProcIsPidAlive(pid); --left) {
        VLIBC_LOG_ERR("Waiting for envmond terminatation --- %d", left);
        VLIBCWaitMicroseconds(kSecond);
    }
    if (!VLIBCProcIsPidAlive(pid))
        return;
    VLIBC_LOG_ERR("Send SIGKILL to Envmond");
    ::kill(pid, SIGKILL);
    VLIBCWaitMicroseconds(kAfterKill);
}

// The installer's road: the board library arms it.
int ArmInInstaller() {
    struct tm now {};
    if (!LocalNow(now)) {
        VLIBC_LOG_ERR("Failed to get current time.");
        return -1;
    }
    VORN_AUTO_POWER_ON record = NextPowerOn(now);
    if (VORNAutoPowerOnHwSet(&record) < 0) {
        VLIBC_LOG_ERR("Failed to set next power-on. please do it manually.");
        return -1;
    }
    return 0;
}

// The installed system's road: the same record straight to the driver.
int ArmInstalled() {
    vlibi::UniqueFd fd(VORNBiosDevOpen());
    if (!fd) {
        VLIBC_LOG_ERR("Failed to get device.");
        return -1;
    }
    struct tm now {};
    if (!LocalNow(now)) {
        VLIBC_LOG_ERR("Failed to get current time.");
        return -1;
    }
    const VORN_AUTO_POWER_ON local = NextPowerOn(now);
    VORN_AUTO_POWER_ON utc{};
    if (VORNAutoPowerOnToUtc(&local, &utc) != 0 ||
        vornhw::DevIoctl(fd.Get(), VORN_IOCTL_AUTO_POWER_ON_SET, &utc) < 0) {
        VLIBC_LOG_ERR("Failed to set next power-on. please do it manually.");
        return -1;
    }
    return 0;
}

}  // namespace

int UPDTPowerOnSchedule() {
    StopDaemon();
    return ::access(kInitrd, F_OK) == 0 ? ArmInInstaller() : ArmInstalled();
}

int UPDTRebootGuardRun(const char *argv0) {
    if (!argv0) {
        VLIBC_LOG_ERR("Invalid parameter.");
        return -1;
    }
    const char *slash = std::strrchr(argv0, '/');
    const char *base = slash ? slash + 1 : argv0;
    if (std::strcmp(base, "reboot") != 0)
        return 1;
    if (UPDTPowerOnSchedule() == 0)
        VLIBCExecStd(kPoweroff);
    return 0;
}

int UPDTRebootGuardInstall() {
    // A second install would move the first one's copy of this program over
    // the saved system command.
    if (vlibi::PathExists(kRebootBak)) {
        VLIBC_LOG_ERR("reboot binary is already backed up as %s.", kRebootBak);
        return -1;
    }
    const std::string self = OwnProgram();
    if (self.empty()) {
        VLIBC_LOG_ERR("failed to find the program's own file.");
        return -1;
    }
    if (::rename(kReboot, kRebootBak) != 0) {
        VLIBC_LOG_ERR("failed to backup reboot binary.");
        return -1;
    }
    bool ok = true;
    if (!RemoveIfPresent(kPoweroff)) {
        VLIBC_LOG_ERR("failed to remove original poweroff.");
        ok = false;
    } else if (!RemoveIfPresent(kHalt)) {
        VLIBC_LOG_ERR("failed to remove original halt.");
        ok = false;
    } else if (!Copy(kRebootBak, kPoweroff)) {
        VLIBC_LOG_ERR("failed to create new poweroff.");
        ok = false;
    } else if (!Copy(kRebootBak, kHalt)) {
        VLIBC_LOG_ERR("failed to create new halt.");
        ok = false;
    } else if (!Copy(self.c_str(), kReboot)) {
        VLIBC_LOG_ERR("failed to create new reboot.");
        ok = false;
    }
    if (ok)
        return 0;
    // Never leave the box without its reboot, poweroff and halt.
    UPDTRebootGuardRestore();
    return -1;
}

int UPDTRebootGuardRestore() {
    if (!vlibi::PathExists(kRebootBak)) {
        VLIBC_LOG_ERR("backup file does not exist.");
        return -1;
    }
    // Without the saved command back in place, poweroff and halt keep their
    // copies of it.
    if (!RemoveIfPresent(kReboot)) {
        VLIBC_LOG_ERR("failed to remove replaced reboot.");
        return -1;
    }
    if (::rename(kRebootBak, kReboot) != 0) {
        VLIBC_LOG_ERR("failed to restore reboot binary.");
        return -1;
    }
    return RelinkPoweroffAndHalt();
}
