#include <algorithm>
#include <compare>
#include <cstdio>
#include <cstring>

#include <vlibc/conf.h>
#include <vlibc/err.h>
#include <vlibc/list.h>
#include <vornhw/disk.h>
#include <vornhw/nvme.h>

#include "glob_result.h"
#include "internal/vlibi_list.h"

namespace {

constexpr int kPatternBuf = 128;

// "/sys/block/<prefix>*", or "/sys/block/<prefix>*n*" for NVMe namespaces.
bool PushPattern(SZ_LIST **pp, const char *prefix, bool namespaces = false) {
    char pattern[kPatternBuf];
    std::snprintf(pattern, sizeof pattern, namespaces ? "/sys/block/%s*n*" : "/sys/block/%s*",
                  prefix);
    return VLIBCSzListPush(pp, pattern) >= 0;
}

// The patterns of a port type's disks; false for a type without disks.
bool PortPatterns(int portType, SZ_LIST **pp) {
    bool ok = true;
    switch (portType) {
        case DISK_PORT_INTERNAL:
            ok = PushPattern(pp, "sd");
            if (ok && VLIBCConfSupportNVMe())
                ok = PushPattern(pp, "nvme", true);
            return ok;
        case DISK_PORT_ESATA:
        case DISK_PORT_EUNIT:
        case DISK_PORT_USB:
            return PushPattern(pp, "sd");
        case DISK_PORT_BOOT: {
            char path[kPatternBuf];
            std::snprintf(path, sizeof path, "/sys/block/%s", "vornboot");
            return VLIBCSzListPush(pp, path) >= 0;
        }
        case DISK_PORT_ISD:
            return PushPattern(pp, "isd");
        case DISK_PORT_CACHE:
            ok = PushPattern(pp, "sd");
            if (ok && !VLIBCConfIsBlockM2Sata())
                ok = PushPattern(pp, "nvc");
            if (ok && VLIBCConfSupportNVMe())
                ok = PushPattern(pp, "nvme", true);
            return ok;
        case DISK_PORT_SYSTEM:
            return PushPattern(pp, "sysd");
    }
    return false;
}

// Patterns of the M.2 devices: "nvc" unless blocked, NVMe when supported.
bool M2Patterns(SZ_LIST **pp) {
    if (!VLIBCConfIsBlockM2Sata() && !PushPattern(pp, "nvc"))
        return false;
    return !VLIBCConfSupportNVMe() || PushPattern(pp, "nvme", true);
}

// Pushes the names of `from` that `keep` accepts onto *pp.
template <class Keep>
bool PushKept(SZ_LIST *from, SZ_LIST **pp, Keep keep) {
    for (int i = 0; i < from->nItem; ++i) {
        const char *name = VLIBCSzListGet(from, i);
        if (keep(name) && VLIBCSzListPush(pp, name) < 0)
            return false;
    }
    return true;
}

bool IsU2NVMe(const char *name) {
    return VORNNVMeSupportCheck(name) && VORNNVMeDevIsU2Slot(name) == 1;
}

}  // namespace

int VORNDiskPathGlobAndPortCheck(SZ_LIST *pPatterns, const int *rgPortTypes, int count,
                                 SZ_LIST **ppOut) {
    if ((rgPortTypes && count <= 0) || (!rgPortTypes && count != 0) || !ppOut || !*ppOut ||
        !pPatterns) {
        VLIBC_LOG_ERR("Bad parameter");
        return -1;
    }
    for (int i = 0; i < pPatterns->nItem; ++i) {
        const char *pattern = VLIBCSzListGet(pPatterns, i);
        vornhw::GlobResult found;
        switch (glob(pattern, 0, nullptr, &found.g)) {
            case 0:
                break;
            case GLOB_NOMATCH:
                continue;
            case GLOB_ABORTED:
                VLIBC_LOG_ERR("read error :%s", pattern);
                return -1;
            case GLOB_NOSPACE:
                VLIBC_LOG_ERR("out of memory to alloc glob function when looking for:%s", pattern);
                return -1;
            default:
                return -1;
        }
        for (size_t k = 0; k < found.g.gl_pathc; ++k) {
            const char *slash = std::strrchr(found.g.gl_pathv[k], '/');
            if (!slash)
                continue;
            const char *name = slash + 1;
            const int type = DiskPortTypeGet(name);
            const bool keep = rgPortTypes ? std::find(rgPortTypes, rgPortTypes + count, type) !=
                                                rgPortTypes + count
                                          : type != DISK_PORT_BLOCKED;
            if (keep && VLIBCSzListPush(ppOut, name) < 0)
                return -1;
        }
    }
    return 0;
}

int DiskPortEnum(int portType, SZ_LIST **ppOut) {
    if (portType == DISK_PORT_NONE || !ppOut || !*ppOut) {
        VLIBC_LOG_ERR("device name list can not be NULL");
        return -1;
    }
    vlibi::UniqueList patterns;
    if (!patterns)
        return -1;
    if (!PortPatterns(portType, patterns.Address())) {
        VLIBC_LOG_ERR("disk port type doesn't exist");
        return -1;
    }
    if (VORNDiskPathGlobAndPortCheck(patterns.Get(), &portType, 1, ppOut) != 0) {
        VLIBC_LOG_ERR("VORNDiskPathGlobAndPortCheck fail!");
        return -1;
    }
    return VLIBCSzListSort(*ppOut, SZ_LIST_SORTED);
}

