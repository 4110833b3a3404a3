#define VORN_SOURCE_FILE "updater_hook_pre_lib.cpp"
#include "updater_hook_pre_lib.h"

#include <fcntl.h>
#include <json-c/json.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/proc.h>
#include <vlibc/wait.h>
#include <vornha/ccc.h>
#include <vornha/ha.h>

#include "internal/vlibi_path.h"
#include "pki_vault.h"
#include "updater_ccc.h"

namespace {

// Packages that carried their own copy of the PKI library, which opens the
// vault only with the old key.
constexpr const char *kPackagePkiCopies[] = {
    "/var/packages/Docker/target/lib/libvornpki.so",
    "/var/packages/Docker/target/lib/libvornpki.so.6",
    "/var/packages/Virtualization/target/lib/libvornpki.so",
    "/var/packages/Virtualization/target/lib/libvornpki.so.6",
    "/var/packages/Letterhub-Server/target/lib/libvornpki.so",
    "/var/packages/Letterhub-Server/target/lib/libvornpki.so.6",
    "/var/packages/QuickhaulServer/target/lib/libvornpki.so",
    "/var/packages/QuickhaulServer/target/lib/libvornpki.so.6",
};

// Steps 3 to 6, with the boot partition mounted.
int ResealMounted() {
    if (PKIVaultIsNew()) {
        VLIBC_LOG_ERR("new vault, skip update");
        return 0;
    }
    pki::SecretBytes record(PKI_VAULT_RECORD_LEN);
    if (!record || !PKIVaultLoadLegacy(record.Data(), record.Size())) {
        VLIBC_LOG_ERR("UpdateVornPKIVaultKey fail (load)");
        return -1;
    }
    if (!PKIVaultFlush(record.Data(), record.Size())) {
        VLIBC_LOG_ERR("UpdateVornPKIVaultKey fail (flush)");
        return -1;
    }
    for (const char *path : kPackagePkiCopies)
        ::unlink(path);
    return 0;
}

}  // namespace

int UpdateVornPKIVaultKey() {
    if (sodium_init() == -1)
        return -1;
    int result;
    if (!PKIVaultOpen()) {
        VLIBC_LOG_ERR("UpdateVornPKIVaultKey fail (open)");
        result = -1;
    } else {
        result = ResealMounted();
    }
    if (!PKIVaultClose())
        VLIBC_LOG_ERR("UpdateVornPKIVaultKey fail (close)");
    return result;
}

// --- the pair pre-hooks ------------------------------------------------------------

