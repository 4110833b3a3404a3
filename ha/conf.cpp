/*
 * Reads and writes the high-availability settings of ha.conf, one value at a time or as a whole
 * HA_CONF record. A single access maps its type to a real one, since local and remote aliases
 * depend on which host this is, builds the key from kRows, and goes through the cache in /tmp: a
 * read fills it on a miss, a write updates it after ha.conf. Writes of many keys are staged in a
 * hash, written to ha.conf at once and followed by removal of the cache. The interface functions
 * turn an interface name into a group of types and an index, then use the single-value path.
 */
#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/hash.h>
#include <vlibc/list.h>
#include <vlibc/proc.h>
#include <vornha/ha.h>

#include "ha_log.h"
#include "ha_priority_raise.h"
#include "internal/vlibi_file.h"
#include "internal/vlibi_list.h"
#include "internal/vlibi_pairs.h"

namespace {

constexpr char kConf[] = "/usr/vorn/etc/packages/HighAvailability/ha.conf";
constexpr char kCache[] = "/tmp/.ha.conf";
constexpr char kDefault[] = "/var/packages/HighAvailability/target/etc/ha.conf";
constexpr char kQuoted[] = "%s=\"%s\"\n";

// Counts the terminator: a stored value of 1024 or more characters makes the read fail instead of
// being cut.
constexpr int kValueMax = 1024;
// The longest indexed key, ha_bond_if_enabled, has 18 characters and an int index adds at most 10
// digits, so every key built here fits with its terminator.
constexpr int kKeyMax = 32;
constexpr int kHashSize = 1024;
constexpr int kLastRealType = HA_CONF_MAC1;
constexpr int kLastAlias = HA_CONF_REMOTE_MAC;
// HAConfHostGet copies a whole HA_HOSTNAME_LEN array into the caller's buffer, so this minimum
// must not be less than HA_HOSTNAME_LEN.
constexpr int kHostLenMin = 64;
// The fixed field of the custom serial number that the serial-number readers ask for.
constexpr int kCustomSnField = 31;

// Where a type's value lives in HA_CONF: for the indexed types the width is
// that of one element.
struct ConfRow {
    // For the indexed types this is only the stem, to which the index is appended.
    const char *key;
    size_t offset;
    size_t width;
};

#define HA_CONF_ROW(key, field) \
    { key, offsetof(HA_CONF, field), sizeof(HA_CONF::field) }
#define HA_CONF_ROWS(key, field) \
    { key, offsetof(HA_CONF, field), sizeof(HA_CONF::field[0]) }

// Looked up by type number, so the rows must stand in the order of the HA_CONF_ values; two
// exchanged rows would compile and read each other's keys. A missing row would leave a null key at
// the end. The stems differ in form: index 0 makes "ha_if0" but "ha_mac_0".
constexpr std::array<ConfRow, kLastRealType + 1> kRows{{
    HA_CONF_ROW("drbd_if", drbd_if),
    HA_CONF_ROW("drbd_if_origin", drbd_if_origin),
    HA_CONF_ROW("drbd_ip0", drbd_ip0),
    HA_CONF_ROW("drbd_ip1", drbd_ip1),
    HA_CONF_ROW("drbd_netmask", drbd_netmask),
    HA_CONF_ROW("drbd_bond_mode_origin", drbd_bond_mode_origin),
    HA_CONF_ROW("drbd_mtu_origin", drbd_mtu_origin),
    HA_CONF_ROW("host0", host0),
    HA_CONF_ROW("host1", host1),
    HA_CONF_ROW("ip0", ip0),
    HA_CONF_ROW("ip1", ip1),
    HA_CONF_ROW("ping_serv_ip", ping_serv_ip),
    HA_CONF_ROW("corosync_key", corosync_key),
    HA_CONF_ROW("ha_sn", ha_sn),
    HA_CONF_ROW("ha_sn_custom", ha_sn_custom),
    HA_CONF_ROW("ha_model", ha_model),
    HA_CONF_ROW("ha_unique", ha_unique),
    HA_CONF_ROW("ha_hostname", ha_hostname),
    HA_CONF_ROW("ha_if_main", ha_if_main),
    HA_CONF_ROW("ha_gateway", ha_gateway),
    HA_CONF_ROW("begin_time", begin_time),
    HA_CONF_ROW("is_hybrid", is_hybrid),
    HA_CONF_ROW("model_group", model_group),
    HA_CONF_ROW("model0", model0),
    HA_CONF_ROW("model1", model1),
    HA_CONF_ROW("maxdisks0", maxdisks0),
    HA_CONF_ROW("maxdisks1", maxdisks1),
    HA_CONF_ROW("sn0", sn0),
    HA_CONF_ROW("sn1", sn1),
    HA_CONF_ROW("lan_num", lan_num),
    HA_CONF_ROWS("ha_if", ha_if),
    HA_CONF_ROWS("ha_ip", ha_ip),
    HA_CONF_ROWS("ha_netmask", ha_netmask),
    HA_CONF_ROWS("ha_if_enabled", ha_if_enabled),
    HA_CONF_ROWS("ha_bond_if", ha_bond_if),
    HA_CONF_ROWS("ha_bond_ip", ha_bond_ip),
    HA_CONF_ROWS("ha_bond_netmask", ha_bond_netmask),
    HA_CONF_ROWS("ha_bond_if_enabled", ha_bond_if_enabled),
    HA_CONF_ROWS("ha_mac_", ha_mac),
    HA_CONF_ROWS("mac0_", mac0),
    HA_CONF_ROWS("mac1_", mac1),
}};

#undef HA_CONF_ROW
#undef HA_CONF_ROWS

// The record's layout is fixed: callers share it as one block of fields.
static_assert(offsetof(HA_CONF, ha_if) == 546 && offsetof(HA_CONF, begin_time) == 2730 &&
              sizeof(HA_CONF) == 2962);

// Real types of the aliases 41..48 for host direction 0 and 1.
struct AliasRow {
    int host0;
    int host1;
};
// Every second row is the one before it with the sides exchanged, local against remote. The row
// number is the type less 41, so the order must follow the alias numbers.
constexpr std::array<AliasRow, kLastAlias - kLastRealType> kAliases{{
    {HA_CONF_DRBD_IP0, HA_CONF_DRBD_IP1},
    {HA_CONF_DRBD_IP1, HA_CONF_DRBD_IP0},
    {HA_CONF_HOST0, HA_CONF_HOST1},
    {HA_CONF_HOST1, HA_CONF_HOST0},
    {HA_CONF_IP0, HA_CONF_IP1},
    {HA_CONF_IP1, HA_CONF_IP0},
    {HA_CONF_MAC0, HA_CONF_MAC1},
    {HA_CONF_MAC1, HA_CONF_MAC0},
}};

// Interface groups: name, address, netmask, enabled flag.
constexpr std::array<int, 4> kPlainGroup{HA_CONF_IF, HA_CONF_IP, HA_CONF_NETMASK,
                                         HA_CONF_IF_ENABLED};
// Must keep the order of kPlainGroup, as callers pick name, address, netmask and flag by position
// 0 to 3.
constexpr std::array<int, 4> kBondGroup{HA_CONF_BOND_IF, HA_CONF_BOND_IP, HA_CONF_BOND_NETMASK,
                                        HA_CONF_BOND_IF_ENABLED};

bool IsIndexed(int realType) {
    // Relies on the indexed types being one unbroken run at the end of the real types; a plain
    // type added behind HA_CONF_IF would be given an index in its key.
    return realType >= HA_CONF_IF && realType <= kLastRealType;
}

// The corosync key, a secret, never lands in the world-readable cache.
bool IsCached(int realType) {
    return realType != HA_CONF_COROSYNC_KEY;
}

const std::array<int, 4> &GroupOf(int kind) {
    // Any kind other than the two bond kinds falls to the plain group.
    return kind == HA_IF_BOND || kind == HA_IF_OVS_BOND ? kBondGroup : kPlainGroup;
}

// The cache is made the system's own before it is written: what another user
// put at its name (or a link there) is replaced by a fresh file, never updated
// or followed. Once root owns it, the sticky /tmp keeps others from swapping it.
int CacheSetKeyValue(const char *key, const char *value, const char *fmt) {
    vlibi::UniqueFd own(VLIBCFileOpenOwn(kCache, O_WRONLY, 0644));
    if (!own)
        return -1;
    // The open was needed only to settle whose file it is; the setter below works by path, so the
    // descriptor is closed first.
    own.Reset();
    return VLIBCFileSetKeyValue(kCache, key, value, fmt) == 1 ? 0 : -1;
}

// After a write of many keys the cache would answer old values.
void CacheRemove() {
    // A failure is only logged, and that includes the ordinary case that there was no cache to
    // remove.
    if (::unlink(kCache) != 0)
        HA_LOG_WARN("Failed to remove /tmp/.ha.conf: %s", std::strerror(errno));
}

// Type map and key of HAConfGet and HAConfSet, with their messages.
bool ResolveKey(int confType, int idx, int &realType, char key[kKeyMax]) {
    // Callers must go on with realType and not with confType, as kRows has no rows for the
    // aliases. Both outputs are usable only after a return of true.
    if (!HAConfTypeMap(confType, &realType)) {
        HA_LOG_ERR("Failed to map conf type %d to real conf type", confType);
        return false;
    }
    if (!HAConfKeyGet(realType, idx, key)) {
        HA_LOG_ERR("Failed to get the key of conf type %d, idx %d", realType, idx);
        return false;
    }
    return true;
}

// `value` cut to len-1 characters and terminated.
void CopyCut(const char *value, char *buf, size_t len) {
    // `len` must be at least 1, or len - 1 would wrap around. "abcdef" with a len of 4 becomes
    // "abc".
    const size_t n = std::min(std::strlen(value), len - 1);
    std::memcpy(buf, value, n);
    buf[n] = '\0';
}

void CopyValue(int realType, const char *value, char *buf, int len) {
    // Only a buffer of exactly 31 bytes selects the fixed field; for any other length this type is
    // cut and terminated like the rest. A value of 10 characters is followed by 21 zero bytes,
    // while one of 31 or more leaves no terminator, so the caller must not treat the field as a C
    // string.
    if (realType == HA_CONF_SN_CUSTOM && len == kCustomSnField) {
        // A fixed field: zero-filled behind a shorter value, unterminated at its width.
        const size_t n = std::min(std::strlen(value), static_cast<size_t>(kCustomSnField));
        std::memcpy(buf, value, n);
        std::memset(buf + n, 0, kCustomSnField - n);
    } else {
        CopyCut(value, buf, static_cast<size_t>(len));
    }
}

char *FieldOf(HA_CONF *conf, int realType, int idx) {
    // Nothing is checked here: realType must be a real type and idx below HA_CONF_IF_COUNT. For a
    // plain type idx must be 0, since its width is the whole field and any other index would land
    // in a neighbouring one.
    const ConfRow &row = kRows[realType];
    return reinterpret_cast<char *>(conf) + row.offset + static_cast<size_t>(idx) * row.width;
}

const char *FieldOf(const HA_CONF *conf, int realType, int idx) {
    // The cast only shares the address arithmetic with the overload above; the result is const
    // again and nothing is written through it.
    return FieldOf(const_cast<HA_CONF *>(conf), realType, idx);
}

// Every (type, index) of the record in the order of the whole-record read
// and write: the plain types, then the indexed ones.
template <class Visit>
bool ForEachField(Visit &&visit) {
    // The first visit that answers false ends the walk, and that false is passed on. A visitor
    // that wants every field must return true even after an error.
    for (int type = 0; type < HA_CONF_IF; ++type)
        if (!visit(type, 0))
            return false;
    for (int type = HA_CONF_IF; type <= kLastRealType; ++type)
        for (int idx = 0; idx < HA_CONF_IF_COUNT; ++idx)
            if (!visit(type, idx))
                return false;
    return true;
}

// One pair into a hash to be written; the corosync key's value never reaches the log.
bool StageValue(SZ_HASH **pp, const char *key, const char *value) {
    if (VLIBCSzHashSetValue(pp, key, value) >= 0)
        return true;
    // Recognised by its key text, because the type number is not known at this point.
    const bool secret = std::strcmp(key, kRows[HA_CONF_COROSYNC_KEY].key) == 0;
    HA_LOG_ERR("Failed to set hash, key: %s, value: %s", key, secret ? "***" : value);
    return false;
}

int CopyDefault() {
    // The copy replaces ha.conf in place; any result but 0 counts as failure, whether cp failed or
    // could not be run.
    if (VLIBCExecStd("/bin/cp", "-f", kDefault, kConf) != 0) {
        HA_LOG_ERR("Failed to copy ha.conf.");
        return -1;
    }
    return 0;
}

int BlankEveryKey() {
    // The key names come from the present ha.conf, so the file keeps its keys and loses only their
    // values. Keys that are not in the file are not added.
    vlibi::UniqueHash hash(kHashSize);
    vlibi::UniqueList keys(kHashSize);
    if (!hash || !keys) {
        HA_LOG_ERR("Failed to alloc.");
        return -1;
    }
    if (VLIBCFileGetPair(kConf, hash.Address()) < 0) {
        HA_LOG_ERR("Failed to get pair.");
        return -1;
    }
    if (VLIBCSzHashEnumKey(hash.Get(), keys.Address()) < 0) {
        HA_LOG_ERR("Failed to enum key.");
        return -1;
    }
    for (int i = 0; i < keys.Get()->nItem; ++i) {
        const char *key = VLIBCSzListGet(keys.Get(), i);
        if (VLIBCSzHashSetValue(hash.Address(), key, "") < 0)
            HA_LOG_ERR("Failed to set hash key(%s) for empty string value.", key);
    }
    if (VLIBCFileSetKeys(kConf, hash.Get(), nullptr, kQuoted) <= 0) {
        HA_LOG_ERR("Failed to set keys to ha.conf");
        return -1;
    }
    return 0;
}

int MacFromInterface(int idx, char *buf, int len) {
    // The socket carries no traffic; it is only the handle that the interface ioctl needs.
    vlibi::UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock)
        return -1;
    struct ifreq request {};
    // Index 1 asks for "ovs_eth1". A negative index turns into a large unsigned number, and a name
    // such as "ovs_eth4294967295" does not fit into ifr_name, so it is refused here.
    if (HASnprintf(request.ifr_name, sizeof request.ifr_name, "ovs_eth%u",
                   static_cast<unsigned>(idx)) < 0) {
        HA_LOG_EINVAL();
        return -1;
    }
    if (::ioctl(sock.Get(), SIOCGIFHWADDR, &request) != 0) {
        HA_LOG_ERR("Failed to get original mac: %s. %s", request.ifr_name, std::strerror(errno));
        return -1;
    }
    const auto *mac = reinterpret_cast<const unsigned char *>(request.ifr_hwaddr.sa_data);
    // A cut address would name another interface.
    if (HASnprintf(buf, static_cast<size_t>(len), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1],
                   mac[2], mac[3], mac[4], mac[5]) < 0) {
        HA_LOG_ERR("Failed to get original mac: %s. %s", request.ifr_name, std::strerror(ENOBUFS));
        return -1;
    }
    return 0;
}

}  // namespace

