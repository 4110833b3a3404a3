// The flash (MTD) partition updater: the plan of the partitions, their
// backup, the writes and the rollback.
#define VORN_SOURCE_FILE "updater.cpp"

#include "updater_mtd.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/proc.h>
#include <vornhw/boot.h>
#include <vornhw/device_io.h>

#include "internal/vlibi_file.h"
#include "internal/vlibi_path.h"
#include "updater_command.h"
#include "updater_main.h"
#include "updater_report.h"
#include "updater_stage.h"

UPDT_MTD_DEVICE g_rgUPDTMtdDevices[UPDT_MTD_DEVICE_ROWS];
uint32_t gEraseBlockSize = 0;

namespace {

constexpr const char *kCksum = "/usr/bin/cksum";
constexpr const char *kFisDirectory = "FIS directory";
constexpr const char *kRedBoot = "RedBoot";
constexpr const char *kRedBootMsys = "RedBoot.msys";
constexpr const char *kScratch = "/tmp/imgbuff.tmp";
constexpr const char *kMsysDisk = "/dev/mtd0";
constexpr const char *kDd = "/bin/dd";
constexpr const char *kDdBlock = "bs=16384";
constexpr const char *kReserved[] = {"vendor", "RedBoot Config", "FIS directory"};

constexpr unsigned long kMsysFormatRequest = 0x40044d18;
constexpr unsigned long kMsysPartitionRequest = 0x40084d19;
constexpr unsigned long kMsysLayoutRequest = 0x80084d1a;

constexpr size_t kCopyBlock = 64 * 1024;
constexpr size_t kMessageSize = 1024;

// The "%s(%d)" prefix with the function's own name.
#define MTD_LOG(fmt, ...) MTD_LOG_AS(__func__, fmt __VA_OPT__(, ) __VA_ARGS__)
// The same for a helper, with the name of the function it works for.
#define MTD_LOG_AS(func, fmt, ...) \
    syslog(LOG_ERR, "%s(%d): " fmt, func, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// A partition's place in the flash.
struct Extent {
    std::string name;
    uint64_t start = 0;
    uint64_t size = 0;
};

// What the last patch-info step learnt, against which a plan is checked.
struct FlashFacts {
    uint64_t begin = 0;  // the flash's address range
    uint64_t end = 0;
    std::vector<Extent> others;  // partitions outside the table: they stay
    std::vector<Extent> before;  // each row's place before the plan
    std::vector<bool> image;     // rows that receive the patch's image
};
FlashFacts g_flash;

bool SameName(const char *a, const char *b) {
    return a && b && ::strcasecmp(a, b) == 0;
}

bool FisNameIs(const UPDT_FIS_ENTRY &entry, const char *name) {
    const size_t len = ::strnlen(entry.name, sizeof entry.name);
    return std::strlen(name) == len && ::strncasecmp(entry.name, name, len) == 0;
}

std::string FisName(const UPDT_FIS_ENTRY &entry) {
    return std::string(entry.name, ::strnlen(entry.name, sizeof entry.name));
}

// The table's rows up to the first without a name.
int NamedRows(const UPDT_BOOT_FILE table[], int rows) {
    int n = 0;
    while (n < rows && table[n].name && table[n].name[0] != '\0')
        ++n;
    return n;
}

int BootDevRows() {
    return NamedRows(g_rgUPDTBootDevFiles, std::min(g_cUPDTBootDevFiles, UPDT_BOOT_FILE_ROWS));
}

int32_t BlocksFor(uint64_t bytes, uint32_t block) {
    return static_cast<int32_t>((bytes + block - 1) / block);
}

std::string BackupDir() {
    return std::string(g_szUPDTVolume) + "/" + UPDT_BOOT_BACKUP_DIR;
}

std::string BackupOf(const char *name) {
    return BackupDir() + "/mtd_" + name;
}

// dd of `from` onto `to`; the log shows it as the command line it stands for.
bool Dd(const std::string &from, const std::string &to, std::string &text) {
    const std::string in = "if=" + from;
    const std::string out = "of=" + to;
    text = std::string(kDd) + " if=\"" + from + "\" of=\"" + to + "\" " + kDdBlock;
    const char *const argv[] = {kDd, in.c_str(), out.c_str(), kDdBlock, nullptr};
    return UPDTExecute(argv) == 0;
}

void LogRow(const char *what, const UPDT_BOOT_FILE &row, unsigned long dataLength) {
    VLIBC_LOG_ERR(
        "PATCHINFO: %s[%s] file[%s] start = [0x%08X] size[0x%d] datalen=[0x%08lX] "
        "nblock[%d] balance[%d] fneedupdate[%d]",
        what, row.name, row.file, row.start, static_cast<int>(row.size), dataLength, row.nblock,
        row.balance, row.inPatch);
}

// A partition the patch does not change: `used` bytes of it hold data.
void KeepRow(UPDT_BOOT_FILE &row, uint32_t start, uint32_t partSize, uint64_t used) {
    row.start = start;
    row.partSize = partSize;
    row.size = used;
    row.balance =
        static_cast<int32_t>(partSize / gEraseBlockSize) - BlocksFor(used, gEraseBlockSize);
    row.nblock = 0;
    row.inPatch = 0;
}

void WriteRow(UPDT_BOOT_FILE &row, uint32_t start, uint32_t partSize, uint64_t fileSize) {
    row.start = start;
    row.partSize = partSize;
    row.size = fileSize;
    row.nblock = BlocksFor(fileSize, gEraseBlockSize);
    row.balance = static_cast<int32_t>(partSize / gEraseBlockSize) - row.nblock;
    row.inPatch = 1;
}

// The boot loader's image padded as the partition holds it, against the
// partition: true when they are equal, or when that cannot be told (the
// image is then left alone).
bool ImageMatchesPartition(const char *file, uint64_t padTo, const std::string &device) {
    // Created afresh unless it is our own: cp would follow a planted link.
    vlibi::UniqueFd fd(VLIBCFileOpenOwn(kScratch, O_WRONLY, 0600));
    bool same = true;
    if (!fd) {
        VLIBC_LOG_ERR("fail to open %s", kScratch);
    } else {
        const int status = VLIBCExecl("/bin/cp", updt::kForkInPatchDir, file, kScratch, nullptr);
        struct stat st {};
        if (status != 0) {
            VLIBC_LOG_ERR("fail to copy Image (%s) to a temp file. WEXITSTATUS()=%d", file, status);
        } else if (::fstat(fd.Get(), &st) != 0) {
            VLIBC_LOG_ERR("fail to open %s", kScratch);
        } else {
            bool padded = true;
            const std::vector<unsigned char> ff(kCopyBlock, 0xFF);
            for (uint64_t at = static_cast<uint64_t>(st.st_size); padded && at < padTo;) {
                const size_t want = static_cast<size_t>(std::min<uint64_t>(ff.size(), padTo - at));
                const ssize_t n = ::pwrite(fd.Get(), ff.data(), want, static_cast<off_t>(at));
                padded = n > 0;
                at += n > 0 ? static_cast<uint64_t>(n) : 0;
            }
            char imageSum[32], imageSize[32], partSum[32], partSize[32];
            if (!padded)
                VLIBC_LOG_ERR("fail to pad %s, err=%m", kScratch);
            else if (UPDTGetFileCksum(kScratch, imageSum, sizeof imageSum, imageSize,
                                      sizeof imageSize) == 0 &&
                     UPDTGetFileCksum(device.c_str(), partSum, sizeof partSum, partSize,
                                      sizeof partSize) == 0)
                same = std::strcmp(imageSum, partSum) == 0 && std::strcmp(imageSize, partSize) == 0;
        }
    }
    ::unlink(kScratch);
    return same;
}

void LogSkip(const char *file) {
    VLIBC_LOG_ERR(
        "Skipping %s due to the checksum matches the given MTD or one of white list "
        "checksums",
        file);
}

// --- the plan's check --------------------------------------------------------

bool PlanFails(const char *why, const char *name) {
    MTD_LOG_AS("ErrUPDTAdjustPartitionSize", "bad partition plan: %s [%s]", why, name ? name : "");
    return false;
}

bool PlanIsSound(const UPDT_BOOT_FILE table[], int rows) {
    if (g_flash.end <= g_flash.begin || g_flash.before.size() != static_cast<size_t>(rows))
        return PlanFails("the flash is unknown", nullptr);
    std::vector<Extent> extents = g_flash.others;
    uint64_t before = 0, after = 0;
    for (int i = 0; i < rows; ++i) {
        const UPDT_BOOT_FILE &row = table[i];
        const Extent &was = g_flash.before[static_cast<size_t>(i)];
        before += was.size;
        after += row.partSize;
        if (row.start < g_flash.begin || uint64_t{row.start} + row.partSize > g_flash.end)
            return PlanFails("outside the flash", row.name);
        if (UPDTIsReservedPartition(row.name) &&
            (row.start != was.start || row.partSize != was.size))
            return PlanFails("a reserved partition moves", row.name);
        if (row.inPatch && g_flash.image[static_cast<size_t>(i)] && row.size > row.partSize)
            return PlanFails("the image does not fit", row.name);
        if (row.partSize > 0)
            extents.push_back({row.name, row.start, row.partSize});
    }
    if (before != after)
        return PlanFails("the flash's blocks do not add up", nullptr);
    std::sort(extents.begin(), extents.end(),
              [](const Extent &a, const Extent &b) { return a.start < b.start; });
    for (size_t i = 1; i < extents.size(); ++i) {
        if (extents[i - 1].start + extents[i - 1].size > extents[i].start)
            return PlanFails("partitions overlap", extents[i].name.c_str());
    }
    return true;
}

// Records the rows' places before any plan, and which rows get an image.
void NoteTable(const UPDT_BOOT_FILE table[], int rows) {
    g_flash.before.clear();
    g_flash.image.clear();
    for (int i = 0; i < rows; ++i) {
        g_flash.before.push_back({table[i].name, table[i].start, table[i].partSize});
        g_flash.image.push_back(table[i].inPatch == 1);
    }
}

// --- MSys requests -------------------------------------------------------------

int OpenMsysDisk() {
    return ::open(kMsysDisk, O_RDWR | O_CLOEXEC);
}

bool SameLayout(const UPDT_MSYS_LAYOUT &a, const UPDT_MSYS_LAYOUT &b) {
    return std::memcmp(a.rgBlocks, b.rgBlocks, sizeof a.rgBlocks) == 0;
}

// Every row's source for a write, checked before the flash is touched: the
// patch file when the row gets the image, else its backup.
std::optional<std::vector<std::string>> WriteSources(const char *func, int rows) {
    std::vector<std::string> sources(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        const UPDT_BOOT_FILE &row = g_rgUPDTBootDevFiles[i];
        if (!row.inPatch || UPDTIsReservedPartition(row.name))
            continue;
        const bool image = static_cast<size_t>(i) < g_flash.image.size()
                               ? g_flash.image[static_cast<size_t>(i)]
                               : vlibi::PathExists(row.file);
        std::string source = image ? std::string(row.file) : BackupOf(row.name);
        if (!vlibi::PathExists(source)) {
            MTD_LOG_AS(func, "failed to update. [%s] does not exist", source.c_str());
            return std::nullopt;
        }
        sources[static_cast<size_t>(i)] = std::move(source);
    }
    return sources;
}

// Puts the disk into `wanted` unless it is so already.
bool Repartition(const char *func, const UPDT_MSYS_LAYOUT &wanted) {
    UPDT_MSYS_LAYOUT current{};
    if (UPDTMSysGetPartitionInfo(&current) != 0)
        return false;
    if (SameLayout(current, wanted))
        return true;
    MTD_LOG_AS(func, "NEED RE-PARTITION!!");
    if (UPDTMSysFormat(wanted.rgBlocks, UPDT_MSYS_PARTITIONS) != 0) {
        MTD_LOG_AS(func, "fail to resize");
        return false;
    }
    return true;
}

// --- copy and compare ------------------------------------------------------------

void LogFileError(const char *func, int line, const char *what, const char *path) {
    const int err = errno;
    syslog(LOG_ERR, "%s:%d(%s) %s [%s] error: (%d) %s.", VORN_SOURCE_FILE, line, func, what, path,
           err, std::strerror(err));
}

// Progress P by bytes, written when the percentage changes.
class ByteProgress {
  public:
    explicit ByteProgress(uint64_t total) : total_(total) {}
    void Done(uint64_t bytes) {
        const int percent = total_ == 0 ? 100 : static_cast<int>(bytes * 100 / total_);
        if (percent != last_) {
            last_ = percent;
            UPDTSetProgress('P', percent);
        }
    }

  private:
    uint64_t total_;
    int last_ = -1;
};

}  // namespace

const char *SzUPDTGetDeviceByName(const char *name) {
    if (!name) {
        MTD_LOG("parameter error");
        return nullptr;
    }
    for (const UPDT_MTD_DEVICE &row : g_rgUPDTMtdDevices) {
        if (!row.name)
            break;
        if (SameName(row.name, name))
            return row.device;
    }
    MTD_LOG("unknown partition name [%s]", name);
    return nullptr;
}

int GetIdxByName(const char *name, const UPDT_FIS_ENTRY *entries, int count) {
    if (!name || !entries) {
        MTD_LOG("parameter error");
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        if (FisNameIs(entries[i], name))
            return i;
    }
    MTD_LOG("unknown partition name [%s]", name);
    return -1;
}

int UPDTGetFileCksum(const char *path, char *szCksum, int cbCksum, char *szSize, int cbSize) {
    if (!path || !szCksum || !szSize || cbCksum < 1 || cbSize < 1)
        return -1;
    FILE *fp = VLIBCPopen(kCksum, "r", path, nullptr);
    if (!fp) {
        syslog(LOG_ERR, "Fail to get checksum of %s\n", path);
        return -1;
    }
    std::string line;
    {
        vlibi::LineReader reader(fp);
        std::string_view first;
        if (reader.Next(first))
            line = first;
    }
    const int status = VLIBCPclose(fp);
    // "CRC size name": the first two words.
    std::vector<std::string> words;
    size_t at = 0;
    while (words.size() < 2) {
        at = line.find_first_not_of(" \t\n", at);
        if (at == std::string::npos)
            break;
        const size_t end = std::min(line.find_first_of(" \t\n", at), line.size());
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    // A tool that failed printed nothing to rely on.
    if (status != 0 || words.empty() || words[0].size() >= static_cast<size_t>(cbCksum)) {
        VLIBC_LOG_ERR("Fail to get checksum, err=%m");
        return -1;
    }
    if (words.size() < 2 || words[1].size() >= static_cast<size_t>(cbSize)) {
        VLIBC_LOG_ERR("Fail to get file size, err=%m");
        return -1;
    }
    std::snprintf(szCksum, static_cast<size_t>(cbCksum), "%s", words[0].c_str());
    std::snprintf(szSize, static_cast<size_t>(cbSize), "%s", words[1].c_str());
    return 0;
}

int UPDTIsReservedPartition(const char *name) {
    for (const char *reserved : kReserved) {
        if (SameName(name, reserved))
            return 1;
    }
    return 0;
}

namespace {

// A component's value: its number, or below 0 for a pre-release word.
int ComponentValue(const std::string &component) {
    const int value = std::atoi(component.c_str());
    if (value != 0)
        return value;
    if (SameName(component.c_str(), "alpha"))
        return -30;
    if (SameName(component.c_str(), "beta"))
        return -20;
    if (SameName(component.c_str(), "rc"))
        return -10;
    return 0;
}

bool IsPreRelease(const std::string &component) {
    return ComponentValue(component) < 0;
}

std::vector<std::string> Components(const char *version) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s", version);
    std::vector<std::string> parts;
    std::string_view rest(buf);
    for (;;) {
        const size_t dot = rest.find('.');
        parts.emplace_back(rest.substr(0, dot));
        if (dot == std::string_view::npos)
            return parts;
        rest.remove_prefix(dot + 1);
    }
}

}  // namespace

int UPDTCompareVersion(const char *a, const char *b) {
    if (!a || !b)
        return 0;
    if (a[0] == '\0' && b[0] != '\0')
        return -1;
    if (a[0] != '\0' && b[0] == '\0')
        return 1;
    const std::vector<std::string> ca = Components(a);
    const std::vector<std::string> cb = Components(b);
    for (size_t i = 0; i < ca.size() && i < cb.size(); ++i) {
        const int va = ComponentValue(ca[i]);
        const int vb = ComponentValue(cb[i]);
        if (vb < va)
            return 1;
        if (vb > va)
            return -1;
        const bool aMore = i + 1 < ca.size();
        const bool bMore = i + 1 < cb.size() && !(i + 2 == cb.size() && cb[i + 1].empty());
        if (!aMore && !bMore)
            return 0;
        // A release is newer than its own pre-releases: 1.2 against 1.2.rc.
        if (!aMore)
            return IsPreRelease(cb[i + 1]) ? 1 : -1;
        if (!bMore)
            return IsPreRelease(ca[i + 1]) ? -1 : 1;
    }
    return 0;
}

int UPDTSetMessage(const char *key, const char *value) {
    if (!key || !value)
        return -1;
    char line[kMessageSize];
    std::snprintf(line, sizeof line, "%s=\"%s\"", key, value);
    return UPDTWriteFileLocked(UPDT_MESSAGE_FILE, line, 1);
}

int ErrUPDTAdjustPartitionSize(UPDT_BOOT_FILE table[], int rows) {
    if (!table || rows < 1 || gEraseBlockSize == 0) {
        MTD_LOG("parameter error");
        return -1;
    }
    const int n = NamedRows(table, rows);
    std::vector<int64_t> moved(static_cast<size_t>(n), 0);  // blocks received less given
    auto canGive = [&](int j) {
        return !UPDTIsReservedPartition(table[j].name) && !SameName(table[j].name, kRedBootMsys);
    };
    for (int i = 0; i < n; ++i) {
        if (UPDTIsReservedPartition(table[i].name))
            continue;
        while (table[i].balance < 0) {
            // The row with the most spare blocks; the first of equals.
            int donor = -1;
            for (int j = 0; j < n; ++j) {
                if (j != i && canGive(j) && table[j].balance > 0 &&
                    (donor < 0 || table[j].balance > table[donor].balance))
                    donor = j;
            }
            if (donor < 0) {
                MTD_LOG("negative balance");
                return -1;
            }
            --table[donor].balance;
            --table[donor].nblock;
            --moved[static_cast<size_t>(donor)];
            ++table[i].balance;
            ++table[i].nblock;
            ++moved[static_cast<size_t>(i)];
        }
    }
    // From the first partition that changed size on, one after another.
    int first = -1;
    for (int i = 0; i < n && first < 0; ++i) {
        if (moved[static_cast<size_t>(i)] != 0)
            first = i;
    }
    if (first >= 0) {
        int64_t cursor = table[first].start;
        for (int i = first; i < n; ++i) {
            if (UPDTIsReservedPartition(table[i].name))
                continue;
            const int64_t size =
                int64_t{table[i].partSize} + moved[static_cast<size_t>(i)] * gEraseBlockSize;
            if (size < 0 || cursor + size > int64_t{UINT32_MAX}) {
                PlanFails("outside the flash", table[i].name);
                return -1;
            }
            table[i].start = static_cast<uint32_t>(cursor);
            table[i].partSize = static_cast<uint32_t>(size);
            table[i].inPatch = 1;
            cursor += size;
        }
    }
    return PlanIsSound(table, n) ? 0 : -1;
}

int UPDTInitPatchInfo(const UPDT_FIS_ENTRY *entries, int count) {
    if (!entries || count < 1) {
        MTD_LOG("parameter error ");
        return -1;
    }
    const char *device = SzUPDTGetDeviceByName(kFisDirectory);
    mtd_info_user info{};
    if (!device || VORNMTDGetDeviceInfo(device, &info, sizeof info) != 0) {
        MTD_LOG("fail to get device info");
        return -1;
    }
    gEraseBlockSize = info.erasesize;
    if (gEraseBlockSize == 0) {
        MTD_LOG("gEraseBlockSize == 0");
        return -1;
    }
    const UPDT_FIS_ENTRY *directory = nullptr;
    const UPDT_FIS_ENTRY *loader = nullptr;
    for (int i = 0; i < count; ++i) {
        if (FisNameIs(entries[i], kFisDirectory))
            directory = &entries[i];
        if (FisNameIs(entries[i], kRedBoot))
            loader = &entries[i];
    }
    const unsigned long dirBase = directory ? directory->flash_base : 0;
    const unsigned long dirSize = directory ? directory->size : 0;
    const unsigned long loaderBase = loader ? loader->flash_base : 0;
    if (dirSize == 0 || dirBase <= loaderBase) {
        MTD_LOG("ulAddrMtd7 = %lx, ulAddrMtd0 = %lx, ulSizeMtd7 = %lx", dirBase, loaderBase,
                dirSize);
        MTD_LOG("flashsize == 0");
        return -1;
    }
    const uint64_t flashSize = uint64_t{dirBase} + dirSize - loaderBase;
    VLIBC_LOG_ERR("flashsize = 0x%08X, eraseblock = 0x%08X", static_cast<unsigned>(flashSize),
                  gEraseBlockSize);

    UPDT_BOOT_FILE *table = g_rgUPDTBootDevFiles;
    const int rows = BootDevRows();
    g_flash = {};
    g_flash.begin = loaderBase;
    g_flash.end = uint64_t{dirBase} + dirSize;
    int64_t total = 0;
    std::vector<bool> inTable(static_cast<size_t>(count), false);
    for (int i = 0; i < rows; ++i) {
        UPDT_BOOT_FILE &row = table[i];
        const int idx = GetIdxByName(row.name, entries, count);
        if (idx < 0) {
            MTD_LOG("get idx of partition %d [%s] fail", i, row.name);
            return -1;
        }
        inTable[static_cast<size_t>(idx)] = true;
        const UPDT_FIS_ENTRY &entry = entries[idx];
        struct stat st {};
        if (UPDTIsReservedPartition(row.name)) {
            KeepRow(row, entry.flash_base, entry.size, entry.data_length);
        } else if (!row.file || ::stat(row.file, &st) != 0) {
            MTD_LOG("file [%s] not included in the patch package ", row.file ? row.file : "");
            KeepRow(row, entry.flash_base, entry.size, entry.data_length);
        } else if (SameName(row.file, kRedBootMsys) &&
                   ImageMatchesPartition(row.file, entry.data_length,
                                         "/dev/mtd" + std::to_string(idx))) {
            LogSkip(row.file);
            KeepRow(row, entry.flash_base, entry.size, entry.data_length);
        } else {
            WriteRow(row, entry.flash_base, entry.size, static_cast<uint64_t>(st.st_size));
            total += row.nblock;
        }
        LogRow("part", row, entry.data_length);
    }
    for (int i = 0; i < count; ++i) {
        if (!inTable[static_cast<size_t>(i)] && entries[i].size > 0)
            g_flash.others.push_back({FisName(entries[i]), entries[i].flash_base, entries[i].size});
    }
    NoteTable(table, rows);
    if (total > static_cast<int64_t>(flashSize / gEraseBlockSize)) {
        MTD_LOG("the binary size exceeds flash size limit(total = %d)", static_cast<int>(total));
        return -1;
    }
    return 0;
}

int UPDTMSysGetPartitionInfo(UPDT_MSYS_LAYOUT *pLayout) {
    if (!pLayout)
        return -1;
    vlibi::UniqueFd fd(OpenMsysDisk());
    if (!fd) {
        MTD_LOG("fail to open /dev/mtd0, errno = %d", errno);
        return -1;
    }
    UPDT_MSYS_LAYOUT layout{};
    if (vornhw::DevIoctl(fd.Get(), kMsysLayoutRequest, &layout) < 0) {
        MTD_LOG("fail to get partition information, errno = %d", errno);
        return -1;
    }
    *pLayout = layout;
    return 0;
}

int UPDTMSysFormat(const uint8_t *rgBlocks, int count) {
    if (!rgBlocks || count < 1 || count > UPDT_MSYS_PARTITIONS) {
        MTD_LOG("parameter error");
        return -1;
    }
    vlibi::UniqueFd fd(OpenMsysDisk());
    if (!fd) {
        MTD_LOG("failed to open /dev/mtd0, errno = %d", errno);
        return -1;
    }
    UPDT_MSYS_LAYOUT layout{};
    uint32_t units = 0;
    const std::span<const uint8_t> blocks(rgBlocks, static_cast<size_t>(count));
    std::copy(blocks.begin(), blocks.end(), std::begin(layout.rgBlocks));
    for (uint8_t n : blocks)
        units += n;
    if (vornhw::DevIoctl(fd.Get(), kMsysFormatRequest, &units) < 0) {
        MTD_LOG("failed to format, errno = %d", errno);
        return -1;
    }
    if (vornhw::DevIoctl(fd.Get(), kMsysPartitionRequest, &layout) < 0) {
        MTD_LOG("failed to partition, errno = %d", errno);
        return -1;
    }
    return 0;
}

int UPDTMSysInitPatchInfo() {
    UPDT_MSYS_LAYOUT layout{};
    if (UPDTMSysGetPartitionInfo(&layout) != 0)
        return -1;
    gEraseBlockSize = UPDT_MSYS_ERASE_BLOCK;
    uint32_t units = 0;
    for (uint8_t blocks : layout.rgBlocks)
        units += blocks;
    VLIBC_LOG_ERR("Available flash units = %d blocks, eraseblock = %d bytes",
                  static_cast<int>(units), static_cast<int>(gEraseBlockSize));

    UPDT_BOOT_FILE *table = g_rgUPDTBootDevFiles;
    const int rows = std::min(BootDevRows(), UPDT_MSYS_PARTITIONS);
    g_flash = {};
    g_flash.begin = 0;
    g_flash.end = uint64_t{units} * gEraseBlockSize;
    int64_t total = 0;
    uint32_t offset = 0;
    for (int i = 0; i < UPDT_MSYS_PARTITIONS; ++i) {
        const uint32_t start = offset * gEraseBlockSize;
        const uint32_t partSize = layout.rgBlocks[i] * gEraseBlockSize;
        offset += layout.rgBlocks[i];
        if (i >= rows) {
            if (partSize > 0)
                g_flash.others.push_back({"partition " + std::to_string(i), start, partSize});
            continue;
        }
        UPDT_BOOT_FILE &row = table[i];
        struct stat st {};
        // What the patch leaves is kept whole: its data's length is unknown.
        if (UPDTIsReservedPartition(row.name)) {
            KeepRow(row, start, partSize, partSize);
        } else if (!row.file || ::stat(row.file, &st) != 0) {
            MTD_LOG("file [%s] not included in the patch package ", row.file ? row.file : "");
            if (row.required)
                return -1;
            KeepRow(row, start, partSize, partSize);
        } else if (SameName(row.file, kRedBootMsys) && SzUPDTGetDeviceByName(row.name) &&
                   ImageMatchesPartition(row.file, partSize, SzUPDTGetDeviceByName(row.name))) {
            LogSkip(row.file);
            KeepRow(row, start, partSize, partSize);
        } else {
            WriteRow(row, start, partSize, static_cast<uint64_t>(st.st_size));
            total += row.nblock;
        }
        LogRow("partition", row, static_cast<unsigned long>(row.size));
    }
    NoteTable(table, rows);
    if (total > units) {
        MTD_LOG("the binary size exceeds flash size limit(total = %d blocks)",
                static_cast<int>(total));
        return -1;
    }
    return 0;
}

int UPDTBackupOldPartition() {
    const std::string dir = BackupDir();
    const char *const remove[] = {"/bin/rm", "-rf", dir.c_str(), nullptr};
    const char *const make[] = {"/bin/mkdir", "-p", dir.c_str(), nullptr};
    MTD_LOG("command=[%s]", ("/bin/rm -rf " + dir + "; /bin/mkdir -p " + dir).c_str());
    if (UPDTExecute(remove) != 0 || UPDTExecute(make) != 0)
        return -1;
    const int rows = BootDevRows();
    for (int i = 0; i < rows; ++i) {
        const char *name = g_rgUPDTBootDevFiles[i].name;
        const char *device = SzUPDTGetDeviceByName(name);
        if (!device) {
            MTD_LOG("fail to get device path");
            return -1;
        }
        std::string text;
        const bool copied = Dd(device, BackupOf(name), text);
        MTD_LOG("command=[%s]", text.c_str());
        if (!copied)
            return -1;
    }
    return 0;
}

int UPDTMSysDoPatch() {
    const int rows = std::min(BootDevRows(), UPDT_MSYS_PARTITIONS);
    UPDT_MSYS_LAYOUT wanted{};
    if (UPDTMSysGetPartitionInfo(&wanted) != 0)
        return -1;
    for (int i = 0; i < rows; ++i) {
        const uint32_t partSize = g_rgUPDTBootDevFiles[i].partSize;
        if (partSize % UPDT_MSYS_ERASE_BLOCK != 0 || partSize / UPDT_MSYS_ERASE_BLOCK > UINT8_MAX) {
            MTD_LOG("bad partition size [%s] 0x%08X", g_rgUPDTBootDevFiles[i].name, partSize);
            return -1;
        }
        wanted.rgBlocks[i] = static_cast<uint8_t>(partSize / UPDT_MSYS_ERASE_BLOCK);
    }
    // Every source is there before the layout changes.
    const std::optional<std::vector<std::string>> sources = WriteSources(__func__, rows);
    if (!sources || !Repartition(__func__, wanted))
        return -1;
    for (int i = 0; i < rows; ++i) {
        const UPDT_BOOT_FILE &row = g_rgUPDTBootDevFiles[i];
        const std::string &source = (*sources)[static_cast<size_t>(i)];
        if (source.empty()) {
            syslog(LOG_ERR, "%s: skip updating [%s]", __func__, row.name);
            continue;
        }
        const char *device = SzUPDTGetDeviceByName(row.name);
        if (!device) {
            MTD_LOG("fail to get device path");
            return -1;
        }
        std::string text;
        const bool written = Dd(source, device, text);
        syslog(LOG_ERR, "szCmd=[%s]", text.c_str());
        if (!written)
            return -1;
        syslog(LOG_ERR, "%s: Finish updating [%s]", __func__, row.name);
    }
    return 0;
}

int UPDTMSysRollBack() {
    const int rows = std::min(BootDevRows(), UPDT_MSYS_PARTITIONS);
    UPDT_MSYS_LAYOUT wanted{};
    if (UPDTMSysGetPartitionInfo(&wanted) != 0)
        return -1;
    // The backups are whole partitions: their sizes are the old layout.
    for (int i = 0; i < rows; ++i) {
        const std::string backup = BackupOf(g_rgUPDTBootDevFiles[i].name);
        struct stat st {};
        if (::stat(backup.c_str(), &st) != 0) {
            MTD_LOG("failed to update. [%s] does not exist", backup.c_str());
            return -1;
        }
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        if (size % UPDT_MSYS_ERASE_BLOCK != 0 || size / UPDT_MSYS_ERASE_BLOCK > UINT8_MAX) {
            MTD_LOG("bad partition size [%s] 0x%08llX", backup.c_str(),
                    static_cast<unsigned long long>(size));
            return -1;
        }
        wanted.rgBlocks[i] = static_cast<uint8_t>(size / UPDT_MSYS_ERASE_BLOCK);
    }
    if (!Repartition(__func__, wanted))
        return -1;
    int result = 0;
    for (int i = 0; i < rows; ++i) {
        const char *name = g_rgUPDTBootDevFiles[i].name;
        if (UPDTIsReservedPartition(name))
            continue;
        const char *device = SzUPDTGetDeviceByName(name);
        if (!device) {
            MTD_LOG("fail to get device path");
            result = -1;
            continue;
        }
        std::string text;
        const bool written = Dd(BackupOf(name), device, text);
        MTD_LOG("command=[%s]", text.c_str());
        if (!written) {
            result = -1;
            continue;
        }
        syslog(LOG_ERR, "%s: Finish updating [%s]", __func__, name);
    }
    return result;
}

int UPDTCopyFile(const char *source, const char *target) {
    if (!source || !target)
        return -1;
    vlibi::UniqueFd in(::open(source, O_RDONLY | O_CLOEXEC));
    if (!in) {
        LogFileError(__func__, __LINE__, "open", source);
        return -1;
    }
    struct stat st {};
    if (::fstat(in.Get(), &st) != 0) {
        LogFileError(__func__, __LINE__, "open", source);
        return -1;
    }
    vlibi::UniqueFd out(::open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out) {
        LogFileError(__func__, __LINE__, "open", target);
        return -1;
    }
    vlibi::IoBlock block = vlibi::NewIoBlock(kCopyBlock);
    if (!block) {
        syslog(LOG_ERR, "%s:%d(%s) malloc [%zd] fail: (%d) %s.", VORN_SOURCE_FILE, __LINE__,
               __func__, static_cast<ssize_t>(kCopyBlock), ENOMEM, std::strerror(ENOMEM));
        return -1;
    }
    const uint64_t total = static_cast<uint64_t>(st.st_size);
    ByteProgress progress(total);
    progress.Done(0);
    for (uint64_t done = 0; done < total;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kCopyBlock, total - done));
        const ssize_t n = vlibi::ReadUpTo(in.Get(), block.get(), want);
        if (n < 0) {
            LogFileError(__func__, __LINE__, "read file", source);
            return -1;
        }
        if (static_cast<size_t>(n) < want) {
            syslog(LOG_ERR, "%s:%d(%s) read file [%s] only %ld bytes, %ld bytes needed: (%d) %s.",
                   VORN_SOURCE_FILE, __LINE__, __func__, source, static_cast<long>(done + n),
                   static_cast<long>(total), errno, std::strerror(errno));
            return -1;
        }
        if (!vlibi::WriteWhole(out.Get(), block.get(), static_cast<size_t>(n))) {
            LogFileError(__func__, __LINE__, "write file", target);
            return -1;
        }
        done += static_cast<uint64_t>(n);
        progress.Done(done);
    }
    if (::fsync(out.Get()) != 0 && errno != EINVAL) {
        LogFileError(__func__, __LINE__, "write file", target);
        return -1;
    }
    return 0;
}