namespace {

constexpr const char *kCp = "/bin/cp";
constexpr const char *kSed = "/bin/sed";
constexpr const char *kRsync = "/usr/bin/rsync";
constexpr const char *kCrmNode = "/bin/crm_node";

constexpr const char *kPairDir = "/tmp/ha";
constexpr const char *kRemoteDiskInfo = "/tmp/ha/info_hd.remote";
constexpr const char *kKeptDiskInfo = "/var/lib/ha/info_hd.remote";
constexpr const char *kWorkingCopy = "/tmp/ha/handle_ais.sh";
constexpr const char *kPackageInfo = "/var/packages/HighAvailability/INFO";

// One installation of the pair software.
struct PairSoftware {
    const char *tool;
    const char *handler;  // the pristine message handler
    const char *passwordOption;
};

constexpr PairSoftware kPackage = {
    "/var/packages/HighAvailability/target/sbin/vornha",
    "/var/packages/HighAvailability/target/sbin/handle_ais.sh",
    "--password-file=/var/packages/HighAvailability/etc/confsync/rsync.pw",
};
constexpr PairSoftware kBuiltIn = {
    "/usr/vorn/vornha/sbin/vornha",
    "/usr/vorn/vornha/sbin/handle_ais.sh",
    "--password-file=/usr/vorn/vornha/etc/confsync/rsync.pw",
};

// The branches below run as root on the partner with a path taken from a
// message: every expansion is quoted, nothing is evaluated, and what they
// write in "/tmp" is created afresh (noclobber after removing what stood
// there). They use the handler's own `log`, REMOTE_HOST and HA_BIN.

// Answers the requester with P_CHKRES and the result digit of the patch check.
constexpr std::string_view kCheckBranch = R"sh("P_CHKREQ")
    log "[check patch_new]"
    (
        msg=$1
        req_pid=$(head -n 1 -- "$msg" | cut -b 9-16 | tr -d ' ')
        patch=$(head -n 1 -- "$msg" | cut -b 17-512)
        resp="/tmp/ha/.ha.patch.check.$$"
        rm -f -- "$resp" /tmp/server.pat.size
        set -C
        printf 'P_CHKRES\n%s\n' "$req_pid" > "$resp"
        ver=$(grep -m 1 '^productversion=' /etc.defaults/VERSION | cut -d = -f 2- | tr -d '"')
        size=$(wc -c < "$patch" | tr -dc 0-9)
        size=${size:-0}
        if [ "$ver" = "6.2.2" ]; then
            echo "$size" > /tmp/server.pat.size
        else
            echo $((size / 2)) > /tmp/server.pat.size
        fi
        check() {
            reply=$(/usr/vorn/bin/vornwebapi --exec api=VORN.Core.Upgrade method=status version=1 2>&1)
            if [ "$(printf '%s' "$reply" | jq -r .data.allow_upgrade 2>/dev/null)" != "true" ]; then
                log "ERROR: $reply"
                case $reply in
                *"no enough volume space"*)
                    log "$(df -h 2>&1)"
                    return 2
                    ;;
                esac
                return 1
            fi
            if ! out=$(/usr/vorn/sbin/vornupgrade --check-pat "$1" 2>&1); then
                log "check patch failed: $out"
                return 3
            fi
            return 0
        }
        check "$patch"
        rc=$?
        if [ "$rc" -ne 0 ]; then
            log "move patch and try again"
            moved="/run/${patch#/}"
            mkdir -p -- "${moved%/*}" && mv -f -- "$patch" "$moved" && patch=$moved
            check "$patch"
            rc=$?
        fi
        rm -f /tmp/server.pat.size
        if [ "$rc" -ne 0 ]; then
            log "check-pat failed: vornupgrade --check-pat fail"
            log "$(df -h 2>&1)"
            rm -f -- "$patch"
        fi
        printf '%s' "$rc" >> "$resp"
        crm_node --node="$REMOTE_HOST" --mesg="-fIlE-:$resp"
        rm -f -- "$resp" "$msg"
    ) &
    ;;)sh";

// Starts the upgrade of the passive node.
constexpr std::string_view kStartBranch = R"sh("START   ")
    log "[upg start for passive_zem]"
    (
        /sbin/initctl stop pkg-vornha-upgrade-passive-prestart
        version=$(grep -m 1 '^version=' /var/packages/HighAvailability/INFO | cut -d = -f 2- | tr -d '"')
        build=
        case $version in
        *-*) build=${version#*-} ;;
        esac
        if [ "$build" -gt 556 ] 2>/dev/null; then
            "$HA_BIN" --upg-start-passive
            exit 0
        fi
        log "upgrade passive by modified ais"
        rm -f /var/lib/ha/ha.upg
        echo 'role="passive"' > /var/lib/ha/ha.upg
        hybrid=
        if [ -f /tmp/.ha.conf ] && [ ! -h /tmp/.ha.conf ] && [ -O /tmp/.ha.conf ]; then
            hybrid=$(grep -m 1 '^is_hybrid=' /tmp/.ha.conf | cut -d = -f 2- | tr -d '"')
        fi
        if [ "$hybrid" = "true" ]; then
            patch=/upd@te_passv.pat
        else
            patch=/user@example.com
        fi
        if [ "$(grep -m 1 '^productversion=' /etc.defaults/VERSION | cut -d = -f 2- | tr -d '"')" = "6.2" ]; then
            rm -f /var/lib/ha/upg.passive.constraint
        fi
        if [ -e "$patch" ]; then
            "$HA_BIN" --upg-start-passive
        elif ! /usr/vorn/sbin/vornupgrade --patch "/run$patch"; then
            log "ERROR: fail to vornupgrade --patch /run$patch"
            "$HA_BIN" --unbind-local
        fi
    ) &
    ;;)sh";