bool HAConfTypeMap(int confType, int *realType) {
    if (!realType || confType < 0 || confType > kLastAlias) {
        HA_LOG_EINVAL();
        return false;
    }
    // Real types must return before the host direction is asked for: HAHostDirectionGet itself
    // reads HA_CONF_HOST0 through HAConfGet and comes back here, and this early return ends that
    // circle.
    if (confType <= kLastRealType) {
        *realType = confType;
        return true;
    }
    const int direction = HAHostDirectionGet();
    if (direction < 0) {
        HA_LOG_ERR("Failed to get host direction");
        HA_LOG_ERR("Failed to map virtual conf type %d to real conf type", confType);
        return false;
    }
    // HA_CONF_REMOTE_MAC is 48 and the last real type 40, so it takes row 7: HA_CONF_MAC1 on host0
    // and HA_CONF_MAC0 on host1.
    const AliasRow &alias = kAliases[confType - kLastRealType - 1];
    *realType = direction == 0 ? alias.host0 : alias.host1;
    return true;
}

// Takes real types only; an alias must go through HAConfTypeMap first. For a plain type idx is
// ignored, for an indexed one it is appended: "mac0_" with index 1 becomes "mac0_1".
bool HAConfKeyGet(int realType, int idx, char key[kKeyMax]) {
    if (!key || realType < 0 || realType > kLastRealType) {
        HA_LOG_EINVAL();
        return false;
    }
    const char *name = kRows[realType].key;
    if (!IsIndexed(realType)) {
        std::snprintf(key, kKeyMax, "%s", name);
        return true;
    }
    if (idx < 0 || idx >= HA_CONF_IF_COUNT) {
        HA_LOG_EINVAL();
        return false;
    }
    std::snprintf(key, kKeyMax, "%s%d", name, idx);
    return true;
}

