/*
 * Works out the gluster role of this machine from configuration files. VORNGlusterIsStorageNode
 * goes through VORNGlusterRoleHas to VORNGlusterActiveRoleGet, which wants the join key set to
 * "yes" and a gluster_id present before it reads the role. Results of 0 (no role) and below
 * (failure) pass up through these layers unchanged.
 */
#include <charconv>
#include <cstring>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/gluster.h>

#include "internal/vlibi_conf.h"
#include "internal/vlibi_scan.h"

namespace {

constexpr char kPackageConf[] = "/var/packages/GlusterfsMgmt/etc/vorngluster.conf";
constexpr int kIdSize = 64;

bool Joined() {
    return VLIBCFileCheckKeyValue(vlibi::kConfRunning, "join_zem_cms", "yes", 0) == 1;
}

}  // namespace

int VORNGlusterConfGet(const char *key, char *buf, int size) {
    if (!key) {
        VLIBC_LOG_ERR("Bad Parameter");
        return -1;
    }
    if (!VLIBCFileIsRegular(kPackageConf))
        return 0;
    if (buf && size > 0)
        std::memset(buf, 0, static_cast<size_t>(size));
    return VLIBCFileGetKeyValue(kPackageConf, key, buf, size, 0);
}

int VORNGlusterRoleGet() {
    char value[8];
    int ret = VORNGlusterConfGet("role", value, sizeof value);
    if (ret <= 0)
        return ret;
    // Text that is no number and values outside 1 to 15 both become 0, so "16" means no role.
    const int role = vlibi::ParseNumber<int>(value).value_or(0);
    return role >= 1 && role <= 15 ? role : 0;
}

int VORNGlusterActiveRoleGet() {
    if (!Joined())
        return 0;
    char id[kIdSize];
    int ret = VORNGlusterConfGet("gluster_id", id, sizeof id);
    if (ret <= 0)
        return ret;
    return VORNGlusterRoleGet();
}

int VORNGlusterRoleHas(int bit) {
    int role = VORNGlusterActiveRoleGet();
    if (role <= 0)
        return role;
    // The role is a set of bits: role 5 is 4 + 1, so bit 4 gives 1 and bit 2 gives 0.
    return (role & bit) != 0 ? 1 : 0;
}

int VORNGlusterIsStorageNode() {
    return VORNGlusterRoleHas(GLUSTER_ROLE_STORAGE);
}

int VORNGlusterIdGet(char *buf, int size) {
    if (!Joined())
        return 0;
    int role = VORNGlusterRoleGet();
    if (role <= 0)
        return role;
    if (!buf || size < kIdSize) {
        VLIBC_LOG_ERR("Bad Parameter");
        return -1;
    }
    return VORNGlusterConfGet("gluster_id", buf, size);
}
