// DiskInfoEnum over a fixture box of 96 disks against a plain loop that reads
// each disk's "size", "queue/logical_block_size", "device/model" and
// "device/state" once and opens its device node once, on the same tmpfs over
// "/sys", alternately in one run. The enumeration reads every disk's
// temperature; the drives answer the SMART read at once. The bays take sda to sdbl (the port masks
// have 64 bits); the other 32 are system disks (sysd1 to sysd32). Prints
// "RATIO disk-enum <enumeration time / plain loop time>". Runs inside the
// appliance sandbox (bench/run), which keeps the host's /sys and /dev
// untouched.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <vornhw/device_io.h>
#include <vornhw/disk_info.h>
#include <vornhw/smart.h>

#include "iteration_seconds.h"

namespace {

constexpr int kBayDisks = 64;
constexpr int kSystemDisks = 32;
const char *const kEnum = "DiskInfoEnum";
const char *const kPlain = "PlainLoop";

[[noreturn]] void Die(const std::string &what) {
    std::fprintf(stderr, "disk_enum_bench: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

void MakeDirs(const std::string &path) {
    for (size_t at = 1; at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, path.find('/', at + 1));
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            Die("mkdir " + part);
        if (part == path)
            break;
    }
}

void Write(const std::string &path, const std::string &text) {
    MakeDirs(path.substr(0, path.rfind('/')));
    FILE *fp = std::fopen(path.c_str(), "we");
    if (!fp || std::fputs(text.c_str(), fp) < 0 || std::fclose(fp) != 0)
        Die("write " + path);
}

void Link(const std::string &target, const std::string &link) {
    MakeDirs(link.substr(0, link.rfind('/')));
    if (symlink(target.c_str(), link.c_str()) != 0)
        Die("symlink " + link);
}

// Drives that answer the drive command SMART READ DATA at once, with a
// temperature attribute; every other request fails as on a plain file.
class InstantDrives : public vornhw::DeviceIoctl {
  public:
    int Ioctl(int, unsigned long request, void *arg) override {
        auto *buf = static_cast<unsigned char *>(arg);
        if (request != VORN_HDIO_DRIVE_CMD || !buf || buf[0] != 0xB0 || buf[2] != 0xD0) {
            errno = ENOTTY;
            return -1;
        }
        unsigned char *sector = buf + 4;
        std::memset(sector, 0, SMART_SECTOR_SIZE);
        sector[SMART_ATTR_OFFSET] = SMART_ATTR_TEMPERATURE;
        sector[SMART_ATTR_OFFSET + 5] = 35;
        return 0;
    }
};

// "sda".."sdz", "sdaa".. in the kernel's order.
std::string SdName(int index) {
    std::string letters;
    for (int n = index + 1; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('a' + (n - 1) % 26));
    return "sd" + letters;
}

// One disk as the kernel lays it out under a SATA controller: its directory,
// the "/sys/block" link, the SCSI device and host it hangs on, and a device
// node.
void Disk(const std::string &name, int port) {
    const std::string p = std::to_string(port);
    const std::string sdev = "/sys/devices/pci0000:00/0000:00:17.0/ata" + p + "/host" + p +
                             "/target" + p + ":0:0/" + p + ":0:0:0";
    const std::string dir = sdev + "/block/" + name;
    // The SCSI host of the port, which names its driver as the kernel does.
    Write("/sys/devices/pci0000:00/0000:00:17.0/ata" + p + "/host" + p + "/scsi_host/host" + p +
              "/proc_name",
          "ahci\n");
    Write(sdev + "/model", "BENCH DISK " + name + "\n");
    Write(sdev + "/vendor", "ATA\n");
    Write(sdev + "/state", "running\n");
    Write(dir + "/size", "7814037168\n");
    Write(dir + "/queue/logical_block_size", "512\n");
    Write(dir + "/queue/rotational", "1\n");
    Link(sdev, dir + "/device");
    Link("../devices/pci0000:00/0000:00:17.0/ata" + p + "/host" + p + "/target" + p + ":0:0/" + p +
             ":0:0:0/block/" + name,
         "/sys/block/" + name);
    Write("/dev/" + name, "");
}

std::vector<std::string> BuildBox() {
    if (mount("tmpfs", "/sys", "tmpfs", 0, "mode=0755") != 0)
        Die("mount tmpfs /sys (run through bench/run)");
    Write("/etc.defaults/vorninfo.conf",
          "internalportcfg=0xffffffffffffffff\nusbportcfg=0x1\nesataportcfg=0x0\n");
    std::vector<std::string> names;
    for (int i = 0; i < kBayDisks; ++i)
        names.push_back(SdName(i));
    for (int i = 1; i <= kSystemDisks; ++i)
        names.push_back("sysd" + std::to_string(i));
    for (size_t i = 0; i < names.size(); ++i)
        Disk(names[i], static_cast<int>(i) + 1);
    return names;
}

const std::vector<std::string> &Names() {
    static const std::vector<std::string> names = BuildBox();
    return names;
}

// What a reader of those files does at the least: open, read, close.
void ReadOnce(const std::string &path) {
    char buf[256];
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || read(fd, buf, sizeof buf) <= 0)
        Die("read " + path);
    close(fd);
}

void PlainLoop(benchmark::State &state) {
    for (auto _ : state) {
        for (const std::string &name : Names()) {
            const std::string dir = "/sys/block/" + name + "/";
            ReadOnce(dir + "size");
            ReadOnce(dir + "queue/logical_block_size");
            ReadOnce(dir + "device/model");
            ReadOnce(dir + "device/state");
            const int fd = open(("/dev/" + name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                Die("open /dev/" + name);
            close(fd);
        }
    }
}

void Enumerate(benchmark::State &state) {
    InstantDrives drives;
    vornhw::DeviceIoctl *previous = vornhw::SetDeviceIoctl(&drives);
    for (auto _ : state) {
        DISK_INFO_LIST *list = nullptr;
        const int count = DiskInfoEnum(nullptr, &list);
        if (count != static_cast<int>(Names().size())) {
            std::fprintf(stderr, "disk_enum_bench: DiskInfoEnum found %d disks\n", count);
            std::exit(1);
        }
        for (DISK_INFO_LIST *node = list; node; node = node->next) {
            if (node->info->temperature != 35) {
                std::fprintf(stderr, "disk_enum_bench: %s reads %d degrees\n", node->info->name,
                             node->info->temperature);
                std::exit(1);
            }
        }
        DiskInfoListFree(list);
    }
    vornhw::SetDeviceIoctl(previous);
}

// Both in one run on the same tmpfs.
BENCHMARK(PlainLoop)->Name(kPlain)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(Enumerate)->Name(kEnum)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    Names();
    const bench::IterationSeconds seconds = bench::RunForIterationSeconds();
    umount2("/sys", MNT_DETACH);
    auto plain = seconds.find(kPlain);
    auto enumerated = seconds.find(kEnum);
    if (plain != seconds.end() && enumerated != seconds.end() && plain->second > 0) {
        std::printf("%zu disks: plain loop %.1f us, DiskInfoEnum %.1f us\n", Names().size(),
                    plain->second * 1e6, enumerated->second * 1e6);
        std::printf("RATIO disk-enum %.2f\n", enumerated->second / plain->second);
    }
    return 0;
}