int HAHostDirectionGet() {
    // Can run inside another raised section: HAConfHostGet raises the priority and then resolves
    // an alias, which leads here. WithRaisedPriority therefore has to bear nesting.
    return vornha::WithRaisedPriority([] {
        char host0[HA_HOSTNAME_LEN] = "";
        if (HAConfGet(HA_CONF_HOST0, 0, host0, sizeof host0) < 0) {
            HA_LOG_ERR("Failed to get conf %s", "host0");
            return -1;
        }
        char self[HA_HOSTNAME_LEN] = "";
        if (HAHostnameGet(self) <= 0) {
            HA_LOG_ERR("Failed to get host name");
            return -1;
        }
        // Only host0 is compared, and exactly, case included. Any other name counts as host1,
        // without a look at the stored host1.
        return std::strcmp(host0, self) == 0 ? 0 : 1;
    });
}

bool HAConfFileValueRead(const char *path, const char *key, char value[kValueMax]) {
    if (!path || !key || !value) {
        HA_LOG_EINVAL();
        return false;
    }
    vlibi::UniqueList wanted(kHashSize);
    vlibi::UniqueHash pairs(kHashSize);
    if (!wanted || !pairs) {
        HA_LOG_ERR("%s", std::strerror(ENOMEM));
        VLIBC_ERR_SET(ERR_OUT_OF_MEMORY);
        return false;
    }
    if (VLIBCSzListPush(wanted.Address(), key) < 0) {
        HA_LOG_ERR("Failed to push key into list");
        return false;
    }
    // Returns without a message, because a key missing from the cache is an ordinary miss after
    // which HAConfGet turns to ha.conf.
    if (VLIBCFileGetKeys(path, wanted.Get(), pairs.Address(), "=") != 1)
        return false;
    const char *found = VLIBCSzHashGetValue(pairs.Get(), key);
    if (!found) {
        HA_LOG_ERR("Failed to get value from hash");
        return false;
    }
    // A value that does not fit is refused, not cut, so that no shortened value is passed on or
    // cached.
    if (HASnprintf(value, kValueMax, "%s", found) < 0) {
        HA_LOG_ERR("%s", std::strerror(ENOBUFS));
        return false;
    }
    return true;
}