// Waits for the local node to go standby with the patch in place, then keeps
// the remote-busy marker away until the node is online again.
constexpr std::string_view kPreBranch = R"sh("UPDT_PRE")
    log "[UPDT_PRE]"
    (
        name=
        node_line() {
            [ -n "$name" ] || name=$("$HA_BIN" --local-name)
            [ -n "$name" ] && /bin/crm status 2>/dev/null | grep -w -F -e "$name" | grep -q -F -e "$1"
        }
        until { [ -e /user@example.com ] || [ -e /upd@te_passv.pat ]; } && node_line standby; do
            sleep 1
        done
        pass=0
        while :; do
            if [ -e /tmp/ha/ha_remote_busy ]; then
                rm -f /tmp/ha/ha_remote_busy
            fi
            pass=$((pass + 1))
            if [ $((pass % 10)) -eq 0 ] && node_line Online; then
                break
            fi
            sleep 1
        done
    ) &
    ;;)sh";

// One sed command that inserts `branch` before the line that holds `label`
// and leaves every other line as it was. The pristine handler is the pair
// software's, so the address is written against nothing but the label as a
// case pattern at the start of its line ("LABEL") or LABEL), quotes optional).
std::string InsertBefore(std::string_view label, std::string_view branch) {
    std::string edit = "/^[[:blank:]]*(\\{0,1\\}[\"']\\{0,1\\}";
    edit += label;
    edit += "[\"']\\{0,1\\}[[:blank:]]*[|)]/i\\";
    size_t start = 0;
    while (start <= branch.size()) {
        size_t end = branch.find('\n', start);
        if (end == std::string_view::npos)
            end = branch.size();
        const std::string_view line = branch.substr(start, end - start);
        edit += start == 0 ? "\n" : "\\\n";
        // sed takes a backslash in the text as an escape and may drop the
        // indentation of a line that does not begin with one.
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            edit += '\\';
        for (char c : line) {
            if (c == '\\')
                edit += '\\';
            edit += c;
        }
        start = end + 1;
    }
    return edit;
}

// A read pipe from the pair tool, closed before the next step.
class PairQuery {
  public:
    PairQuery(const char *tool, const char *query) : fp_(VLIBCPopen(tool, "r", query, nullptr)) {}
    PairQuery(const PairQuery &) = delete;
    PairQuery &operator=(const PairQuery &) = delete;
    ~PairQuery() {
        if (fp_)
            VLIBCPclose(fp_);
    }
    FILE *Stream() const { return fp_; }

  private:
    FILE *fp_;
};

struct Partner {
    std::string name;     // host name
    std::string address;  // on the replication link
};

// The status and the partner: 1 healthy with `partner` filled, 0 not healthy,
// -1 failed (logged).
int QueryPartner(const PairSoftware &software, Partner &partner) {
    {
        char word[64] = {};
        PairQuery status(software.tool, "--status");
        if (!status.Stream() || std::fscanf(status.Stream(), "%63s", word) != 1) {
            VLIBC_LOG_ERR("Failed to get HA status");
            return -1;
        }
        if (std::strcmp(word, "healthy") != 0) {
            VLIBC_LOG_ERR("HA is not healthy(%s), skip run pre hook", word);
            return 0;
        }
    }
    {
        char name[1024] = {};
        PairQuery remote(software.tool, "--remote-name");
        if (!remote.Stream() || std::fscanf(remote.Stream(), "%1023s", name) != 1 || !name[0]) {
            VLIBC_LOG_ERR("Failed to get remote host name");
            return -1;
        }
        partner.name = name;
    }
    {
        char line[1024] = {};
        PairQuery address(software.tool, "--remote-drbdip");
        if (address.Stream())
            VLIBCProcFgets(line, sizeof(line), address.Stream());
        // The address without its line end, which would break the destination.
        size_t len = std::strlen(line);
        while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r'))
            line[--len] = '\0';
        if (len == 0) {
            VLIBC_LOG_ERR("Failed to get remote drbd ip");
            return -1;
        }
        partner.address = line;
    }
    return 1;
}

// Removes what stands at `path` unless it is the system's own file: 1 when
// nothing foreign is left.
bool DropForeign(const char *path) {
    if (!vlibi::PathExists(path) || VLIBCFileIsTrusted(path) == 1)
        return true;
    return ::unlink(path) == 0 || errno == ENOENT;
}

// A fresh working copy of the pristine handler, so that the edits never meet
// an already edited one; only into the pair's own directory.
bool RecoverWorkingCopy(const PairSoftware &software) {
    if (VLIBCDirIsTrusted(kPairDir) == 1 && DropForeign(kWorkingCopy) &&
        VLIBCExecStd(kCp, "-f", software.handler, kWorkingCopy) == 0)
        return true;
    VLIBC_LOG_ERR("Failed to recover file: %s", kWorkingCopy);
    return false;
}

