#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <vlibc/cred.h>

#include "internal/vlibi_memory.h"

#define CRED_LOG_ERR(fmt, ...) VLIBC_LOG(LOG_AUTH | LOG_ERR, fmt __VA_OPT__(, ) __VA_ARGS__)

namespace {

// The system's text for an error number.
class ErrText {
  public:
    const char *operator()(int err) { return ::strerror_r(err, buf_, sizeof buf_); }

  private:
    char buf_[8192];
};

// A passwd record from the reentrant lookup; its strings live in the heap
// buffer held here.
class UserLookup {
  public:
    // 1 found; 0 not found, Error() then 0 or the lookup's error; -1 when the
    // buffer cannot be allocated (logged).
    int ByName(const char *name) {
        return Run([&](passwd *pw, char *buf, size_t size, passwd **out) {
            return ::getpwnam_r(name, pw, buf, size, out);
        });
    }
    int ByUid(uid_t uid) {
        return Run([&](passwd *pw, char *buf, size_t size, passwd **out) {
            return ::getpwuid_r(uid, pw, buf, size, out);
        });
    }
    const passwd &Record() const { return pw_; }
    int Error() const { return err_; }

  private:
    static constexpr long kDefaultSize = 16384;
    static constexpr long kMaxSize = 1L << 24;

    template <class Lookup>
    int Run(Lookup &&lookup) {
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        if (size <= 0)
            size = kDefaultSize;
        for (;;) {
            buf_.reset(static_cast<char *>(std::malloc(static_cast<size_t>(size))));
            if (!buf_) {
                ErrText text;
                CRED_LOG_ERR("ERROR: malloc(%ld) [%s]", size, text(errno));
                return -1;
            }
            passwd *found = nullptr;
            err_ = lookup(&pw_, buf_.get(), static_cast<size_t>(size), &found);
            // A record larger than the suggested size is still a user.
            if (err_ == ERANGE && size < kMaxSize) {
                size *= 2;
                continue;
            }
            return found ? 1 : 0;
        }
    }

    vlibi::UniqueMalloc<char> buf_;
    passwd pw_{};
    int err_ = 0;
};

// The owner's record and the file's group, for the executable functions.
bool FindOwner(const char *path, bool blFollowLink, UserLookup &owner, gid_t &fileGid) {
    ErrText text;
    if (!path) {
        CRED_LOG_ERR("ERROR: path shall NOT be NULL");
        return false;
    }
    struct stat st;
    if ((blFollowLink ? ::stat(path, &st) : ::lstat(path, &st)) != 0) {
        CRED_LOG_ERR("ERROR: stat(%s) [%s]", path, text(errno));
        return false;
    }
    int found = owner.ByUid(st.st_uid);
    if (found < 0)
        return false;
    if (found == 0) {
        CRED_LOG_ERR("ERROR: getpwuid(%d) [%s]", static_cast<int>(st.st_uid),
                     owner.Error() ? text(owner.Error()) : "UID not found");
        return false;
    }
    fileGid = st.st_gid;
    return true;
}

// Real, effective and saved ids, group first (the user change drops the
// right to change groups). 0, or the error of the step that failed; EPERM
// when an id did not take.
int SwitchForGood(uid_t uid, gid_t gid) {
    if (::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)
        return errno;
    uid_t ruid, euid, suid;
    gid_t rgid, egid, sgid;
    if (::getresuid(&ruid, &euid, &suid) != 0 || ::getresgid(&rgid, &egid, &sgid) != 0)
        return errno;
    const bool done =
        ruid == uid && euid == uid && suid == uid && rgid == gid && egid == gid && sgid == gid;
    return done ? 0 : EPERM;
}

bool RegainRoot(const char *function) {
    if (CredentialsSetEffective(0, 0))
        return true;
    CRED_LOG_ERR("ERROR: You shall not pass by %s!", function);
    return false;
}

}  // namespace

