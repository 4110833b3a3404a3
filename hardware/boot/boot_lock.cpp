#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mount.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <vlibc/conf.h>
#include <vlibc/err.h>
#include <vlibc/proc.h>
#include <vornhw/boot.h>
#include <vornhw/device_io.h>

#include "internal/vlibi_file.h"

// Messages of the boot lock carry "file(line): " rather than "file:line ".
#define BOOT_LOG(fmt, ...) \
    syslog(LOG_ERR, "%s(%d): " fmt, VORN_SOURCE_FILE, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

namespace {

// Shared with the appliance's other programs: key and permissions must stay.
constexpr key_t kBootSemKey = 0x9335808;
constexpr int kBootSemPerm = 0666;

constexpr const char *kInstallFlag = "/proc/sys/kernel/vorn_install_flag";
constexpr const char *kBootMountPoint = "/tmp/bootmnt";
constexpr const char *kEspMountPoint = "/boot/efi";
constexpr const char *kBootDevice = "/dev/vornboot2";
constexpr size_t kDeviceMax = 4095;

const char *BootPartition() {
    return VLIBCConfIsAliZem() == 1 ? "/dev/sda2" : kBootDevice;
}

const char *FactoryPartition() {
    return VLIBCConfIsAliZem() == 1 ? "/dev/sda1" : "/dev/vornboot1";
}

// The holds of the boot lock that this process took and has not released. A
// release without one would raise the semaphore above what the waits took
// and let two processes in; a forked child inherits the count but not the
// hold, hence the owner's pid.
struct Holds {
    pid_t owner = 0;
    int count = 0;
};
Holds g_holds;

int HoldCount() {
    return g_holds.owner == ::getpid() ? g_holds.count : 0;
}

void AddHold() {
    g_holds.count = HoldCount() + 1;
    g_holds.owner = ::getpid();
}

void DropHold() {
    g_holds.count = HoldCount() - 1;
}

// One operation on the boot semaphore (a wait blocks without a time-out),
// undone by the kernel if this process dies; a failure is logged.
bool SemStep(short delta) {
    int semid = -1;
    if (!VORNBootSemGet(&semid)) {
        syslog(LOG_ERR, "VORNBootSemGet fail\n");
        return false;
    }
    sembuf op{0, delta, SEM_UNDO};
    int rc;
    do {
        rc = ::semop(semid, &op, 1);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        syslog(LOG_ERR, "semop fail semid %d errno %d\n", semid, errno);
        return false;
    }
    return true;
}

// Writes one character to the install flag: -1 when it cannot be opened, 0
// when the byte was not written, 1 when it was.
int WriteInstallFlag(char value) {
    vlibi::UniqueFd fd(::open(kInstallFlag, O_RDWR | O_CLOEXEC));
    if (!fd)
        return -1;
    return VLIBCProcWrite(fd.Get(), &value, 1) == 1 ? 1 : 0;
}

bool IsRootDir(const struct stat &st) {
    return S_ISDIR(st.st_mode) && st.st_uid == 0;
}

// Takes away what someone other than root put at `dir` (a link, a file or
// an empty directory): only such a planted entry is replaced.
void RemoveForeign(const char *dir) {
    struct stat st;
    if (::lstat(dir, &st) != 0 || st.st_uid == 0)
        return;
    if (S_ISDIR(st.st_mode))
        ::rmdir(dir);
    else
        ::unlink(dir);
}

// The mount point, made with "/bin/mkdir -p" and held open without following
// a link, so that a link planted later cannot redirect the mount.
enum class MountPoint { kReady, kNoDir, kUnsafe };

MountPoint OpenMountPoint(const char *dir, vlibi::UniqueFd &fd) {
    if (VLIBCExecStd("/bin/mkdir", "-p", dir) != 0)
        return MountPoint::kNoDir;
    fd.Reset(::open(dir, O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.Get(), &st) != 0 || !IsRootDir(st))
        return MountPoint::kUnsafe;
    return MountPoint::kReady;
}

// Lock, then mount; on failure nothing stays mounted or held.
int MountLocked(const char *device, const char *dir) {
    std::string name(device, ::strnlen(device, kDeviceMax));
    if (!VORNBootLockAcquire())
        return -1;
    if (VORNBootDeviceMountAt(name.c_str(), dir) != 0) {
        VORNBootLockRelease();
        return -1;
    }
    return 0;
}

// The unmount paths never fail: a failure is logged and the lock released.
int UnmountUnlocked(const char *dir) {
    // A link planted where nothing is mounted must not take another mount.
    if (::umount2(dir, UMOUNT_NOFOLLOW) != 0)
        BOOT_LOG("failed to umount %s (errno:%d)", dir, errno);
    VORNBootLockRelease();
    return 0;
}

int MountOrUnmount(const char *device, const char *dir, int mount) {
    return mount == 1 ? MountLocked(device, dir) : UnmountUnlocked(dir);
}

}  // namespace

int VORNBootDeviceExist() {
    return 1;
}

int VORNBootSemGet(int *semid) {
    if (!semid)
        return 0;
    int id = ::semget(kBootSemKey, 1, IPC_CREAT | IPC_EXCL | kBootSemPerm);
    if (id >= 0) {
        if (::semctl(id, 0, SETVAL, 1) != 0)
            return 0;
        *semid = id;
        return 1;
    }
    if (errno != EEXIST)
        return 0;
    // A failure here shows as the caller's semop failure.
    *semid = ::semget(kBootSemKey, 1, kBootSemPerm);
    return 1;
}

int VORNBootSemSignal() {
    return SemStep(1) ? 1 : 0;
}

int VORNBootLockAcquire() {
    if (!SemStep(-1)) {
        syslog(LOG_ERR, "Wait fail");
        return 0;
    }
    if (VORNBootDeviceExist()) {
        int written = WriteInstallFlag('1');
        if (written < 0) {
            BOOT_LOG("failed to open %s", kInstallFlag);
            VORNBootSemSignal();
            return 0;
        }
        if (written == 0) {
            BOOT_LOG("failed to inc refcnt on %s", kInstallFlag);
            VORNBootSemSignal();
            return 0;
        }
    }
    AddHold();
    return 1;
}

int VORNBootLockRelease() {
    if (HoldCount() == 0)
        return 0;
    int result = 1;
    if (VORNBootDeviceExist()) {
        int written = WriteInstallFlag('0');
        if (written < 0) {
            BOOT_LOG("failed to open %s", kInstallFlag);
            result = 0;
        } else if (written == 0) {
            BOOT_LOG("failed to dec refcnt on %s", kInstallFlag);
            result = 0;
        }
    }
    DropHold();
    if (!VORNBootSemSignal())
        syslog(LOG_ERR, "Signal fail");
    return result;
}

int VORNBootMountPointOpen(const char *dir) {
    if (!dir)
        return -1;
    vlibi::UniqueFd fd;
    MountPoint point = OpenMountPoint(dir, fd);
    if (point != MountPoint::kReady) {
        RemoveForeign(dir);
        point = OpenMountPoint(dir, fd);
    }
    if (point == MountPoint::kNoDir) {
        BOOT_LOG("failed to mkdir.");
        return -1;
    }
    if (point == MountPoint::kUnsafe) {
        BOOT_LOG("unsafe mount point %s", dir);
        return -1;
    }
    return fd.Release();
}

int VORNBootDeviceMountAt(const char *device, const char *dir) {
    if (!device || !dir)
        return -1;
    vlibi::UniqueFd fd(VORNBootMountPointOpen(dir));
    if (!fd)
        return -1;
    // Through the open directory: the kernel resolves this to it, never to a
    // link that now stands at `dir`.
    const std::string target = "/proc/self/fd/" + std::to_string(fd.Get());
    for (const char *type : {"ext2", "vfat"}) {
        if (::mount(device, target.c_str(), type, MS_SILENT, nullptr) == 0)
            return 0;
        if (errno == EBUSY)
            return -1;
    }
    BOOT_LOG("failed to mount boot device %s %s (errno:%d)", device, dir, errno);
    return -1;
}

int VORNBootMount(const char *device, int mount) {
    return MountOrUnmount(device ? device : kBootDevice, kBootMountPoint, mount);
}

int VORNBootPartitionMount() {
    return VORNBootMount(BootPartition(), 1);
}

int VORNBootPartitionUmount() {
    return VORNBootMount(BootPartition(), 0);
}

int VORNFactoryPartitionMount() {
    return VORNBootMount(FactoryPartition(), 1);
}

int VORNFactoryPartitionUmount() {
    return VORNBootMount(FactoryPartition(), 0);
}

int VORNEspMount(int mount) {
    return MountOrUnmount(FactoryPartition(), kEspMountPoint, mount);
}

int VORNMTDGetDeviceInfo(const char *mtdPath, mtd_info_user *out, int size) {
    if (!mtdPath || !out || size < static_cast<int>(sizeof(mtd_info_user))) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    std::memset(out, 0, static_cast<size_t>(size));
    vlibi::UniqueFd fd(::open(mtdPath, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        syslog(LOG_ERR, "%s(%d): fail to open mtd device, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    if (vornhw::DevIoctl(fd.Get(), MEMGETINFO, out) < 0) {
        syslog(LOG_ERR, "%s(%d): fail to get mtd size, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    return 0;
}
