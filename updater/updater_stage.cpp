// Staging the upgrade files on the target volume: the system archive moved or
// decompressed under a fixed name with a one-line checksum list beside it, the
// packages, the index database, the hardware-pack image and the disk
// controller's firmware tool moved after it; and their removal.
#define VORN_SOURCE_FILE "updater.cpp"

#include "updater_stage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include <vlibc/cksum.h>
#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/proc.h>

#include "internal/vlibi_file.h"
#include "internal/vlibi_path.h"
#include "updater_command.h"
#include "updater_main.h"
#include "updater_report.h"
#include "updater_stream_cksum.h"

namespace {

constexpr const char *kArchive = "hda1.tgz";
constexpr const char *kStagedTar = "VornUpgrade.tar";
constexpr const char *kStagedTarGz = "VornUpgrade.tar.gz";
constexpr const char *kXz = "/usr/bin/xz";
constexpr const char *kMv = "/bin/mv";
constexpr const char *kCksum = "/usr/bin/cksum";
constexpr const char *kToolDir = "sas_fw_upgrade_tool";
// Room kept free on the volume beyond the extracted sizes, in KB.
constexpr int64_t kSpareKB = 10240;
// Decompression fills the copy stage up to this value.
constexpr int kDecompressDone = 70;
// The pause between two looks at the output when nothing new was written.
constexpr long kNapNsec = 5'000'000;

// The names that the next boot looks for, in the order they are removed.
enum class Kind { kFile, kTree };
struct StagedName {
    const char *name;
    Kind kind;
};
constexpr StagedName kStagedNames[] = {
    {kStagedTar, Kind::kFile},
    {kStagedTarGz, Kind::kFile},
    {"VornUpgradePackages", Kind::kTree},
    {"VornUpgradeIndexdb.txz", Kind::kFile},
    {"VornUpgradeVornhdpackImg.txz", Kind::kFile},
    {kToolDir, Kind::kTree},
};

// Moved after the archive, best effort, in this order.
struct LaterMove {
    const char *source;
    const char *staged;
};
constexpr LaterMove kLaterMoves[] = {
    {"packages", "VornUpgradePackages"},
    {"indexdb.txz", "VornUpgradeIndexdb.txz"},
    {"vornhdpack_img.txz", "VornUpgradeVornhdpackImg.txz"},
};

void (*g_pause)() = nullptr;

std::string MoveText(const std::string &from, const std::string &to) {
    return std::string(kMv) + " -f " + from + ' ' + to;
}

// Moves as "/bin/mv -f from to" does. Where mv would only rename (one file
// system, and `to` absent or not a directory) the rename is done here;
// anything else, a failed rename included, is left to mv itself, so the
// result is the same either way.
bool Move(const std::string &from, const std::string &to) {
    struct stat st;
    const bool toIsDir = ::stat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (!toIsDir && ::rename(from.c_str(), to.c_str()) == 0)
        return true;
    const char *const argv[] = {kMv, "-f", from.c_str(), to.c_str(), nullptr};
    return UPDTExecute(argv) == 0;
}

// "rm -rf", as the tool does it.
bool RemoveTree(const std::string &path) {
    return VLIBCExecStd("/bin/rm", "-rf", path.c_str()) == 0;
}

// Decompress unless the volume lacks room for everything extracted plus the
// spare; sizes that cannot be judged choose the move.
bool RoomToDecompress(const UPDT_PATCH_INFO &patch) {
    int64_t sum = 0;
    bool overflow = false;
    for (int64_t kb : {patch.extractsize, patch.packageextractsize, patch.indexdbextractsize,
                       patch.vornhdpackimgextractsize})
        overflow |= __builtin_add_overflow(sum, kb, &sum);
    if (overflow || sum <= 0) {
        VLIBC_LOG_ERR("Bad parameters %lld", static_cast<long long>(sum));
        return false;
    }
    struct statfs fs {};
    if (::statfs(g_szUPDTVolume, &fs) != 0) {
        VLIBC_LOG_ERR("Failed to statfs %s [%m]", g_szUPDTVolume);
        return false;
    }
    const unsigned long long freeKB =
        (static_cast<unsigned long long>(fs.f_bsize) * fs.f_bavail) >> 10;
    const unsigned long long needKB = static_cast<unsigned long long>(sum) + kSpareKB;
    if (freeKB < needKB) {
        VLIBC_LOG_ERR("Require %llu KB > free space %llu KB", needKB, freeKB);
        return false;
    }
    return true;
}

// C 0 to 70 by the output's share of the extracted size. Without a usable
// size there is no share to show; an output beyond it stays at 70.
void ReportDecompressProgress(const std::string &target, int64_t extractKB, off_t &seen) {
    struct stat st;
    if (::stat(target.c_str(), &st) == 0)
        seen = st.st_size;
    else if (errno != ENOENT)
        VLIBC_LOG_ERR("failed to stat %s, err=%m", target.c_str());
    if (extractKB <= 0)
        return;
    const int64_t percent = std::min<int64_t>((seen / 1024) * 100 / extractKB, 100);
    UPDTSetProgress('C', static_cast<int>(percent * kDecompressDone / 100));
}

// The second between two progress lines: the output is summed as it is
// written, so that it need not be read back once complete. `end` is set when
// the decompressor ended meanwhile.
void FollowOneSecond(pid_t pid, updt::GrowingFileCksum &sum, std::optional<vlibi::ChildEnd> &end) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < until) {
        if (sum.CatchUp() > 0)
            continue;
        if ((end = vlibi::PollChild(pid)))
            return;
        const timespec nap{0, kNapNsec};
        ::nanosleep(&nap, nullptr);
    }
}

