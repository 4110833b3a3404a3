// Switching the process's credentials to those of a user, and the root
// bracket around a privileged step of a process that runs with a user's
// effective ids. Failures are logged at LOG_AUTH|LOG_ERR; no error code is
// recorded. Credentials belong to the whole process: meant for
// single-threaded processes and for children between fork and exec.
#pragma once

#include <pwd.h>
#include <sys/types.h>

#include <string>

#include <vlibc/err.h>

// Supplementary groups of `name` from the group database, with `gid` added.
bool CredentialsInitGroups(const char *name, gid_t gid);

// Sets only the effective ids (group first), each when it differs. True when
// they are now uid and gid.
bool CredentialsSetEffective(uid_t uid, gid_t gid);

// Switches to the user of `pw`: groups, then effective ids only, or real,
// effective and saved ids (permanent: root cannot be regained).
bool CredentialsApply(bool effectiveOnly, struct passwd pw);
bool CredentialsApplyByName(const char *name, bool effectiveOnly);
bool CredentialsApplyByName(const std::string &name, bool effectiveOnly);

// Switches to the owner of the file (of a final link itself unless
// `blFollowLink`): effective only when the file's group is 1, else permanent.
bool CredentialsApplyByExecutable(const char *path, bool blFollowLink);
bool CredentialsApplyByExecutable(const std::string &path, bool blFollowLink);

// True when a file of this owner and group gives an effective-only switch.
bool CredentialsIsEffectiveOnlyOwner(uid_t uid, gid_t gid);

// Regains root first, then switches as the Apply functions do.
bool ResetCredentials(bool effectiveOnly, struct passwd pw);
bool ResetCredentialsByName(const char *name, bool effectiveOnly);
bool ResetCredentialsByName(const std::string &name, bool effectiveOnly);
bool ResetCredentialsByExecutable(const char *path, bool blFollowLink);
bool ResetCredentialsByExecutable(const std::string &path, bool blFollowLink);

// For a child just before exec: takes the identity of the file's owner for
// good, whatever the file's group (groups, then real, effective and saved
// group and user ids), and checks with getresgid and getresuid that no id of
// the old identity is left, so that the program cannot regain root. False,
// logged, when any step fails; the child must then not run the program.
bool CredentialsApplyByExecutableForExec(const char *path, bool blFollowLink);

// --- root bracket ------------------------------------------------------------
// Around a privileged read or tool start:
//     ENTERCriticalSection;
//     ... work as root ...
//     LEAVECriticalSection;
// Enter saves the effective ids and sets effective group and user ids to 0;
// leave restores the saved ones. Each change is logged ("WARNING: ..." at
// LOG_AUTH|LOG_INFO); a refused change is logged at LOG_AUTH|LOG_ERR, ends
// that step and leaves errno at EPERM, a completed step leaves it at 0. The
// work runs either way. A process that runs as root changes nothing.
struct VLIBC_CRITICAL_SECTION {
    uid_t euid;
    gid_t egid;
};
VLIBC_CRITICAL_SECTION VLIBIEnterCriticalSection(const char *file, int line);
void VLIBILeaveCriticalSection(const VLIBC_CRITICAL_SECTION &saved, const char *file, int line);

// The log lines carry the place of the bracket in its caller.
#define ENTERCriticalSection                           \
    const VLIBC_CRITICAL_SECTION vlibcCriticalSaved_ = \
        VLIBIEnterCriticalSection(VORN_SOURCE_FILE, __LINE__)
#define LEAVECriticalSection \
    VLIBILeaveCriticalSection(vlibcCriticalSaved_, VORN_SOURCE_FILE, __LINE__)
