// Readers of the version facts of a system and of a patch.
#include "updater_util.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <string>

#include <vlibc/err.h>
#include <vlibc/file.h>

#include "internal/vlibi_path.h"
#include "internal/vlibi_scan.h"

namespace {

// The joined path into `buf`; false when it does not fit, so that a cut path
// that may name another file is never read.
template <size_t N>
bool JoinPathInto(char (&buf)[N], const char *dir, const char *name) {
    const std::string path = vlibi::JoinPath(dir, name);
    std::snprintf(buf, N, "%s", path.c_str());
    return path.size() < N;
}

// The value of `key` (first match) into `buf`: its size when present, 0 when
// absent, -1 when unreadable or too long for `buf`. `buf` is empty unless present.
template <size_t N>
int ReadKey(const char *path, const char *key, char (&buf)[N]) {
    int n = VLIBCFileGetKeyValue(path, key, buf, static_cast<int>(N), 0);
    if (n <= 0)
        buf[0] = '\0';
    return n;
}

// A key that must be present, with its buffer and the words its log line uses.
struct RequiredText {
    const char *key;
    char *buf;
    int size;
    const char *what;
};

// The first of `keys` that is absent, unreadable or too long, else null.
const RequiredText *FirstMissing(const char *path, std::span<const RequiredText> keys) {
    for (const RequiredText &t : keys) {
        if (VLIBCFileGetKeyValue(path, t.key, t.buf, t.size, 0) <= 0)
            return &t;
    }
    return nullptr;
}

template <typename Int>
Int ToNumber(const char *text) {
    return vlibi::ScanSaturated<Int>(text);
}

// The version texts that both version files carry, kept as read for the log lines.
struct VersionTexts {
    char major[5];
    char minor[5];
    char phase[17];
    char build[9];
};

// Reads the major and minor version and the build phase: the word of the first
// one missing (from `words`, in that order), else null.
const char *ReadVersionTexts(const char *path, VersionTexts &t, const char *const (&words)[3]) {
    const RequiredText keys[] = {
        {"majorversion", t.major, sizeof t.major, words[0]},
        {"minorversion", t.minor, sizeof t.minor, words[1]},
        {"buildphase", t.phase, sizeof t.phase, words[2]},
    };
    const RequiredText *missing = FirstMissing(path, keys);
    return missing ? missing->what : nullptr;
}

// Fills the numbers of either record; false when the build number or the version is invalid.
template <typename Info>
bool SetVersionNumbers(Info &out, const VersionTexts &t) {
    out.major = ToNumber<int32_t>(t.major);
    out.minor = ToNumber<int32_t>(t.minor);
    out.buildphase = ToNumber<int32_t>(t.phase);
    out.buildnumber = ToNumber<int32_t>(t.build);
    out.version = out.major * 100 + out.minor % 100;
    return out.buildnumber != 0 && out.version > 99;
}

int Fail(int *err, int code) {
    *err = code;
    return -1;
}

}  // namespace

int UPDTIsVersionFileUsable(const char *path) {
    struct stat st;
    return path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IRUSR) &&
           st.st_size > 0;
}

int UPDTGetSysInfo(const char *root, UPDT_SYS_INFO *out, int *err) {
    if (!root || !out || !err) {
        VLIBC_LOG_ERR("bad parameters");
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    *out = {};
    char conf[128];
    char version[128];
    const bool fits = JoinPathInto(conf, root, "/etc.defaults/vorninfo.conf") &&
                      JoinPathInto(version, root, "/etc.defaults/VERSION");
    if (!fits || ReadKey(conf, "unique", out->unique) <= 0) {
        VLIBC_LOG_ERR("fail to read company in %s", conf);
        return Fail(err, UPDT_ERR_SYS_UNIQUE);
    }
    if (ReadKey(conf, "os_name", out->osName) <= 0)
        std::snprintf(out->osName, sizeof out->osName, "%s", "ZEM");

    VersionTexts texts;
    if (const char *missing =
            ReadVersionTexts(version, texts, {"major version", "minor version", "buildphase"})) {
        VLIBC_LOG_ERR("fail to read %s in %s", missing, version);
        return Fail(err, UPDT_ERR_SYS_VERSION);
    }
    if (ReadKey(version, "productversion", out->productversion) < 0)
        VLIBC_LOG_ERR("fail to read porduct version in %s", version);
    if (ReadKey(version, "buildnumber", texts.build) <= 0) {
        VLIBC_LOG_ERR("fail to read buildnumber in %s", version);
        return Fail(err, UPDT_ERR_SYS_VERSION);
    }

    if (!SetVersionNumbers(*out, texts)) {
        VLIBC_LOG_ERR("bad buildnumber or version of system in [%s]: %s, %s, %s", root, texts.build,
                      texts.major, texts.minor);
        return Fail(err, UPDT_ERR_SYS_VERSION);
    }
    return 0;
}

int UPDTGetPatchInfo(const char *dir, UPDT_PATCH_INFO *out, int *err) {
    if (!dir || !out || !err) {
        VLIBC_LOG_ERR("bad parameters");
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    *out = {};
    char path[512];
    if (!JoinPathInto(path, dir, "VERSION") || !UPDTIsVersionFileUsable(path)) {
        VLIBC_LOG_ERR("the file [%s]", path);
        return Fail(err, UPDT_ERR_PATCH_VERSION);
    }
    if (ReadKey(path, "unique", out->unique) <= 0)
        return Fail(err, UPDT_ERR_PATCH_UNIQUE);

    VersionTexts texts;
    if (const char *missing =
            ReadVersionTexts(path, texts, {"major version", "minor version", "build phase"})) {
        VLIBC_LOG_ERR("Fail to read new %s", missing);
        return Fail(err, UPDT_ERR_PATCH_VERSION);
    }
    if (ReadKey(path, "productversion", out->productversion) < 0)
        VLIBC_LOG_ERR("Fail to read new product version");
    if (ReadKey(path, "buildnumber", texts.build) <= 0) {
        VLIBC_LOG_ERR("Fail to read new build number");
        return Fail(err, UPDT_ERR_PATCH_VERSION);
    }

    char sizes[4][128];
    const RequiredText size_keys[] = {
        {"extractsize", sizes[0], sizeof sizes[0], "patch"},
        {"packageextractsize", sizes[1], sizeof sizes[1], "package"},
        {"indexdbextractsize", sizes[2], sizeof sizes[2], "indexdb"},
        {"vornhdpackimgextractsize", sizes[3], sizeof sizes[3], "vornhdpack"},
    };
    if (const RequiredText *missing = FirstMissing(path, size_keys)) {
        VLIBC_LOG_ERR("Fail to get %s size", missing->what);
        return Fail(err, UPDT_ERR_PATCH_VERSION);
    }

    const bool valid = SetVersionNumbers(*out, texts);
    out->extractsize = ToNumber<int64_t>(sizes[0]);
    out->packageextractsize = ToNumber<int64_t>(sizes[1]);
    out->indexdbextractsize = ToNumber<int64_t>(sizes[2]);
    out->vornhdpackimgextractsize = ToNumber<int64_t>(sizes[3]);
    if (!valid) {
        VLIBC_LOG_ERR("bad buildnumber or version of patch in [%s]: %s, %s, %s", path, texts.build,
                      texts.major, texts.minor);
        return Fail(err, UPDT_ERR_PATCH_VERSION);
    }
    return 0;
}
