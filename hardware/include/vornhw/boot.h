// The boot device: the boot lock shared with the appliance's other processes
// (a System V semaphore and the kernel's install reference count), the mounts
// of its boot and factory partitions at "/tmp/bootmnt" and of the EFI system
// partition at "/boot/efi", and the geometry of a flash (MTD) device.
//
// None of these functions records an error; failures are logged and answered
// by the result. A successful mount leaves the partition mounted and the lock
// held until the matching unmount, which unmounts and then releases. The lock
// is not re-entrant: hold at most one of these mounts at a time.
#pragma once

#include <mtd/mtd-user.h>

// 1: the box has the separate two-partition boot device.
int VORNBootDeviceExist();

// The boot semaphore set (created with value 1 when absent): 1 with *semid
// set, 0 when semid is null or the set cannot be created or initialised.
int VORNBootSemGet(int *semid);

// Raises the boot semaphore by one: 1, or 0 on failure.
int VORNBootSemSignal();

// Waits for the boot semaphore (no time-out), then raises the install count.
// 1 when the lock is held, 0 when nothing is held.
int VORNBootLockAcquire();

// Lowers the install count and gives the semaphore back, when this process
// holds the lock: 1, or 0 when writing the install count failed (the
// semaphore is given back all the same) or this process holds no lock
// (nothing is done).
int VORNBootLockRelease();

// Makes `dir` a mount point that can be trusted: created with "/bin/mkdir -p"
// when absent, a link, file or empty directory that another user put there
// taken away first, and then only a real directory owned by root. The
// descriptor that holds it (O_PATH, not following a link; the caller closes
// it), or -1 (logged).
int VORNBootMountPointOpen(const char *dir);

// Creates `dir` (as VORNBootMountPointOpen) and mounts `device` there as
// ext2, else as vfat. 0 mounted, -1 not (quietly when the device or the mount
// point is busy).
int VORNBootDeviceMountAt(const char *device, const char *dir);

// mount 1: takes the boot lock and mounts `device` (null: "/dev/vornboot2")
// at "/tmp/bootmnt": 0, or -1 with the lock released. Any other value:
// unmounts "/tmp/bootmnt" and releases the lock; always 0.
int VORNBootMount(const char *device, int mount);

// The boot partition (2) and the factory partition (1) at "/tmp/bootmnt";
// "/dev/sda2" and "/dev/sda1" on an ali_zem box.
int VORNBootPartitionMount();
int VORNBootPartitionUmount();  // always 0
int VORNFactoryPartitionMount();
int VORNFactoryPartitionUmount();  // always 0

// The EFI system partition (the factory partition's device) at "/boot/efi",
// as VORNBootMount.
int VORNEspMount(int mount);

// Fills `out` (size bytes, at least the 32 of mtd_info_user, zeroed first)
// with the geometry of the flash device `mtdPath`: 0, or -1.
int VORNMTDGetDeviceInfo(const char *mtdPath, mtd_info_user *out, int size);