bool CredentialsInitGroups(const char *name, gid_t gid) {
    if (!name || ::initgroups(name, gid) != 0) {
        ErrText text;
        CRED_LOG_ERR("ERROR: initgroups(%s, %d) [%s]", name ? name : "(null)",
                     static_cast<int>(gid), text(name ? errno : EINVAL));
        return false;
    }
    return true;
}

bool CredentialsSetEffective(uid_t uid, gid_t gid) {
    if (::getegid() != gid && ::setresgid(-1, gid, -1) != 0)
        return false;
    if (::geteuid() != uid && ::setresuid(-1, uid, -1) != 0)
        return false;
    return true;
}

bool CredentialsApply(bool effectiveOnly, struct passwd pw) {
    if (!CredentialsInitGroups(pw.pw_name, pw.pw_gid))
        return false;
    if (effectiveOnly)
        return CredentialsSetEffective(pw.pw_uid, pw.pw_gid);
    return SwitchForGood(pw.pw_uid, pw.pw_gid) == 0;
}

bool CredentialsApplyByName(const char *name, bool effectiveOnly) {
    UserLookup user;
    int found = user.ByName(name ? name : "");
    if (found < 0)
        return false;
    if (found == 0) {
        ErrText text;
        CRED_LOG_ERR("ERROR: getpwnam(%s) [%s]", name ? name : "(null)",
                     user.Error() ? text(user.Error()) : "Name not found");
        return false;
    }
    return CredentialsApply(effectiveOnly, user.Record());
}

bool CredentialsApplyByName(const std::string &name, bool effectiveOnly) {
    return CredentialsApplyByName(name.c_str(), effectiveOnly);
}

bool CredentialsIsEffectiveOnlyOwner(uid_t, gid_t gid) {
    return gid == 1;
}

bool CredentialsApplyByExecutable(const char *path, bool blFollowLink) {
    UserLookup owner;
    gid_t fileGid = 0;
    if (!FindOwner(path, blFollowLink, owner, fileGid))
        return false;
    const passwd &pw = owner.Record();
    return CredentialsApply(CredentialsIsEffectiveOnlyOwner(pw.pw_uid, fileGid), pw);
}

bool CredentialsApplyByExecutable(const std::string &path, bool blFollowLink) {
    return CredentialsApplyByExecutable(path.c_str(), blFollowLink);
}

bool ResetCredentials(bool effectiveOnly, struct passwd pw) {
    return RegainRoot("ResetCredentials") && CredentialsApply(effectiveOnly, pw);
}

bool ResetCredentialsByName(const char *name, bool effectiveOnly) {
    return RegainRoot("ResetCredentialsByName") && CredentialsApplyByName(name, effectiveOnly);
}

bool ResetCredentialsByName(const std::string &name, bool effectiveOnly) {
    return ResetCredentialsByName(name.c_str(), effectiveOnly);
}

bool ResetCredentialsByExecutable(const char *path, bool blFollowLink) {
    return RegainRoot("ResetCredentialsByExecutable") &&
           CredentialsApplyByExecutable(path, blFollowLink);
}

bool ResetCredentialsByExecutable(const std::string &path, bool blFollowLink) {
    return ResetCredentialsByExecutable(path.c_str(), blFollowLink);
}

bool CredentialsApplyByExecutableForExec(const char *path, bool blFollowLink) {
    UserLookup owner;
    gid_t fileGid = 0;
    if (!FindOwner(path, blFollowLink, owner, fileGid))
        return false;
    const passwd &pw = owner.Record();
    if (!CredentialsInitGroups(pw.pw_name, pw.pw_gid))
        return false;
    if (int err = SwitchForGood(pw.pw_uid, pw.pw_gid)) {
        ErrText text;
        CRED_LOG_ERR("ERROR: credentials of %s (uid %d, gid %d) not taken for good [%s]", path,
                     static_cast<int>(pw.pw_uid), static_cast<int>(pw.pw_gid), text(err));
        return false;
    }
    return true;
}
