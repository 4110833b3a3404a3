// Small helpers shared by the disk-information sources.
#pragma once

#include <cstring>
#include <string_view>

struct DISK_INFO;
struct DISK_INFO_LIST;

namespace vornhw {

enum class LineRead { kOk, kNoFile, kNoLine };

// The first line of a small file (sysfs attribute, cache file) into buf,
// its line feed kept, cut to cb - 1 bytes.
LineRead FirstLineRead(const char *path, char *buf, int cb);

// The text after the last "/" ("/dev/sda" -> "sda"), the text itself
// without one.
inline const char *LastComponent(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The text without leading and trailing blanks, tabs and line ends.
std::string_view Trimmed(std::string_view text);

// 1 when the first line of a "proc_name" of the disk's SCSI hosts names the
// driver `keyword` ("mvSata\n"), 0 when none does, -1 when no host is found.
int DiskSataDriverIs(const char *device, std::string_view keyword);

// DiskListPush that says whether the node was made (the record stays the
// caller's when not).
bool DiskListAppend(DISK_INFO_LIST **head, DISK_INFO *info);

}  // namespace vornhw
