// The box's role in the gluster cluster service, from the package's
// configuration and the platform settings, read anew on every call. Failed
// reads pass the key=value reader's negative result through.
#pragma once

// Role bits: the decimal value of "role" in the package configuration, taken
// only in 1..15.
typedef int GLUSTER_ROLE;
inline constexpr GLUSTER_ROLE GLUSTER_ROLE_STORAGE = 0x1;

// Reads `key` of the package configuration into buf (zeroed over `size`
// first) as VLIBCFileGetKeyValue does; 0 when the configuration is absent,
// -1 for a null key.
int VORNGlusterConfGet(const char *key, char *buf, int size);

// The role bits, 0 when absent or out of range, or a failed read's result.
int VORNGlusterRoleGet();

// The role bits once the box has joined the cluster ("join_zem_cms" is "yes"
// and a gluster id is set), else 0; or a failed read's result.
int VORNGlusterActiveRoleGet();

// 1 when the active role has any of `bit`, 0 when not, or the active role
// itself when that is 0 or a failure.
int VORNGlusterRoleHas(int bit);
int VORNGlusterIsStorageNode();

// The gluster id into buf (size at least 64): the read's result; 0 when not
// joined or without a role.
int VORNGlusterIdGet(char *buf, int size);
