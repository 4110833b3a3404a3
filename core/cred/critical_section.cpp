#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <vlibc/cred.h>

namespace {

enum class Ids { kGroup, kUser };

// One change of an effective id, logged at the caller's place; a change to 0
// is a warning worth seeing in the authentication log. False when refused.
bool SetEffective(Ids ids, int value, const char *file, int line) {
    const char *which = ids == Ids::kGroup ? "resgid" : "resuid";
    const int rc = ids == Ids::kGroup ? ::setresgid(-1, static_cast<gid_t>(value), -1)
                                      : ::setresuid(-1, static_cast<uid_t>(value), -1);
    if (rc != 0) {
        char text[256];
        syslog(LOG_AUTH | LOG_ERR, "%s:%d ERROR: set%s(%d, %d, %d) [%s]", file, line, which, -1,
               value, -1, ::strerror_r(errno, text, sizeof text));
        return false;
    }
    if (value == 0)
        syslog(LOG_AUTH | LOG_INFO, "%s:%d WARNING: set%s(%d, %d, %d)", file, line, which, -1,
               value, -1);
    return true;
}

void StepFailed(const char *step, const char *file, int line) {
    syslog(LOG_AUTH | LOG_ERR, "%s:%d ERROR: %s", file, line, step);
    errno = EPERM;
}

}  // namespace

VLIBC_CRITICAL_SECTION VLIBIEnterCriticalSection(const char *file, int line) {
    const VLIBC_CRITICAL_SECTION saved{::geteuid(), ::getegid()};
    if ((saved.egid != 0 && !SetEffective(Ids::kGroup, 0, file, line)) ||
        (saved.euid != 0 && !SetEffective(Ids::kUser, 0, file, line))) {
        StepFailed("ENTERCriticalSection", file, line);
        return saved;
    }
    errno = 0;
    return saved;
}

void VLIBILeaveCriticalSection(const VLIBC_CRITICAL_SECTION &saved, const char *file, int line) {
    // Root first: only root may set the group back.
    const bool ok = (::geteuid() == saved.euid || SetEffective(Ids::kUser, 0, file, line)) &&
                    (::getegid() == saved.egid ||
                     SetEffective(Ids::kGroup, static_cast<int>(saved.egid), file, line)) &&
                    (::geteuid() == saved.euid ||
                     SetEffective(Ids::kUser, static_cast<int>(saved.euid), file, line));
    if (!ok) {
        StepFailed("LEAVECriticalSection", file, line);
        return;
    }
    errno = 0;
}