// Answers from the cache if it can, otherwise from ha.conf, and then stores the value in the cache
// for the next reader. A value longer than the caller's buffer is cut without an error.
int HAConfGet(int confType, int idx, char *buf, int len) {
    if (!buf || len <= 0) {
        HA_LOG_EINVAL();
        return -1;
    }
    int realType = HA_CONF_INVALID;
    char key[kKeyMax] = "";
    if (!ResolveKey(confType, idx, realType, key))
        return -1;
    char value[kValueMax] = "";
    // The corosync key skips the cache both ways: it is not looked up there and not stored there,
    // so each read of it goes to ha.conf.
    const bool cached = IsCached(realType);
    // Only the system's own cache answers; another user's file there is no cache.
    if (!(cached && VLIBCFileIsTrusted(kCache) && HAConfFileValueRead(kCache, key, value))) {
        if (!HAConfFileValueRead(kConf, key, value))
            return -1;
        // A cache that cannot be written costs only speed; the value from ha.conf is still
        // returned with 0.
        if (cached && CacheSetKeyValue(key, value, nullptr) != 0)
            HA_LOG_ERR("Failed to set key");
    }
    CopyValue(realType, value, buf, len);
    return 0;
}

int HAConfSet(int confType, int idx, const char *value) {
    if (!value) {
        HA_LOG_EINVAL();
        return -1;
    }
    int realType = HA_CONF_INVALID;
    char key[kKeyMax] = "";
    if (!ResolveKey(confType, idx, realType, key))
        return -1;
    // ha.conf comes first, so a failure here returns before the cache can take on a value that was
    // not stored.
    if (VLIBCFileSetKeyValue(kConf, key, value, kQuoted) != 1) {
        HA_LOG_ERR("Failed to set key: %s", kRows[realType].key);
        return -1;
    }
    // At this point ha.conf already holds the new value. A failed cache update is still reported
    // as -1, so -1 does not mean that nothing was changed.
    if (IsCached(realType) && CacheSetKeyValue(key, value, kQuoted) != 0) {
        HA_LOG_ERR("Failed to set key: %s", kRows[realType].key);
        // The cache would answer the old value until the next boot.
        ::unlink(kCache);
        return -1;
    }
    return 0;
}