bool EditWorkingCopy(const std::string &edit) {
    if (VLIBCExecStd(kSed, "-i", edit.c_str(), kWorkingCopy) == 0)
        return true;
    VLIBC_LOG_ERR("Failed to sed file: %s", kWorkingCopy);
    return false;
}

bool PushWorkingCopy(const PairSoftware &software, const Partner &partner) {
    const std::string destination = "root@" + partner.address + "::vornha_root";
    if (VLIBCExecl(kRsync, PROC_FORK_STD, "--port=874", "-ltsRcp", software.passwordOption,
                   kWorkingCopy, destination.c_str(), nullptr) == 0)
        return true;
    VLIBC_LOG_ERR("Failed to sync the updated handle ais file to remote");
    return false;
}

// Only the active node of a running pair, with this installation present.
bool Applies(bool package) {
    return HAIsRunning() == 1 && HAIsRoleActive() == 1 &&
           vlibi::PathExists(kPackageInfo) == package;
}

}  // namespace

int CopyHARemoteDiskInfo() {
    if (HAIsRunning() != 1)
        return 0;
    // Kept in "/tmp": copied only as the pair software's own file.
    if (VLIBCDirIsTrusted(kPairDir) != 1 || VLIBCFileIsTrusted(kRemoteDiskInfo) != 1 ||
        VLIBCExecStd(kCp, kRemoteDiskInfo, kKeptDiskInfo) != 0)
        VLIBC_LOG_ERR("Failed to copy /tmp/ha/info_hd.remote");
    return 0;
}

int SendHAUpgradeCheck() {
    if (!Applies(true))
        return 0;
    Partner partner;
    const int state = QueryPartner(kPackage, partner);
    if (state <= 0)
        return state;
    if (!RecoverWorkingCopy(kPackage))
        return -1;
    // The partner's upgrade status: best effort.
    if (VLIBCExecStd(kPackage.tool, "--send-webapi-to-remote", "VORN.Core.Upgrade", "status",
                     "1") != 0)
        VLIBC_LOG_ERR("Failed to send remote webapi, continue");
    if (!EditWorkingCopy(InsertBefore("P_CHKREQ", kCheckBranch)) ||
        !EditWorkingCopy(InsertBefore("START   ", kStartBranch)))
        return -1;
    return PushWorkingCopy(kPackage, partner) ? 0 : -1;
}

int SendHAUpgradePre() {
    if (!Applies(false))
        return 0;
    Partner partner;
    const int state = QueryPartner(kBuiltIn, partner);
    if (state <= 0)
        return state;
    if (!RecoverWorkingCopy(kBuiltIn))
        return -1;
    // Before a label the pristine handler does not know as a message type.
    if (!EditWorkingCopy(InsertBefore("STRUCT  ", kPreBranch)) ||
        !PushWorkingCopy(kBuiltIn, partner))
        return -1;
    const std::string node = "--node=" + partner.name;
    if (VLIBCExecStd(kCrmNode, node.c_str(), "--mesg=UPDT_PRE") != 0) {
        VLIBC_LOG_ERR("Failed to send ais to remote");
        return -1;
    }
    return 0;
}

// --- reading a child's output ----------------------------------------------------------

size_t UPDTReadPipe(FILE *pipe, char **out) {
    if (!pipe || !out || *out) {
        VLIBC_LOG_ERR("Bad parameters");
        return 0;
    }
    constexpr size_t kStep = 1024;
    std::unique_ptr<char, decltype(&std::free)> buffer(static_cast<char *>(std::calloc(kStep, 1)),
                                                       &std::free);
    if (!buffer) {
        VLIBC_LOG_ERR("Can't calloc: %m");
        return 0;
    }
    size_t len = 0;
    // The buffer always holds len + kStep bytes: room for the next block.
    for (;;) {
        const size_t got = std::fread(buffer.get() + len, 1, kStep, pipe);
        len += got;
        if (got < kStep) {
            if (std::ferror(pipe)) {
                VLIBC_LOG_ERR("Can't read from pipe: %m");
                return 0;
            }
            break;
        }
        char *grown = static_cast<char *>(std::realloc(buffer.get(), len + kStep));
        if (!grown) {
            VLIBC_LOG_ERR("Can't realloc: %m");
            return 0;
        }
        static_cast<void>(buffer.release());
        buffer.reset(grown);
    }
    buffer.get()[len] = '\0';
    char *fitted = static_cast<char *>(std::realloc(buffer.get(), len + 1));
    if (!fitted) {
        VLIBC_LOG_ERR("Can't realloc: %m");
        return 0;
    }
    static_cast<void>(buffer.release());
    *out = fitted;
    return len + 1;
}

