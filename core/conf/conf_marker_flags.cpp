#include <fcntl.h>
#include <unistd.h>

#include <vlibc/conf.h>
#include <vlibc/err.h>
#include <vlibc/file.h>

#include "internal/vlibi_conf.h"
#include "internal/vlibi_file.h"

namespace {

struct Markers {
    const char *yes;
    const char *no;
};

constexpr Markers kDualHead = {"/tmp/.dualhead", "/tmp/.not.dualhead"};
constexpr Markers kSystemdr = {"/tmp/.systemdr.running", "/tmp/.systemdr.not.running"};

// Any local user can create a name in /tmp: only the system's own marker counts.
bool Marked(const char *path) {
    return VLIBCFileIsTrusted(path) == 1;
}

// Leaves the marker as the system's own file; whatever another user put at
// its name is replaced, never followed.
bool Mark(const char *path) {
    vlibi::UniqueFd fd(VLIBCFileOpenOwn(path, O_WRONLY, 0644));
    return static_cast<bool>(fd);
}

// The marker's answer when one is present (the true marker wins), else the
// key's, which is then left as a marker for later processes. Any local user
// can write "/tmp": only a marker that is the system's own counts.
int MarkedAnswer(const Markers &markers, const char *conf, const char *key) {
    if (Marked(markers.yes))
        return 1;
    if (Marked(markers.no))
        return 0;
    int answer = VLIBCFileCheckKeyValue(conf, key, "yes", 0) == 1 ? 1 : 0;
    const char *marker = answer ? markers.yes : markers.no;
    if (!Mark(marker))
        VLIBC_LOG_ERR("Failed to touch '%s'", marker);
    return answer;
}

}  // namespace

int VLIBCConfSupportDualHead() {
    static vlibi::ProcessFlag flag;
    return flag.Get(
        [] { return MarkedAnswer(kDualHead, vlibi::kConfDefaults, "support_dual_head"); });
}

int VLIBCConfSystemdrRunning() {
    return MarkedAnswer(kSystemdr, vlibi::kConfRunning, "runsystemdr");
}
