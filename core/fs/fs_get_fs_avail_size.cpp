/*
 * Multiplies the blocks open to unprivileged users by the block size; 0 stands for both failure
 * and no room.
 */
#include <sys/statfs.h>

#include <vlibc/err.h>
#include <vlibc/fs.h>

uint64_t VORNFSGetFSAvailSize(const char *szPath) {
    if (!szPath) {
        syslog(LOG_ERR, "%s(%d)bad parameter", VORN_SOURCE_FILE, __LINE__);
        return 0;
    }
    struct statfs st;
    if (::statfs(szPath, &st) != 0)
        return 0;
    // Widened before multiplying, so the product is computed in 64 bits.
    return static_cast<uint64_t>(st.f_bsize) * st.f_bavail;
}