// --- the virtual-machine cluster and the CPU mitigation -------------------------------

int AnalyzeVirtualization() {
    if (CCCIsRunning() != 1)
        return 0;
    if (HAIsRunning() == 1 && HAIsRoleActive() != 1) {
        VLIBC_LOG_ERR("Passvie node for VHA, skip virtualization analyze");
        return 0;
    }
    return UPDTCCCPrepareExitCode(CCCUpgradePrepare());
}

int UPDTFormat512(char *buf, const char *fmt, ...) {
    constexpr size_t kSize = 512;
    va_list args;
    va_start(args, fmt);
    const int len = std::vsnprintf(buf, kSize, fmt, args);
    va_end(args);
    return len < 0 || static_cast<size_t>(len) >= kSize ? -1 : len;
}

namespace {

constexpr const char *kWebApi = "/usr/vorn/bin/vornwebapi";
constexpr const char *kPlatformInfo = "/etc.defaults/vorninfo.conf";
constexpr const char *kMitigationMember = "enable_spectre_meltdown_mitigation";
constexpr const char *kReplyFormat = "/tmp/ha/ha.webapi.return.%d";
constexpr int kReplyTests = 42;
constexpr uint64_t kReplyWaitUsec = 250000;

// The pair's tools as the installation of the pair software has them.
struct MessageTools {
    const char *pairTool;
    const char *crmNode;
};

MessageTools InstalledMessageTools() {
    if (vlibi::PathExists(kPackageInfo))
        return {"/usr/local/bin/vornha", "/usr/local/bin/crm_node"};
    return {"/usr/vorn/vornha/sbin/vornha", "/usr/bin/crm_node"};
}

using Text = std::unique_ptr<char, decltype(&std::free)>;
using Json = std::unique_ptr<json_object, decltype(&json_object_put)>;

Json ParseJson(const char *text) {
    return Json(json_tokener_parse(text), &json_object_put);
}

// The member `key` of `object` when it is a boolean.
std::optional<bool> BooleanMember(json_object *object, const char *key) {
    json_object *member = nullptr;
    if (!object || !json_object_is_type(object, json_type_object) ||
        !json_object_object_get_ex(object, key, &member) ||
        !json_object_is_type(member, json_type_boolean))
        return std::nullopt;
    return json_object_get_boolean(member) != 0;
}

// This node's setting as the web-API runner reports it.
std::optional<bool> LocalMitigation() {
    FILE *fp = VLIBCPopen(kWebApi, "r", "--exec", "api=VORN.Core.Hardware.SpectreMeltdown",
                          "method=get", "version=1", nullptr);
    if (!fp) {
        VLIBC_LOG_ERR("Failed to get KPTI setting");
        return std::nullopt;
    }
    char *raw = nullptr;
    const size_t size = UPDTReadPipe(fp, &raw);
    const Text output(raw, &std::free);
    std::optional<bool> setting;
    if (size <= 1) {
        VLIBC_LOG_ERR("Failed to read process output");
    } else {
        const Json reply = ParseJson(output.get());
        json_object *data = nullptr;
        if (reply && json_object_is_type(reply.get(), json_type_object) &&
            json_object_object_get_ex(reply.get(), "data", &data))
            setting = BooleanMember(data, kMitigationMember);
        if (!setting)
            VLIBC_LOG_ERR("Failed to check KPTI resposne");
    }
    VLIBCPclose(fp);
    return setting;
}

// The partner's host name: the first line the pair tool prints, without its
// line end; "" when there is none.
std::string RemoteName(const char *pairTool) {
    PairQuery remote(pairTool, "--remote-name");
    char line[1024] = {};
    if (!remote.Stream() || !VLIBCProcFgets(line, sizeof(line), remote.Stream()))
        return {};
    std::string_view name(line);
    // Only a line end is dropped: a name printed without one is whole.
    if (name.ends_with('\n'))
        name.remove_suffix(1);
    if (name.ends_with('\r'))
        name.remove_suffix(1);
    return std::string(name);
}

// The reply counts only as the system's own file in the pair's own
// directory: nobody else may answer for the partner.
bool ReplyTrusted(const char *path) {
    return VLIBCDirIsTrusted(kPairDir) == 1 && VLIBCFileIsTrusted(path) == 1;
}

// The reply's text, read from a file that is still root's own once open.
Text ReadReply(const char *path, bool &opened) {
    Text text(nullptr, &std::free);
    opened = false;
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return text;
    struct stat st {};
    FILE *fp = nullptr;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 ||
        !(fp = ::fdopen(fd, "r"))) {
        ::close(fd);
        return text;
    }
    opened = true;
    char *raw = nullptr;
    if (UPDTReadPipe(fp, &raw) > 1)
        text.reset(raw);
    else
        std::free(raw);
    std::fclose(fp);
    return text;
}

}  // namespace

