#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <vlibc/conf.h>
#include <vlibc/err.h>
#include <vlibc/list.h>
#include <vlibc/proc.h>
#include <vornhw/disk.h>
#include <vornhw/disk_cache.h>
#include <vornhw/disk_info.h>
#include <vornhw/ebox.h>

#include "disk_enum_record.h"
#include "disk_read.h"
#include "internal/vlibi_file.h"
#include "internal/vlibi_list.h"

namespace {

// The head of a list that is freed unless handed on.
class UniqueDiskList {
  public:
    ~UniqueDiskList() { DiskInfoListFree(head_); }
    DISK_INFO_LIST **Address() { return &head_; }
    DISK_INFO_LIST *Release() {
        DISK_INFO_LIST *head = head_;
        head_ = nullptr;
        return head;
    }

  private:
    DISK_INFO_LIST *head_ = nullptr;
};

struct PortContainer {
    int portType;
    uint32_t container;
};
// The enumeration's order of port types and the container bit of each.
constexpr PortContainer kEnumOrder[] = {
    {DISK_PORT_INTERNAL, DISK_CONTAINER_INTERNAL}, {DISK_PORT_EUNIT, DISK_CONTAINER_EUNIT},
    {DISK_PORT_CACHE, DISK_CONTAINER_CACHE},       {DISK_PORT_USB, DISK_CONTAINER_USB},
    {DISK_PORT_ESATA, DISK_CONTAINER_ESATA},       {DISK_PORT_SYSTEM, DISK_CONTAINER_SYSTEM},
};
// The cache's order.
constexpr int kSaveOrder[] = {DISK_PORT_INTERNAL, DISK_PORT_EUNIT, DISK_PORT_CACHE,
                              DISK_PORT_SYSTEM,   DISK_PORT_USB,   DISK_PORT_ESATA};

constexpr char kEnumTemplate[] = "/tmp/enumlist_det.XXXXXX";

const uint32_t *MaskOf(const DISK_ENUM_FILTER *filter) {
    return filter ? filter->pContainerMask : nullptr;
}

// Whether a sleeping-disk list holds the path.
bool Sleeps(const DISK_HIB_NODE *node, const char *path) {
    for (; node; node = node->next) {
        if (!node->path) {
            VLIBC_LOG_ERR("EUNIT hibernation check parameter error!!");
            return false;
        }
        if (std::strcmp(node->path, path) == 0)
            return true;
    }
    return false;
}

// The temperature a record of this port type carries: 0 where it must not
// (or need not) be read.
int TemperatureOf(const DISK_INFO &info, int portType, const DISK_HIB_INFO *hib) {
    if (VLIBCConfIsVirtualPlatform())
        return 0;
    if (hib) {
        if (hib->all == 1)
            return 0;
        if (portType == DISK_PORT_EUNIT && Sleeps(hib->eunitDisks, info.path))
            return 0;
        if (portType == DISK_PORT_USB && Sleeps(hib->usbDisks, info.path))
            return 0;
    }
    if (portType == DISK_PORT_USB || portType == DISK_PORT_SD)
        return 0;
    return DiskTemperatureGet(info.path);
}

// The enumeration cache when it is the system's own: a regular file owned
// by root that no one else can write, opened without following a link.
vlibi::UniqueFd CacheOpen(off_t &size) {
    vlibi::UniqueFd fd(::open(SZF_ENUM_DETAIL_LIST, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return vlibi::UniqueFd();
    size = st.st_size;
    return fd;
}

// Whole records read: 1 one read, 0 at the end, -1 on an error.
int RecordRead(int fd, vornhw::EnumRecord &record) {
    size_t have = 0;
    while (have < record.size()) {
        const ssize_t got = ::read(fd, record.data() + have, record.size() - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            return have == 0 ? 0 : -1;
        have += static_cast<size_t>(got);
    }
    return 1;
}

// The records of the cache that the mask selects, appended to *list: their
// number (0: none), or -1.
int CacheRecordsRead(int fd, off_t size, const uint32_t *mask, DISK_INFO_LIST **list) {
    const off_t count = size / DISK_ENUM_RECORD_SIZE;
    int taken = 0;
    for (off_t i = 0; i < count; ++i) {
        vornhw::EnumRecord record;
        if (RecordRead(fd, record) != 1) {
            VLIBC_LOG_ERR("fread fail");
            return -1;
        }
        DISK_INFO stored{};
        vornhw::EnumRecordDecode(record, stored);
        if (mask && (static_cast<uint32_t>(stored.pathInfo.container) & *mask) == 0)
            continue;
        auto *info = static_cast<DISK_INFO *>(std::calloc(1, sizeof(DISK_INFO)));
        if (!info) {
            VLIBC_LOG_ERR("Failed to calloc for %s, errno=%m", stored.path);
            return -1;
        }
        *info = stored;
        info->secureErasing = DiskIsSecureErasing(info->path);
        if (!vornhw::DiskListAppend(list, info)) {
            DiskInfoFree(info);
            return -1;
        }
        ++taken;
    }
    return taken;
}

// Writes the records to a new file in "/tmp" and renames it over the cache.
// 0, or the number of records when no file could be made or written.
int CacheWrite(DISK_INFO_LIST *list, int total) {
    char temp[sizeof kEnumTemplate];
    std::memcpy(temp, kEnumTemplate, sizeof temp);
    vlibi::UniqueFd fd(::mkostemp(temp, O_CLOEXEC));
    vlibi::UniqueFile fp;
    if (fd && ::fchmod(fd.Get(), 0644) == 0)
        fp.reset(::fdopen(fd.Get(), "w"));
    if (!fp) {
        if (fd)
            ::unlink(temp);
        VLIBC_LOG_ERR("fail to save enumlist, device is busy....\n");
        return total;
    }
    fd.Release();
    bool written = true;
    for (DISK_INFO_LIST *node = list; node && written; node = node->next) {
        if (node->info)
            written = DiskEnumRecordWrite(fp.get(), node->info) == 0;
    }
    written = written && std::fflush(fp.get()) == 0 && ::fsync(::fileno(fp.get())) == 0;
    written = std::fclose(fp.release()) == 0 && written;
    if (!written) {
        // A cut file would read as fewer disks: the old cache stays.
        ::unlink(temp);
        VLIBC_LOG_ERR("fail to save enumlist, device is busy....\n");
        return total;
    }
    if (::rename(temp, SZF_ENUM_DETAIL_LIST) != 0) {
        VLIBC_LOG(LOG_WARNING, "Failed to rename %s into %s.", temp, SZF_ENUM_DETAIL_LIST);
        ::unlink(temp);
    }
    return 0;
}

}  // namespace

int DiskInfoEnumByPortType(DISK_INFO_LIST **ppList, int portType, const DISK_HIB_INFO *pHib) {
    if (!ppList)
        return -1;
    if (portType == DISK_PORT_EUNIT && !VLIBCConfSupportSAS() && VORNEBoxIsSupported() != 1)
        return 0;
    vlibi::UniqueList names(1024);
    if (!names || DiskPortEnum(portType, names.Address()) != 0) {
        VLIBC_LOG_ERR("unable to enum internal sata devices, errno=0x%X", VLIBCErrGet());
        return -1;
    }
    SZ_LIST *found = names.Get();
    if (portType == DISK_PORT_INTERNAL && found->nItem == 0) {
        // Boxes whose system lives elsewhere may have no disk in their bays.
        if (VLIBCConfDefKeyIsYes("usbunit") || VLIBCConfSupportDualHead() ||
            VLIBCConfIsRootOnIsolatedDisk())
            return 0;
        return -1;
    }
    int appended = 0;
    for (int i = 0; i < found->nItem; ++i) {
        const char *name = VLIBCSzListGet(found, i);
        DISK_INFO *info = nullptr;
        if (DiskInfoGet(name, &info) < 0) {
            VLIBC_LOG_ERR("Failed to get disk information %s", name);
            continue;
        }
        info->temperature = TemperatureOf(*info, portType, pHib);
        if (!vornhw::DiskListAppend(ppList, info)) {
            DiskInfoFree(info);
            continue;
        }
        ++appended;
    }
    return appended;
}

int DiskInfoEnum(const DISK_ENUM_FILTER *pFilter, DISK_INFO_LIST **ppList) {
    if (!ppList) {
        VLIBC_LOG_ERR("bad parameters");
        return -1;
    }
    const uint32_t *mask = MaskOf(pFilter);
    UniqueDiskList list;
    int total = 0;
    for (const PortContainer &port : kEnumOrder) {
        if (mask && (*mask & port.container) == 0)
            continue;
        const int count = DiskInfoEnumByPortType(list.Address(), port.portType, nullptr);
        if (count < 0)
            return -1;
        total += count;
    }
    *ppList = list.Release();
    return total;
}

int DiskInfoEnumCached(const DISK_ENUM_FILTER *pFilter, DISK_INFO_LIST **ppList) {
    if (!ppList) {
        VLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    if (!VLIBCProcIsProcAlive("envmond")) {
        const int count = DiskInfoEnum(pFilter, ppList);
        if (count < 0)
            VLIBC_LOG_ERR("DiskInfoEnum failed");
        return count;
    }
    off_t size = 0;
    vlibi::UniqueFd fd = CacheOpen(size);
    if (!fd) {
        const int count = DiskInfoEnum(pFilter, ppList);
        if (count < 0)
            VLIBC_LOG_ERR("can't find enumlist_det, try to diskInfoEnum failed");
        return count;
    }
    UniqueDiskList list;
    const int taken = size / DISK_ENUM_RECORD_SIZE == 0
                          ? 0
                          : CacheRecordsRead(fd.Get(), size, MaskOf(pFilter), list.Address());
    if (taken < 0)
        return -1;
    if (taken == 0) {
        const int count = DiskInfoEnum(pFilter, ppList);
        if (count < 0)
            VLIBC_LOG_ERR("SZF_ENUM_DETAIL_LIST disk count is 0, and try to diskInfoEnum failed");
        return count;
    }
    *ppList = list.Release();
    return taken;
}

int DiskEnumListSave(const DISK_HIB_INFO *pHib) {
    UniqueDiskList list;
    int total = 0;
    for (const int portType : kSaveOrder) {
        const int count = DiskInfoEnumByPortType(list.Address(), portType, pHib);
        if (count < 0)
            return -1;
        total += count;
    }
    DISK_INFO_LIST *head = *list.Address();
    return CacheWrite(head, total);
}