int UPDTVerifyFile(const char *source, const char *target) {
    if (!source || !target)
        return -1;
    vlibi::UniqueFd a(::open(source, O_RDONLY | O_CLOEXEC));
    if (!a) {
        LogFileError(__func__, __LINE__, "open", source);
        return -1;
    }
    vlibi::UniqueFd b(::open(target, O_RDONLY | O_CLOEXEC));
    if (!b) {
        LogFileError(__func__, __LINE__, "open", target);
        return -1;
    }
    struct stat st {};
    if (::fstat(a.Get(), &st) != 0) {
        LogFileError(__func__, __LINE__, "open", source);
        return -1;
    }
    vlibi::IoBlock blockA = vlibi::NewIoBlock(kCopyBlock);
    vlibi::IoBlock blockB = vlibi::NewIoBlock(kCopyBlock);
    if (!blockA || !blockB) {
        syslog(LOG_ERR, "%s:%d(%s) malloc [%zd] fail: (%d) %s.", VORN_SOURCE_FILE, __LINE__,
               __func__, static_cast<ssize_t>(kCopyBlock), ENOMEM, std::strerror(ENOMEM));
        return -1;
    }
    // The target may be a partition longer than the image: the image's
    // length is compared.
    const uint64_t total = static_cast<uint64_t>(st.st_size);
    ByteProgress progress(total);
    progress.Done(0);
    for (uint64_t done = 0; done < total;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kCopyBlock, total - done));
        for (auto [fd, block, path] : {std::tuple{a.Get(), blockA.get(), source},
                                       std::tuple{b.Get(), blockB.get(), target}}) {
            const ssize_t n = vlibi::ReadUpTo(fd, block, want);
            if (n < 0) {
                LogFileError(__func__, __LINE__, "read file", path);
                return -1;
            }
            if (static_cast<size_t>(n) < want) {
                syslog(LOG_ERR,
                       "%s:%d(%s) read file [%s] only %ld bytes, %ld bytes needed: (%d) %s.",
                       VORN_SOURCE_FILE, __LINE__, __func__, path, static_cast<long>(done + n),
                       static_cast<long>(total), errno, std::strerror(errno));
                return -1;
            }
        }
        if (std::memcmp(blockA.get(), blockB.get(), want) != 0) {
            const auto diff = std::mismatch(blockA.get(), blockA.get() + want, blockB.get());
            const long offset =
                static_cast<long>(done + static_cast<uint64_t>(diff.first - blockA.get()));
            syslog(LOG_ERR, "%s:%d(%s) compare file [%s] vs [%s] error at offset 0x%ld",
                   VORN_SOURCE_FILE, __LINE__, __func__, source, target, offset);
            return -1;
        }
        done += want;
        progress.Done(done);
    }
    return 0;
}