// Only stages the value in the caller's hash; nothing reaches ha.conf before HAConfHashCommit.
// Aliases are refused, since no type map is applied here, so the caller has to choose between the
// host0 and the host1 type itself.
int HAConfHashSet(SZ_HASH **ppHash, int realType, const char *value, int idx) {
    if (!ppHash || !*ppHash || !value || realType < 0 || realType > kLastRealType) {
        HA_LOG_EINVAL();
        return -1;
    }
    char key[kKeyMax] = "";
    if (IsIndexed(realType)) {
        if (idx < 0) {
            HA_LOG_ERR("Invalid index: %d", idx);
            return -1;
        }
        std::snprintf(key, sizeof key, "%s%d", kRows[realType].key, idx);
    } else {
        std::snprintf(key, sizeof key, "%s", kRows[realType].key);
    }
    return StageValue(ppHash, key, value) ? 0 : -1;
}

// Writes what HAConfHashSet has staged. The hash is not freed here and stays with the caller. The
// cache is dropped only after a successful write.
int HAConfHashCommit(SZ_HASH *hash) {
    if (!hash) {
        HA_LOG_EINVAL();
        return -1;
    }
    if (VLIBCFileSetKeys(kConf, hash, nullptr, kQuoted) <= 0) {
        HA_LOG_ERR("Failed to set keys to ha.conf");
        return -1;
    }
    CacheRemove();
    return 0;
}

