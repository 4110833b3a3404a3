/*
 * Gives the cluster code its shared helpers for logging, formatting, host and interface names, the
 * environment, small state files and the configured interfaces. No function keeps a variable
 * between calls: what lasts is in files under /tmp and /var/lib/ha, in the environment and in the
 * syslog settings of the process. State files in /tmp count only when VLIBCFileIsTrusted accepts
 * them. Binding progress passes through ProgressGet and ProgressSet, which share one key and value
 * file. Return conventions differ between functions, so check each before testing a result.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/string.h>
#include <vornha/ha.h>

#include "ha_log.h"
#include "ha_priority_raise.h"
#include "internal/vlibi_file.h"
#include "internal/vlibi_scan.h"

namespace {

constexpr char kHostnameTmp[] = "/tmp/.ha.hostname.original";
constexpr char kHostnameLib[] = "/var/lib/ha/ha.hostname.original";
constexpr char kStatusFile[] = "/tmp/.ha.status";
constexpr char kPassiveBinding[] = "/tmp/.ha_passive_is_binding";
constexpr char kIpLocal[] = "/var/lib/ha//ip.local";
constexpr char kIpRemote[] = "/var/lib/ha//ip.remote";
constexpr char kSafeModeMarker[] = "/var/lib/ha/ha.safemode.info";

// Parts put in front of PATH end in a colon and the one put behind starts with one, so
// HAEnvPrepare can join them as they are.
constexpr char kPkgSbin[] = "/var/packages/HighAvailability/target/sbin:";
constexpr char kPkgUsrBin[] = "/var/packages/HighAvailability/target/usr/bin:";
constexpr char kUsrBin[] = "/usr/bin:";
constexpr char kLocalBin[] = ":/usr/local/bin";
constexpr char kOcfRoot[] = "/var/packages/HighAvailability/target/lib/ocf/";

// The progress value at which HAIsBinding stops reporting a binding.
constexpr int kBindingDone = 7;

constexpr size_t kFormatMax = 4096;

// The first line of the first host-name file that opens (the one in /tmp
// only when it is the system's own), without its line end.
std::string OriginalHostname() {
    vlibi::UniqueFile fp;
    // The copy under /var/lib/ha is tried only when the first file is refused or does not open. A
    // first file that opens but is empty ends the search, and HAHostnameGet then asks the system.
    if (VLIBCFileIsTrusted(kHostnameTmp))
        fp.reset(std::fopen(kHostnameTmp, "re"));
    if (!fp)
        fp.reset(std::fopen(kHostnameLib, "re"));
    char line[HA_HOSTNAME_LEN] = "";
    if (!fp || !std::fgets(line, sizeof line, fp.get()))
        return {};
    std::string_view name(line);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
        name.remove_suffix(1);
    return std::string(name);
}

// Returns -1 when the key cannot be had, with *progress already 0. A value that does not scan as a
// number is still a success and reads as 0.
int ProgressGet(const char *key, int *progress) {
    *progress = 0;
    char value[1024] = "";
    int found = 0;
    if (VLIBCFileIsTrusted(kStatusFile)) {
        found = VLIBCFileGetKeyValue(kStatusFile, key, value, sizeof value, 0);
    } else {
        // Set here because no library call ran that could have left a code for the caller's log
        // line.
        VLIBC_ERR_SET(ERR_OPEN);
    }
    if (found <= 0)
        return -1;
    int number = 0;
    std::string_view text(value);
    if (vlibi::ScanInt(text, number) == vlibi::ScanResult::kOk)
        *progress = number;
    return 0;
}

int ProgressSet(const char *key, int progress) {
    // What another user left at the name is replaced, never updated: the
    // replacement would keep its owner.
    if (!VLIBCFileIsTrusted(kStatusFile))
        ::unlink(kStatusFile);
    const std::string text = std::to_string(progress);
    // Writes a line such as BINDING="7". The library call answers 1 for success, which becomes 0
    // here.
    return VLIBCFileSetKeyValue(kStatusFile, key, text.c_str(), "%s=\"%s\"\n") == 1 ? 0 : -1;
}

}  // namespace

// openlog settings belong to the whole process: a program that also calls syslog itself gets these
// options from the first HALog call on.
void HALog(int priority, const char *fmt, ...) {
    ::openlog(nullptr, LOG_PID | LOG_CONS, LOG_USER);
    va_list args;
    va_start(args, fmt);
    ::vsyslog(priority, fmt, args);
    va_end(args);
}

int HASnprintf(char *buf, size_t size, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int length = std::vsnprintf(buf, size, fmt, args);
    va_end(args);
    // vsnprintf returns the length the full text would have, so a cut text shows as length >=
    // size. "abcd" into 4 bytes leaves "abc" in buf and returns -1; into 5 bytes it returns 4.
    return length < 0 || static_cast<size_t>(length) >= size ? -1 : length;
}

// Unlike HASnprintf it does not report a cut: text beyond 4095 characters is dropped silently.
std::string HAStringFormat(const char *fmt, ...) {
    char text[kFormatMax] = "";
    va_list args;
    va_start(args, fmt);
    const int length = std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return length < 0 ? std::string() : std::string(text);
}

// 1 means success. The stored original name comes before the system's current one, so both host
// checks in the node code compare against the stored name when there is one.
int HAHostnameGet(char buf[HA_HOSTNAME_LEN]) {
    if (!buf) {
        HA_LOG_ERR("Bad parameter.");
        return -1;
    }
    // Kept with its line end, the name would equal neither host of the pair.
    const std::string original = OriginalHostname();
    if (!original.empty()) {
        // Fits because OriginalHostname reads into an array of HA_HOSTNAME_LEN bytes, terminator
        // included; the two sizes must stay equal.
        std::memcpy(buf, original.c_str(), original.size() + 1);
        return 1;
    }
    const int result = HANetLnxGetHostname(buf);
    if (result != 1)
        HA_LOG_ERR("Failed to get hostname." VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
    return result;
}

std::string HAHostnameStringGet() {
    char name[HA_HOSTNAME_LEN] = {};
    if (HAHostnameGet(name) != 1) {
        HA_LOG_ERR("Failed to get hostname.");
        name[0] = '\0';
    }
    return name;
}

int HAInterfaceKindGet(const char *name) {
    if (!name) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return HA_IF_OTHER;
    }
    const std::string_view text(name);
    if (text.starts_with("eth") || text.starts_with("ntb_eth"))
        return HA_IF_ETH;
    if (text.starts_with("bond"))
        return HA_IF_BOND;
    if (text.starts_with("ovs_eth"))
        return HA_IF_OVS_ETH;
    if (text.starts_with("ovs_bond"))
        return HA_IF_OVS_BOND;
    return HA_IF_OTHER;
}

int HAInterfaceParse(const char *name, HA_IF_INFO *info) {
    if (!name || !info) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    const int kind = HAInterfaceKindGet(name);
    if (kind == HA_IF_OTHER) {
        VLIBC_ERR_SET(ERR_IF_KIND);
        return -1;
    }
    int index = 0;
    // Skips up to 8 lower-case letters or underscores, the length of "ovs_bond", then reads at
    // most two digits: "ovs_bond1" gives 1 and "eth12" gives 12. The skipped part is not counted,
    // so a result of 1 means the index was read. A longer prefix would need a larger width.
    if (std::sscanf(name, "%*8[a-z_]%2d", &index) != 1) {
        HA_LOG_ERR("Failed to get index from %s", name);
        return -1;
    }
    // Written only after every check, so info stays untouched on failure.
    info->kind = kind;
    info->index = index;
    return 0;
}

// 0 means set, 1 not set and -1 failure; value is empty unless the result is 0. An unset variable
// is no failure, which is why HAEnvPrepare tests for < 0.
int HAEnvGet(const std::string &name, std::string &value) {
    value.clear();
    if (name.empty()) {
        HA_LOG_ERR("Bad parameter");
        return -1;
    }
    const char *set = std::getenv(name.c_str());
    if (!set)
        return 1;
    if (std::strlen(set) >= kFormatMax) {
        HA_LOG_ERR("Failed to do HASnprintf");
        return -1;
    }
    // Copied because a later setenv, as in HAEnvPrepare, can invalidate the pointer from getenv.
    value = set;
    return 0;
}

int HAEnvPrepare() {
    std::string old;
    if (HAEnvGet("PATH", old) < 0) {
        HA_LOG_ERR("Failed to get env of PATH");
        return -1;
    }
    // Each part is looked for in the PATH as it was: "/usr/bin:" also ends
    // the package's own part.
    std::string path = old;
    // Each insert goes to the very front, so the last part added is searched first. From an empty
    // PATH the order becomes /usr/bin, the package's usr/bin, the package's sbin, then
    // /usr/local/bin. A second call finds all parts and changes nothing.
    for (const char *part : {kPkgSbin, kPkgUsrBin, kUsrBin})
        if (old.find(part) == std::string::npos)
            path.insert(0, part);
    // Behind an empty PATH the separator would add an empty entry, which
    // searches the working directory.
    if (old.find(kLocalBin) == std::string::npos)
        path += old.empty() ? kLocalBin + 1 : kLocalBin;
    if (::setenv("PATH", path.c_str(), 1) != 0 || ::setenv("OCF_ROOT", kOcfRoot, 1) != 0) {
        HA_LOG_ERR("%s", std::strerror(errno));
        return -1;
    }
    return 0;
}

// Compares whole lines: "eth1" does not match a line "eth10". The line is trimmed but text is not,
// and blank lines are skipped, so an empty text is never found. A line over 1023 characters is
// compared in pieces.
int HAFileLineExist(const char *path, const char *text) {
    if (!path || !text)
        return 0;
    vlibi::UniqueFile fp(std::fopen(path, "re"));
    if (!fp)
        return 0;
    char line[1024];
    while (std::fgets(line, sizeof line, fp.get())) {
        if (VLIBCStringTrim(line, nullptr, " \t\r\n") > 0 && std::strcmp(line, text) == 0)
            return 1;
    }
    return 0;
}

// Copies the rest of the file to a replacement and renames it only after all steps succeed. An
// empty file also returns 0 but leaves buf as it was, so set buf before the call to tell the cases
// apart. buf is filled before the rewrite ends: after -1 it may hold a line that is still in the
// file.
int HAFileFirstLinePop(const char *path, char *buf, int len) {
    if (!buf || len <= 0 || !path) {
        HA_LOG_EINVAL();
        return -1;
    }
    vlibi::UniqueFile in;
    struct stat st {};
    if (vlibi::OpenReplaced(path, in, st) != 0 || !in)
        return -1;
    vlibi::FileReplacer out;
    if (const uint32_t code = out.Begin(path)) {
        VLIBC_ERR_SET(code);
        return -1;
    }
    vlibi::LineReader reader(in.get());
    std::string_view line;
    if (reader.Next(line)) {
        // The whole first line leaves the file, also when buf takes only its start.
        const size_t n = std::min(line.size(), static_cast<size_t>(len - 1));
        std::memcpy(buf, line.data(), n);
        buf[n] = '\0';
    }
    while (reader.Next(line)) {
        if (!vlibi::WriteAll(out.Stream(), line)) {
            VLIBC_ERR_SET(ERR_WRITE);
            return -1;
        }
    }
    // Next returns false at the end and on a read error alike. Without this test a broken read
    // would replace the file with a shortened copy.
    if (reader.Failed()) {
        VLIBC_ERR_SET(ERR_READ);
        return -1;
    }
    if (const uint32_t code = out.Finish(st)) {
        VLIBC_ERR_SET(code);
        return -1;
    }
    if (const uint32_t code = out.Rename()) {
        VLIBC_ERR_SET(code);
        return -1;
    }
    return 0;
}

int HABindingProgressGet(int *progress) {
    if (!progress) {
        HA_LOG_EINVAL();
        return -1;
    }
    if (ProgressGet("BINDING", progress) != 0) {
        HA_LOG_ERR("Failed to get binding progress " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}

int HAUnbindingProgressGet(int *progress) {
    if (!progress) {
        HA_LOG_EINVAL();
        return -1;
    }
    if (ProgressGet("UNBINDING", progress) != 0) {
        HA_LOG_ERR("Failed to get unbinding progress " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}

int HABindingProgressSet(int progress) {
    if (ProgressSet("BINDING", progress) != 0) {
        HA_LOG_ERR("Failed to set binding progress " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}

int HAUnbindingProgressSet(int progress) {
    if (ProgressSet("UNBINDING", progress) != 0) {
        HA_LOG_ERR("Failed to set unbinding progress " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}

// Either sign is enough: the marker file, or a BINDING value other than 7. A status file without
// that key means no binding, but a value that is not a number reads as 0 and so counts as binding.
int HAIsBinding() {
    if (VLIBCFileIsTrusted(kPassiveBinding))
        return 1;
    int progress = 0;
    return VLIBCFileIsTrusted(kStatusFile) && HABindingProgressGet(&progress) == 0 &&
                   progress != kBindingDone
               ? 1
               : 0;
}

// Matches ip as text against whole lines, so it must be spelled as in the files. Without a running
// cluster the answer is 0 whatever the files hold.
int HAIsPairIp(const char *ip) {
    if (!ip || !HAIsRunning())
        return 0;
    return HAFileLineExist(kIpLocal, ip) || HAFileLineExist(kIpRemote, ip) ? 1 : 0;
}

// The marker alone is not enough: one that stays behind while the cluster is not running gives 0.
int HAIsSafeMode() {
    return vornha::WithRaisedPriority(
        [] { return HAIsRunning() && VLIBCFileIsRegular(kSafeModeMarker) ? 1 : 0; });
}

// Returns the number of rows filled, or -1 when rows is null or count is not exactly
// HA_IF_ADDR_ROWS. Rows past that number are all zero.
int HAEnabledInterfacesGet(HA_IF_ADDR rows[HA_IF_ADDR_ROWS], int count) {
    return vornha::WithRaisedPriority([&] {
        if (!rows || count != HA_IF_ADDR_ROWS) {
            HA_LOG_EINVAL();
            return -1;
        }
        std::memset(rows, 0, sizeof(HA_IF_ADDR) * HA_IF_ADDR_ROWS);
        // A failed read of the flag counts as not enabled.
        const auto enabled = [](int type, int i) {
            char value[1024] = "";
            if (HAConfGet(type, i, value, sizeof value) < 0) {
                if (type == HA_CONF_IF_ENABLED)
                    HA_LOG_ERR("Failed to get if from conf. %d.", i);
                else
                    HA_LOG_ERR("Failed to get bond if from conf. %d.", i);
                return false;
            }
            // Only the exact text "true" enables an interface; "True" or "1" does not.
            return std::strcmp(value, "true") == 0;
        };
        int filled = 0;
        const auto fill = [&](int nameType, int ipType, int maskType, int i) {
            // The row is taken before its fields are read, so a failed read is logged but the row
            // still counts. The caller must have checked that filled is below HA_IF_ADDR_ROWS.
            HA_IF_ADDR &row = rows[filled++];
            if (HAConfGet(nameType, i, row.name, sizeof row.name) < 0)
                HA_LOG_ERR("Failed to get if from conf. %d.", i);
            if (HAConfGet(ipType, i, row.address, sizeof row.address) < 0)
                HA_LOG_ERR("Failed to get ip from conf. %d.", i);
            if (HAConfGet(maskType, i, row.netmask, sizeof row.netmask) < 0)
                HA_LOG_ERR("Failed to get if from conf. %d.", i);
        };
        // The configuration can enable twice as many interfaces as there are
        // rows: filling stops at the last row.
        for (int i = 0; i < HA_CONF_IF_COUNT && filled < HA_IF_ADDR_ROWS; ++i) {
            if (enabled(HA_CONF_IF_ENABLED, i))
                fill(HA_CONF_IF, HA_CONF_IP, HA_CONF_NETMASK, i);
            // Checked again because the fill just above may have taken the last row. For each
            // index the plain interface comes before the bond: with both enabled at 0, they take
            // rows 0 and 1.
            if (filled < HA_IF_ADDR_ROWS && enabled(HA_CONF_BOND_IF_ENABLED, i))
                fill(HA_CONF_BOND_IF, HA_CONF_BOND_IP, HA_CONF_BOND_NETMASK, i);
        }
        return filled;
    });
}