// The decompressor's fork: its standard streams on "/dev/null".
pid_t NullStdioFork(int) {
    return VLIBCProcFork();
}

// Decompresses the archive to the target while writing the progress. True
// when the decompressor ended with 0.
bool Decompress(const UPDT_PATCH_INFO &patch, const std::string &archive, const std::string &target,
                updt::GrowingFileCksum &sum) {
    VLIBC_LOG_ERR("Decompress %s to %s", kArchive, kStagedTar);
    // Created here, empty, so that what is followed is only what the
    // decompressor writes, never an earlier run's file.
    vlibi::UniqueFd follow(::open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    const char *const argv[] = {kXz, "-cd", archive.c_str(), nullptr};
    vlibi::ChildSpec job = updt::CommandSpec(argv, target.c_str());
    job.fork = NullStdioFork;
    const pid_t pid = vlibi::StartChild(job);
    if (pid < 0) {
        VLIBC_LOG_ERR("VLIBCProcFork fail" VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return false;
    }
    sum = updt::GrowingFileCksum(std::move(follow));

    off_t seen = 0;
    std::optional<vlibi::ChildEnd> end;
    while (!(end = vlibi::PollChild(pid))) {
        ReportDecompressProgress(target, patch.extractsize, seen);
        if (g_pause) {
            g_pause();
        } else {
            FollowOneSecond(pid, sum, end);
            if (end)
                break;
        }
    }
    if (!end->Waited())
        return false;
    // Killed by a signal, the decompressor leaves a truncated archive.
    if (updt::CommandResult(argv, target.c_str(), *end) == 0)
        return true;
    VLIBC_LOG_ERR("UPDTExecute(%s) fail.", (updt::CommandText(argv) + " > " + target).c_str());
    return false;
}

// Goes back to the directory that was current, on every way out.
class DirectoryReturn {
  public:
    explicit DirectoryReturn(std::string dir) : dir_(std::move(dir)) {}
    DirectoryReturn(const DirectoryReturn &) = delete;
    DirectoryReturn &operator=(const DirectoryReturn &) = delete;
    ~DirectoryReturn() { Return(); }
    bool Return() {
        if (done_)
            return true;
        done_ = true;
        if (::chdir(dir_.c_str()) != 0) {
            VLIBC_LOG_ERR("Failed to chdir back to %s [%m]", dir_.c_str());
            return false;
        }
        return true;
    }

  private:
    std::string dir_;
    bool done_ = false;
};

// The last line that "/usr/bin/cksum -o 3 name" prints, without its line feed.
std::optional<std::string> ToolLine(const char *name) {
    FILE *fp = VLIBCPopen(kCksum, "r", "-o", "3", name, nullptr);
    if (!fp) {
        VLIBC_LOG_ERR("cksum popen failed!");
        return std::nullopt;
    }
    std::string last;
    {
        vlibi::LineReader reader(fp);
        std::string_view line;
        while (reader.Next(line))
            last = line;
    }
    // A tool that failed printed no sum to rely on.
    if (VLIBCPclose(fp) != 0 || last.empty()) {
        VLIBC_LOG_ERR("cksum popen failed!");
        return std::nullopt;
    }
    if (last.back() == '\n')
        last.pop_back();
    return last;
}

// Writes "checksum.vorn" of `dir` afresh with the one entry `text`, durably.
bool WriteListFile(const std::string &dir, const std::string &text) {
    const std::string path = vlibi::JoinPath(dir, CKSUM_LIST_NAME);
    FILE *fp = std::fopen(path.c_str(), "w");
    if (!fp) {
        VLIBC_LOG_ERR("Failed to open file %s", path.c_str());
        VLIBC_LOG_ERR("Failed to write checksum file");
        return false;
    }
    bool ok = false;
    if (std::fwrite(text.data(), 1, text.size(), fp) != text.size())
        VLIBC_LOG_ERR("writing unequal bytes to file");
    else if (std::fflush(fp) != 0)
        VLIBC_LOG_ERR("Failed to flush file: %m");
    else if (::fsync(::fileno(fp)) != 0)
        VLIBC_LOG_ERR("Failed to sync file: %m");
    else
        ok = true;
    if (std::fclose(fp) != 0 && ok) {
        VLIBC_LOG_ERR("Failed to close file: %m");
        ok = false;
    }
    if (!ok)
        VLIBC_LOG_ERR("Failed to write checksum file");
    return ok;
}

// The archive's entry: the cksum line (from the sum taken while it was
// written, else from the tool), the sample position plus the size, the
// sample's byte sum.
bool WriteChecksumList(const std::string &archive, updt::GrowingFileCksum &streamed) {
    char *cwd = ::getcwd(nullptr, 0);
    if (!cwd) {
        VLIBC_LOG_ERR("Failed to getcwd [%m]");
        return false;
    }
    DirectoryReturn back(cwd);
    std::free(cwd);

    const size_t slash = archive.rfind('/');
    const std::string dir = slash == 0 ? "/" : archive.substr(0, slash);
    const std::string name = archive.substr(slash + 1);
    if (::chdir(dir.c_str()) != 0) {
        VLIBC_LOG_ERR("Failed to chdir [%m]");
        return false;
    }
    if (!VLIBCFileIsRegular(name.c_str())) {
        VLIBC_LOG_ERR("%s not exists!", name.c_str());
        return false;
    }
    std::optional<std::string> line = streamed.Line(name.c_str(), name.c_str());
    if (!line)
        line = ToolLine(name.c_str());
    if (!line)
        return false;
    int64_t position = -1;
    int64_t byteSum = 0;
    int64_t size = 0;
    if (CksumFileSample(name.c_str(), &position, &byteSum, &size) != 0) {
        VLIBC_LOG_ERR("Failed to calculate checksum of %s", name.c_str());
        return false;
    }
    const std::string entry =
        *line + ' ' + std::to_string(size + position) + ' ' + std::to_string(byteSum) + '\n';
    if (!WriteListFile(dir, entry))
        return false;
    return back.Return();
}

// Step one: the archive staged with its checksum list, all or nothing.
bool StageArchive(const UPDT_PATCH_INFO &patch, int decompress) {
    const std::string archive = vlibi::JoinPath(g_szUPDTPatchDir, kArchive);
    const bool extract = decompress || RoomToDecompress(patch);
    const std::string staged = vlibi::JoinPath(g_szUPDTVolume, extract ? kStagedTar : kStagedTarGz);
    updt::GrowingFileCksum streamed;
    if (extract) {
        if (!Decompress(patch, archive, staged, streamed))
            return false;
    } else {
        VLIBC_LOG_ERR("Move %s to %s", kArchive, kStagedTarGz);
        if (!Move(archive, staged)) {
            VLIBC_LOG_ERR("UPDTExecute(%s) fail.", MoveText(archive, staged).c_str());
            return false;
        }
    }
    if (!WriteChecksumList(staged, streamed)) {
        VLIBC_LOG_ERR("Failed to write checksum of %s under %s", staged.c_str(), g_szUPDTVolume);
        // The patch keeps its archive, so that the upgrade can be tried again.
        if (!extract && !vlibi::PathExists(archive))
            Move(staged, archive);
        return false;
    }
    VLIBC_LOG_ERR("checksum of %s is written", staged.c_str());
    return true;
}

void StageFirmwareTool() {
    const std::string from = vlibi::JoinPath(g_szUPDTPatchDir, kToolDir);
    if (!vlibi::PathExists(from))
        return;
    const std::string to = vlibi::JoinPath(g_szUPDTVolume, kToolDir);
    if (vlibi::PathExists(to) && !RemoveTree(to))
        VLIBC_LOG_ERR("remove %s fail [%m]", to.c_str());
    if (!Move(from, to))
        VLIBC_LOG_ERR("%s fail.", MoveText(from, to).c_str());
}

}  // namespace

void UPDTSetDecompressPause(void (*pause)()) {
    g_pause = pause;
}

int UPDTMoveUpgradeFiles(const UPDT_PATCH_INFO *patch, int decompress) {
    if (!patch) {
        UPDTCleanUpgradeFiles();
        return -1;
    }
    if (vlibi::PathExists(vlibi::JoinPath(g_szUPDTPatchDir, kArchive)) &&
        !StageArchive(*patch, decompress)) {
        UPDTCleanUpgradeFiles();
        return -1;
    }
    UPDTSetProgress('C', kDecompressDone);
    for (const LaterMove &move : kLaterMoves) {
        const std::string from = vlibi::JoinPath(g_szUPDTPatchDir, move.source);
        if (!vlibi::PathExists(from))
            continue;
        if (!Move(from, vlibi::JoinPath(g_szUPDTVolume, move.staged)))
            VLIBC_LOG_ERR("mv %s to %s/%s fail.", move.source, g_szUPDTVolume, move.staged);
    }
    StageFirmwareTool();
    return 0;
}

void UPDTCleanUpgradeFiles() {
    for (const StagedName &staged : kStagedNames) {
        const std::string path = vlibi::JoinPath(g_szUPDTVolume, staged.name);
        if (!vlibi::PathExists(path))
            continue;
        if (staged.kind == Kind::kFile) {
            if (::unlink(path.c_str()) != 0)
                VLIBC_LOG_ERR("unlink %s fail [%m]", path.c_str());
        } else if (!RemoveTree(path)) {
            VLIBC_LOG_ERR("remove %s fail [%m]", path.c_str());
        }
    }
}