// Reads ha.conf directly, past the cache, and succeeds if at least one key was found. Fields whose
// key is missing keep what the record held before, so the caller should clear it first if that
// matters.
int HAConfRead(HA_CONF *conf) {
    if (!conf) {
        HA_LOG_EINVAL();
        return -1;
    }
    bool any = false;
    ForEachField([&](int type, int idx) {
        char key[kKeyMax] = "";
        // The result needs no check, as ForEachField passes only types and indexes within range.
        HAConfKeyGet(type, idx, key);
        char value[kValueMax] = "";
        const int found = VLIBCFileGetKeyValue(kConf, key, value, sizeof value, 0);
        if (found < 0) {
            HA_LOG_ERR("Failed to get key:%s", key);
        } else if (found == 0) {
            if (IsIndexed(type))
                HA_LOG_ERR("There is no key:%s", key);
            else
                HA_LOG_DEBUG("There is no key:%s", key);
        } else {
            any = true;
            CopyCut(value, FieldOf(conf, type, idx), kRows[type].width);
        }
        // Goes on after an unreadable or missing key, so one bad key does not cost the rest of the
        // record.
        return true;
    });
    return any ? 0 : -1;
}

int HAConfWrite(const HA_CONF *conf) {
    if (!conf) {
        HA_LOG_EINVAL();
        return -1;
    }
    vlibi::UniqueHash hash(kHashSize);
    if (!hash) {
        HA_LOG_ERR("Failed to alloc");
        return -1;
    }
    const bool staged = ForEachField([&](int type, int idx) {
        // The record's corosync key is not written back, although HAConfRead does fill it in. To
        // change the key, use HAConfSet or the hash functions.
        if (type == HA_CONF_COROSYNC_KEY)
            return true;
        char key[kKeyMax] = "";
        HAConfKeyGet(type, idx, key);
        // A field the caller filled to its end is taken up to its width.
        const char *field = FieldOf(conf, type, idx);
        const std::string value(field, strnlen(field, kRows[type].width));
        return StageValue(hash.Address(), key, value.c_str());
    });
    // Everything is staged before the file is touched, so a failure up to here leaves ha.conf as
    // it was.
    if (!staged)
        return -1;
    if (VLIBCFileSetKeys(kConf, hash.Get(), nullptr, kQuoted) <= 0) {
        HA_LOG_ERR("Failed to set keys to ha.conf");
        return -1;
    }
    CacheRemove();
    return 0;
}

int HAConfReset() {
    // Without the package's default file there is nothing to copy, and the present keys are
    // emptied instead.
    const int result = VLIBCFileIsRegular(kDefault) ? CopyDefault() : BlankEveryKey();
    // Also after a failed copy: cp may have rewritten part of the file.
    CacheRemove();
    return result;
}