int SetRemoteKPTI(bool enable) {
    const MessageTools tools = InstalledMessageTools();
    const std::string name = RemoteName(tools.pairTool);
    if (name.empty()) {
        VLIBC_LOG_ERR("Failed to get remote host name");
        VLIBC_LOG_ERR("Failed to get remote hostname");
        return 0;
    }
    char request[512];
    char reply[512];
    if (UPDTFormat512(request,
                      "API_REQ %8d--exec api=VORN.Core.Hardware.SpectreMeltdown method=set "
                      "version=1 enable_spectre_meltdown_mitigation=%s",
                      static_cast<int>(::getpid()), enable ? "true" : "false") < 0 ||
        UPDTFormat512(reply, kReplyFormat, static_cast<int>(::getpid())) < 0) {
        VLIBC_LOG_ERR("Buffer too small");
        return 0;
    }
    // A reply left from before, or planted, must not pass for this one. Only
    // the pair's own directory is cleared (elsewhere no reply counts).
    if (VLIBCDirIsTrusted(kPairDir) == 1 && ::unlink(reply) != 0 && errno != ENOENT) {
        VLIBC_LOG_ERR("Can't remove old remote response: %s", reply);
        return 0;
    }
    if (VLIBCExecStd(tools.crmNode, "--node", name.c_str(), "--mesg", request) < 0) {
        VLIBC_LOG_ERR("Command failure");
        return 0;
    }
    bool present = ReplyTrusted(reply);
    for (int test = 1; !present && test < kReplyTests; ++test) {
        VLIBCWaitMicroseconds(kReplyWaitUsec);
        present = ReplyTrusted(reply);
    }
    if (!present) {
        VLIBC_LOG_ERR("No response: %s", reply);
        return 0;
    }
    bool opened = false;
    const Text text = ReadReply(reply, opened);
    if (!opened) {
        VLIBC_LOG_ERR("Can't open remote response file: %s", reply);
        return 0;
    }
    if (!text) {
        VLIBC_LOG_ERR("Can't read remote response: %s", reply);
        return 0;
    }
    const Json answer = ParseJson(text.get());
    if (BooleanMember(answer.get(), "success") != std::optional<bool>(true)) {
        VLIBC_LOG_ERR("WebAPI failure: %s", reply);
        return 0;
    }
    return 1;
}

int SyncKPTISetting() {
    if (HAIsRunning() != 1 || HAIsRoleActive() != 1)
        return 0;
    VLIBC_LOG_ERR("Start synchronizing KPTI setting");
    if (HAIsPassiveServerExist() == 0) {
        VLIBC_LOG_ERR("Cluster without passive server, skip synchronizing KPTI setting");
        return 0;
    }
    if (VLIBCFileCheckKeyValue(kPlatformInfo, "support_spectre_meltdown_mitigation", "yes", 0) !=
        1) {
        VLIBC_LOG_ERR("Do not support KPTI");
        return 0;
    }
    VLIBC_LOG_ERR("Retrieving KPTI setting");
    const std::optional<bool> setting = LocalMitigation();
    if (!setting) {
        VLIBC_LOG_ERR("Failed to get local KPTI setting");
        return -1;
    }
    VLIBC_LOG_ERR("KPTI setting: %s", *setting ? "enabled" : "disabled");
    VLIBC_LOG_ERR("Setting remote KPTI");
    if (!SetRemoteKPTI(*setting)) {
        VLIBC_LOG_ERR("Failed to set remote KPTI");
        return -1;
    }
    VLIBC_LOG_ERR("Succeeded in synchronizing KPTI setting");
    return 0;
}
