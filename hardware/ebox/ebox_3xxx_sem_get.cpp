#include <sys/sem.h>
#include <syslog.h>

#include <cerrno>

#include <vornhw/ebox.h>

#include "ebox/ebox_internal.h"

namespace {

union SemArg {
    int val;
    semid_ds *buf;
    unsigned short *array;
};

}  // namespace

int VORNEBox3xxxSemGet(EBOX_HANDLE *handle, int *semid) {
    if (!handle || !semid)
        return 0;
    // Every handle of the same host, in any process of the box, meets here.
    const auto key = static_cast<key_t>(EBOX_SEM_KEY_BASE + handle->unitNumber);
    int id = ::semget(key, 1, IPC_CREAT | IPC_EXCL | 0666);
    if (id >= 0) {
        SemArg arg{};
        arg.val = 1;
        if (::semctl(id, 0, SETVAL, arg) < 0) {
            // Left at 0 it would block every later Wait for good.
            ::semctl(id, 0, IPC_RMID);
            return 0;
        }
        *semid = id;
        return 1;
    }
    if (errno != EEXIST)
        return 0;
    // Someone else created it: open it as it stands, never reset its value.
    id = ::semget(key, 1, 0666);
    if (id < 0)
        return 0;
    *semid = id;
    return 1;
}

namespace vornhw::ebox {

int SemStep(EBOX_HANDLE *handle, short delta, const char *file, int line) {
    if (!handle)
        return 0;
    if (handle->Semid < 0 && !VORNEBox3xxxSemGet(handle, &handle->Semid)) {
        syslog(LOG_ERR, "%s:%d VORNEBox3xxxSemGet fail\n", file, line);
        return 0;
    }
    sembuf op{};
    op.sem_num = 0;
    op.sem_op = delta;
    op.sem_flg = SEM_UNDO;
    if (::semop(handle->Semid, &op, 1) < 0) {
        const int error = errno;
        syslog(LOG_ERR, "%s:%d semop fail semid %d errno %d\n", file, line, handle->Semid, error);
        return 0;
    }
    return 1;
}

}  // namespace vornhw::ebox
