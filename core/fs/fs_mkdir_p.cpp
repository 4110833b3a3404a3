/*
 * Creates a directory together with its missing parents, optionally replacing non-directories that
 * stand in the way and giving new directories an owner and an exact mode. VORNFSMkdirP cuts the
 * path after each component in turn and passes the prefix to Creator, which accepts a directory,
 * makes one or reports why it cannot. Existing directories keep their owner and mode.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include <vlibc/err.h>
#include <vlibc/fs.h>

namespace {

// Applies an exact mode: the umask is 0 while the guard lives.
class UmaskGuard {
  public:
    // The umask belongs to the whole process, so files that other threads create while the guard
    // lives are affected too.
    explicit UmaskGuard(bool active) : active_(active), old_(active ? ::umask(0) : 0) {}
    // A copy would restore the umask a second time.
    UmaskGuard(const UmaskGuard &) = delete;
    UmaskGuard &operator=(const UmaskGuard &) = delete;
    ~UmaskGuard() {
        if (active_)
            ::umask(old_);
    }

  private:
    bool active_;
    mode_t old_;
};

struct Creator {
    mode_t mode;
    bool replace;
    bool set_owner;
    uid_t uid;
    gid_t gid;

    bool MakeDir(const char *path) const {
        if (::mkdir(path, mode) != 0)
            return false;
        if (set_owner)
            (void)!::chown(path, uid, gid);
        return true;
    }

    // `path` exists and is not a directory (or a link to one).
    int NonDir(const char *path, bool last) const {
        if (!replace) {
            // With a file at "/a/b", asking for "/a/b" gives EEXIST, while asking for "/a/b/c"
            // gives ENOTDIR.
            errno = last ? EEXIST : ENOTDIR;
            VLIBC_ERR_SET(last ? ERR_EXIST : ERR_NOT_DIR);
            return -1;
        }
        // unlink removes a link itself and leaves its target alone.
        if (::unlink(path) != 0 || !MakeDir(path)) {
            VLIBC_ERR_SET(ERR_MKDIR);
            return -1;
        }
        return 0;
    }

    int Component(const char *path, bool last) const {
        struct stat st;
        // stat follows links, so a link to a directory is accepted as a directory.
        if (::stat(path, &st) == 0)
            return S_ISDIR(st.st_mode) ? 0 : NonDir(path, last);
        if (MakeDir(path))
            return 0;
        if (errno == EEXIST) {
            // Made meanwhile by someone else, or a link that leads nowhere.
            if (::stat(path, &st) == 0 && S_ISDIR(st.st_mode))
                return 0;
            return NonDir(path, last);
        }
        VLIBC_ERR_SET(ERR_MKDIR);
        return -1;
    }
};

}  // namespace

// `uid` and `gid` of -1 mean no choice: if both are -1 no chown is done, and if one is given the
// other falls back to the effective id. A `mode` of -1 means 0777 cut by the umask; any other mode
// is applied without it. The path "/" succeeds with nothing to create.
int VORNFSMkdirP(const char *szPath, const char **pszFailAt, int blReplaceNonDir, uid_t uid,
                 gid_t gid, int mode) {
    if (!szPath) {
        VLIBIArgFail("((void *)0) != szPath", VORN_SOURCE_FILE, __LINE__);
        return -1;
    }
    if (!*szPath) {
        VLIBIArgFail("0 != *szPath", VORN_SOURCE_FILE, __LINE__);
        return -1;
    }
    std::string path;
    try {
        path = szPath;
    } catch (const std::bad_alloc &) {
        VLIBC_ERR_SET(ERR_OUT_OF_MEMORY);
        return -1;
    }
    UmaskGuard umask_guard(mode != -1);
    const uid_t kNoUid = static_cast<uid_t>(-1);
    const gid_t kNoGid = static_cast<gid_t>(-1);
    Creator creator{
        mode == -1 ? mode_t{0777} : static_cast<mode_t>(mode & 07777),
        blReplaceNonDir != 0,
        uid != kNoUid || gid != kNoGid,
        uid != kNoUid ? uid : ::geteuid(),
        gid != kNoGid ? gid : ::getegid(),
    };
    const size_t len = path.size();
    // `end` stands one past a component. For "/a//b/" Component is called at 2 with "/a" and at 5
    // with "/a//b"; positions 3 and 6 follow a slash and are skipped.
    for (size_t end = 1; end <= len; ++end) {
        if (end < len && path[end] != '/')
            continue;
        if (path[end - 1] == '/')
            continue;  // the leading "/" or an empty component
        // Trailing slashes do not count: in "/a//b/" the component ending at 5 is already the
        // last.
        const bool last = path.find_first_not_of('/', end) == std::string::npos;
        path[end] = '\0';
        int ret = creator.Component(path.c_str(), last);
        // The cut is undone from the caller's string, so that the next prefix is whole again.
        path[end] = szPath[end];
        if (ret != 0) {
            if (pszFailAt)
                *pszFailAt = szPath + end;
            return -1;
        }
    }
    if (pszFailAt)
        *pszFailAt = szPath + len;
    return 0;
}
