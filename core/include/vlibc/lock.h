// The per-thread table of named advisory locks under "/run/vornsdk/lock/",
// and advisory locks on any file through a plain descriptor.
#pragma once

#include <cstdint>
#include <cstdio>

struct FILE_LOCK_ENTRY {
    FILE *fp;          // the open lock file while this thread holds the lock
    const char *path;  // the lock file
    uint32_t bit;      // the resource's bit; 0 ends the table
    int32_t refcount;  // references this thread holds
    int32_t mode;      // flock operation the lock is held with
};

// Rows of the table, without the terminator.
inline constexpr int FILE_LOCK_TABLE_SIZE = 28;

// The calling thread's table: FILE_LOCK_TABLE_SIZE entries and a terminator
// (path "", bit 0), in the order in which a mask's locks are taken.
FILE_LOCK_ENTRY *VLIBCFileLockTableGet();

// Creates every lock file that is missing or not a regular file (mode 0444).
// 0, or -1 with ERR_OPEN.
int VLIBCFileLockCheckDir();

// Takes every lock of the mask (bits 0x10 and up) with the flock operation in
// the low four bits (5 shared, 6 exclusive, both non-blocking). `timeout` in
// seconds: 0 one attempt, -1 for ever; attempts are 50 ms apart. A lock the
// thread holds already only gains a reference; one held shared is never
// turned exclusive. All or nothing: 0 when all are held, else -1 with
// ERR_LOCK and no reference of this call kept.
int VLIBCFileLock(int maskAndOp, int timeout);

// Drops one reference of every lock of the mask that the thread holds; the
// last one releases the lock and closes the file. 0, or -1 when a release or
// close failed.
int VLIBCFileUnlock(int mask);

// Locks `path` (created 0644 when absent) through a descriptor stored in
// *pFd, shared or exclusive, retrying every 50 ms for `timeout` seconds
// (0 once, -1 for ever). 1 when locked; 0 on failure, the descriptor then
// stays open in *pFd (-1 when the open failed) for the caller to close.
int VLIBCFileLockTimeByFile(const char *path, int blExclusive, int timeout, int *pFd);

// Releases and closes a descriptor of VLIBCFileLockTimeByFile. 1, or 0.
int VLIBCFileUnlockByFile(int fd);

// Closes every lock file held in the thread's table (refcount 0, fp null).
// In a forked child this leaves the parent's locks held: they belong to the
// open file, which the parent keeps. 0, or -1 when a close failed.
int VLIBIFileLockTableCloseAll();

// Fork child handler: the child starts with nothing held in its table.
void VLIBIFileLockTableAtforkChild();

// Registers the fork child handler; run by a static initialiser at start-up.
void VLIBIFileLockTableAtforkInit();
