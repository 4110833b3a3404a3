#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <span>

#include <vlibc/err.h>
#include <vlibc/lock.h>

#include "internal/vlibi_lock.h"

namespace {

#define VORN_LOCK_DIR "/run/vornsdk/lock/"

// Row order is the order in which a mask's locks are taken, the same for every
// user of these files; it is not the order of the bits.
thread_local FILE_LOCK_ENTRY t_table[FILE_LOCK_TABLE_SIZE + 1] = {
    {nullptr, VORN_LOCK_DIR "lock_vorninfo", 0x800, 0, 0},
    {nullptr, VORN_LOCK_DIR "lock_pw", 0x10, 0, 0},
    {nullptr, VORN_LOCK_DIR "lock_gr", 0x20, 0, 0},
    {nullptr, VORN_LOCK_DIR "lock_rc", 0x80, 0, 0},
    {nullptr, VORN_LOCK_DIR "lock_host", 0x100, 0, 0},
    {nullptr, VORN_LOCK_DIR "lock_smb", 0x40, 0, 0},
    {nullptr, VORN_LOCK_DIR "lock_exports", 0x200, 0, 0},
    {nullptr, VORN_LOCK_DIR "lock_nw", 0x400, 0, 0},
    {nullptr, VORN_LOCK_DIR "lock_apple", 0x1000, 0, 0},
    {nullptr, VORN_LOCK_DIR "lock_snmp", 0x2000, 0, 0},
    {nullptr, VORN_LOCK_DIR "lock_win", 0x4000, 0, 0},
    {nullptr, VORN_LOCK_DIR "lock_tapebkp", 0x8000, 0, 0},
    {nullptr, VORN_LOCK_DIR "lock_connect", 0x10000, 0, 0},
    {nullptr, VORN_LOCK_DIR "lock_usbidmap", 0x20000, 0, 0},
    {nullptr, VORN_LOCK_DIR "lock_duseruid", 0x40000, 0, 0},
    {nullptr, VORN_LOCK_DIR "lock_dusergid", 0x80000, 0, 0},
    {nullptr, VORN_LOCK_DIR "lock_fstab", 0x100000, 0, 0},
    {nullptr, VORN_LOCK_DIR "lock_hotswap", 0x200000, 0, 0},
    {nullptr, VORN_LOCK_DIR "lock_space", 0x400000, 0, 0},
    {nullptr, VORN_LOCK_DIR "lock_ttys1", 0x800000, 0, 0},
    {nullptr, VORN_LOCK_DIR "lock_srvmgr", 0x1000000, 0, 0},
    {nullptr, VORN_LOCK_DIR "lock_vornmount", 0x2000000, 0, 0},
    {nullptr, VORN_LOCK_DIR "lock_lunbkptask", 0x4000000, 0, 0},
    {nullptr, VORN_LOCK_DIR "lock_lunbkp_env", 0x8000000, 0, 0},
    {nullptr, VORN_LOCK_DIR "lock_pkg", 0x10000000, 0, 0},
    {nullptr, VORN_LOCK_DIR "lock_ftp_currlog", 0x20000000, 0, 0},
    {nullptr, VORN_LOCK_DIR "lock_sshd_refernce", 0x40000000, 0, 0},
    {nullptr, VORN_LOCK_DIR "lock_sftp_currlog", 0x80000000, 0, 0},
    {nullptr, "", 0, 0, 0},
};

// Registered before main runs, so that every child forked by any code of the
// program starts with an empty table.
[[maybe_unused]] const bool kAtforkRegistered = (VLIBIFileLockTableAtforkInit(), true);

}  // namespace

FILE_LOCK_ENTRY *VLIBCFileLockTableGet() {
    return t_table;
}

int vlibi::CloseLockEntry(FILE_LOCK_ENTRY &entry) {
    const int result = std::fclose(entry.fp) == 0 ? 0 : -1;
    if (result != 0)
        VLIBC_ERR_SET(ERR_PCLOSE);
    entry.fp = nullptr;
    entry.refcount = 0;
    return result;
}

int VLIBIFileLockTableCloseAll() {
    int result = 0;
    for (FILE_LOCK_ENTRY *entry = t_table; entry->bit != 0; ++entry)
        if (entry->fp && vlibi::CloseLockEntry(*entry) != 0)
            result = -1;
    return result;
}

void VLIBIFileLockTableAtforkChild() {
    // The child's descriptors share the parent's open files: closing them
    // here leaves the parent's locks in place. Only the descriptor: the
    // stream's memory stays, since a child may not use the allocator, and
    // nothing buffered is written a second time.
    for (FILE_LOCK_ENTRY &entry : std::span(t_table, FILE_LOCK_TABLE_SIZE)) {
        if (entry.fp)
            ::close(::fileno(entry.fp));
        entry.fp = nullptr;
        entry.refcount = 0;
        entry.mode = 0;
    }
}

void VLIBIFileLockTableAtforkInit() {
    int rc = ::pthread_atfork(nullptr, nullptr, VLIBIFileLockTableAtforkChild);
    if (rc != 0) {
        errno = rc;
        VLIBC_LOG_ERR("Failed to register fork handler (%m)");
    }
}