int HAConfHeartbeatIfGet(char *buf, int len) {
    if (!buf || len <= 0) {
        HA_LOG_EINVAL();
        return -1;
    }
    if (HAConfGet(HA_CONF_DRBD_IF, 0, buf, len) < 0) {
        HA_LOG_ERR("Failed to get heartbeat interface.");
        return -1;
    }
    return 0;
}

int HAConfHaHostnameGet(char *buf, int len) {
    return vornha::WithRaisedPriority([&] {
        if (!buf || len <= 0) {
            HA_LOG_EINVAL();
            return -1;
        }
        if (HAConfGet(HA_CONF_HA_HOSTNAME, 0, buf, len) < 0) {
            HA_LOG_ERR("Failed to get host from conf.");
            return -1;
        }
        return 0;
    });
}

int HAConfHaHostnameSet(const char *name) {
    return vornha::WithRaisedPriority([&] {
        if (!name) {
            HA_LOG_EINVAL();
            return -1;
        }
        if (HAConfSet(HA_CONF_HA_HOSTNAME, 0, name) < 0) {
            HA_LOG_ERR("Failed to set host to conf");
            return -1;
        }
        return 0;
    });
}

int HAConfHostGet(char *buf, int len, bool blLocal) {
    return vornha::WithRaisedPriority([&] {
        if (!buf || len < kHostLenMin) {
            HA_LOG_EINVAL();
            return -1;
        }
        // While HA is not running, the configuration is not consulted and the answer is this
        // machine's own name, even when the remote host was asked for.
        if (!HAIsRunning()) {
            char name[HA_HOSTNAME_LEN] = "";
            if (HANetLnxGetHostname(name) < 0) {
                HA_LOG_ERR("Failed to get hostname." VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
                return -1;
            }
            // Copies the full array and not just the string, which is why `len` has to meet the
            // minimum checked above.
            std::memcpy(buf, name, sizeof name);
            return 0;
        }
        if (HAConfGet(blLocal ? HA_CONF_LOCAL_HOST : HA_CONF_REMOTE_HOST, 0, buf, len) < 0) {
            HA_LOG_ERR("Failed to get host from conf.");
            return -1;
        }
        return 0;
    });
}

int HAConfMainIfGet(char *buf, int len) {
    return vornha::WithRaisedPriority([&] {
        if (!buf || len <= 0) {
            HA_LOG_EINVAL();
            return -1;
        }
        // Returns before the buffer is cleared, so the caller's content survives when HA is not
        // running. After a failed read the buffer is all zero.
        if (!HAIsRunning())
            return -1;
        std::memset(buf, 0, static_cast<size_t>(len));
        return HAConfGet(HA_CONF_IF_MAIN, 0, buf, len);
    });
}

int HAConfInterfaceValueGet(int field, const char *ifName, char *buf, int len) {
    if (field < 0 || field > 3 || !ifName || !buf || len <= 0) {
        HA_LOG_EINVAL();
        return -1;
    }
    HA_IF_INFO info{};
    if (HAInterfaceParse(ifName, &info) != 0)
        return -1;
    // The name supplies the group and the index, `field` the position in the group: field 2 of a
    // bond with index 1 reads the key "ha_bond_netmask1".
    return HAConfGet(GroupOf(info.kind)[static_cast<size_t>(field)], info.index, buf, len);
}

int HAConfInterfaceGet(const char *ifName, char *ip, int ipLen, char *mask, int maskLen,
                       int *pEnabled) {
    return vornha::WithRaisedPriority([&] {
        if (!ifName || !ip || ipLen <= 0 || !mask || maskLen <= 0 || !pEnabled) {
            HA_LOG_EINVAL();
            return -1;
        }
        if (!HAIsRunning())
            return -1;
        HA_IF_INFO info{};
        if (HAInterfaceParse(ifName, &info) != 0) {
            HA_LOG_ERR("Failed to parse interface %s", ifName);
            return -1;
        }
        const std::array<int, 4> &group = GroupOf(info.kind);
        // Cleared before the first read, so no old text remains after a failure. A later failure
        // can still leave the address filled in beside a return of -1, and *pEnabled is set only
        // when all three reads succeed.
        std::memset(ip, 0, static_cast<size_t>(ipLen));
        std::memset(mask, 0, static_cast<size_t>(maskLen));
        if (HAConfGet(group[1], info.index, ip, ipLen) < 0) {
            HA_LOG_ERR("Failed to get ip from conf. [%s] %d.", ifName, info.index);
            return -1;
        }
        if (HAConfGet(group[2], info.index, mask, maskLen) < 0) {
            HA_LOG_ERR("Failed to get netmask from conf. [%s] %d.", ifName, info.index);
            return -1;
        }
        // Only the exact text "true" counts as enabled; an empty or any other value gives 0.
        char enabled[kValueMax] = "";
        if (HAConfGet(group[3], info.index, enabled, sizeof enabled) < 0) {
            HA_LOG_ERR("Failed to get if enabled from conf. [%s] %d.", ifName, info.index);
            return -1;
        }
        *pEnabled = std::strcmp(enabled, "true") == 0 ? 1 : 0;
        return 0;
    });
}

int HAOriginalMacGet(int idx, char *buf, int len) {
    return vornha::WithRaisedPriority([&] {
        if (!buf || len <= 0) {
            HA_LOG_EINVAL();
            return -1;
        }
        if (HAIsRunning()) {
            std::memset(buf, 0, static_cast<size_t>(len));
            // If the stored address cannot be read, control falls through to the live interface,
            // the same source that is used when HA is not running.
            if (HAConfGet(HA_CONF_MAC, idx, buf, len) == 0)
                return 0;
        } else {
            HA_LOG_INFO("HA is not running");
        }
        return MacFromInterface(idx, buf, len);
    });
}

int HAConfInterfaceSet(const char *ifName, const char *ip, const char *mask, int enabled) {
    return vornha::WithRaisedPriority([&] {
        if (!ifName || !ip || !mask) {
            HA_LOG_EINVAL();
            return -1;
        }
        if (!HAIsRunning()) {
            HA_LOG_ERR("ha not runnign");
            return -1;
        }
        HA_IF_INFO info{};
        if (HAInterfaceParse(ifName, &info) != 0) {
            HA_LOG_ERR("Failed to parse interface %s", ifName);
            return -1;
        }
        const std::array<int, 4> &group = GroupOf(info.kind);
        bool written = true;
        // Records a failure without stopping, so the remaining settings are still tried and the
        // restart below still runs.
        const auto set = [&](int type, const char *value) {
            if (HAConfSet(type, info.index, value) < 0) {
                HA_LOG_ERR("Failed to set config:%d. idx:%d.", type, info.index);
                written = false;
            }
        };
        // Any value other than 1 means disabled. Then only the flag is written, and the stored
        // name, address and netmask stay for a later enabling; ip and mask must be non-null all
        // the same.
        if (enabled == 1) {
            set(group[0], ifName);
            set(group[1], ip);
            set(group[2], mask);
        }
        set(group[3], enabled == 1 ? "true" : "false");
        if (HAIpRestart() < 0) {
            HA_LOG_ERR("Failed to restart ip.");
            return -1;
        }
        // A lost interface setting is not reported as done.
        return written ? 0 : -1;
    });
}

// Stops at the first failure, and what was cleared before it stays cleared. Each remote alias is
// resolved anew on its own call.
int HAConfRemoteClear() {
    if (HAConfSet(HA_CONF_IS_HYBRID, 0, "false") < 0) {
        HA_LOG_ERR("failed to clean is_hybrid.");
        return -1;
    }
    // On host1 this empties host0, the very value from which the direction of the next aliases is
    // found. The later steps rely on the empty host0 still being readable and differing from this
    // node's name, which keeps the direction at 1.
    if (HAConfSet(HA_CONF_REMOTE_HOST, 0, "") < 0) {
        HA_LOG_ERR("failed to clean remote host.");
        return -1;
    }
    if (HAConfSet(HA_CONF_REMOTE_IP, 0, "") < 0) {
        HA_LOG_ERR("failed to clean remote ip.");
        return -1;
    }
    // Clears one key for each interface index, for example "mac1_0" and "mac1_1" when this node is
    // host0.
    for (int i = 0; i < HA_CONF_IF_COUNT; ++i) {
        if (HAConfSet(HA_CONF_REMOTE_MAC, i, "") < 0) {
            HA_LOG_ERR("failed to clean remote mac.");
            return -1;
        }
    }
    return 0;
}