int DiskM2DevEnum(SZ_LIST **ppOut) {
    if (!ppOut || !*ppOut) {
        VLIBC_LOG_ERR("device name list can not be NULL");
        return -1;
    }
    vlibi::UniqueList patterns, found;
    if (!patterns || !found || !M2Patterns(patterns.Address()))
        return -1;
    if (VORNDiskPathGlobAndPortCheck(patterns.Get(), nullptr, 0, found.Address()) != 0) {
        VLIBC_LOG_ERR("VORNDiskPathGlobAndPortCheck fail!");
        return -1;
    }
    if (!PushKept(found.Get(), ppOut, [](const char *name) { return !IsU2NVMe(name); }))
        return -1;
    return VLIBCSzListSort(*ppOut, SZ_LIST_SORTED);
}

int DiskU2NVMeEnum(SZ_LIST **ppOut) {
    if (!VLIBCConfSupportNVMe())
        return -1;
    if (!ppOut || !*ppOut) {
        VLIBC_LOG_ERR("device name list can not be NULL");
        return -1;
    }
    vlibi::UniqueList found;
    if (!found) {
        VLIBC_LOG_ERR("unable to allocate pDisklList");
        return -1;
    }
    vlibi::UniqueList patterns;
    if (!patterns || !PushPattern(patterns.Address(), "nvme", true)) {
        VLIBC_LOG_ERR("unable to allocate pListPatterns");
        return -1;
    }
    if (VORNDiskPathGlobAndPortCheck(patterns.Get(), nullptr, 0, found.Address()) != 0) {
        VLIBC_LOG_ERR("VORNDiskPathGlobAndPortCheck fail!");
        return -1;
    }
    if (!PushKept(found.Get(), ppOut, [](const char *name) {
            return !VORNNVMeSupportCheck(name) || VORNNVMeDevIsU2Slot(name) == 1;
        }))
        return -1;
    return VLIBCSzListSort(*ppOut, SZ_LIST_SORTED);
}

int DiskInternalSataEnum(SZ_LIST **ppOut) {
    if (!ppOut || !*ppOut) {
        VLIBC_LOG_ERR("device name list can not be NULL");
        return -1;
    }
    vlibi::UniqueList internal;
    if (!internal || DiskPortEnum(DISK_PORT_INTERNAL, internal.Address()) != 0) {
        VLIBC_LOG_ERR("Fail to enumerate the internal disks");
        return -1;
    }
    return PushKept(internal.Get(), ppOut,
                    [](const char *name) {
                        return !std::strstr(name, "nvc") && !VORNNVMeSupportCheck(name);
                    })
               ? 0
               : -1;
}

namespace {

struct Order {
    int subIndex;
    int index;
    auto operator<=>(const Order &) const = default;
};

// Appends the scratch names to *ppOut by (subIndex, index): 0, or -1.
int AppendInOrder(SZ_LIST *scratch, SZ_LIST **ppOut) {
    for (;;) {
        const char *smallest = nullptr;
        Order least{};
        for (int i = 0; i < scratch->nItem; ++i) {
            const char *name = VLIBCSzListGet(scratch, i);
            if (VLIBCSzListFind(*ppOut, name) >= 0)
                continue;
            DISK_PATH_INFO info;
            if (DiskPathParse(name, &info) != 0 ||
                (smallest && Order{info.subIndex, info.index} == least)) {
                VLIBC_LOG_ERR("Failed to compare system disks.");
                continue;
            }
            const Order order{info.subIndex, info.index};
            if (!smallest || order < least) {
                smallest = name;
                least = order;
            }
        }
        if (!smallest)
            return 0;
        if (VLIBCSzListPush(ppOut, smallest) < 0) {
            VLIBC_LOG_ERR("Failed to push system disks.");
            return -1;
        }
    }
}

}  // namespace

int DiskSystemInstallableEnum(SZ_LIST **ppOut) {
    if (!ppOut || !*ppOut) {
        VLIBC_LOG_ERR("device name list can not be NULL.");
        VLIBC_LOG_ERR("Fail to sort system disks");
        return -1;
    }
    int type = DISK_PORT_INTERNAL;
    if (VLIBCConfIsRootOnIsolatedDisk())
        type = DISK_PORT_SYSTEM;
    else if (VLIBCConfSupportDualHead())
        type = DISK_PORT_EUNIT;
    vlibi::UniqueList scratch;
    if (!scratch || DiskPortEnum(type, scratch.Address()) != 0) {
        VLIBC_LOG_ERR("Fail to enumerate the disks those can be used to install system.");
        VLIBC_LOG_ERR("Fail to sort system disks");
        return -1;
    }
    if (AppendInOrder(scratch.Get(), ppOut) != 0) {
        VLIBC_LOG_ERR("Fail to sort system disks");
        return -1;
    }
    return 0;
}
