// The hardware box lays /sys out as the kernel does: what the library's
// walks, globs and realpath calls rely on.
#include <glob.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "appliance.h"
#include "hardware_box.h"

using namespace vorn::test;

namespace {

std::vector<std::string> Glob(const std::string &pattern) {
    glob_t g{};
    std::vector<std::string> paths;
    if (glob(pattern.c_str(), 0, nullptr, &g) == 0)
        paths.assign(g.gl_pathv, g.gl_pathv + g.gl_pathc);
    globfree(&g);
    return paths;
}

std::string Real(const std::string &path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : "";
}

std::string LinkText(const std::string &path) {
    char text[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), text, sizeof text);
    return n > 0 ? std::string(text, static_cast<size_t>(n)) : "";
}

bool IsDir(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

constexpr long kSysfsMagic = 0x62656572;

}  // namespace

TEST(HardwareBox, SataDisksAsTheKernelLaysThemOut) {
    HardwareBox box;
    PciNode ahci = box.PciRoot().Child("0000:00:17.0", kPciAhci);
    box.SataDisk("sda", ahci, 1).Partitions({"sda1", "sda5"});
    box.SataDisk("sdb", ahci, 2).Model("WD40EFRX").Vendor("WDC").State("offline");

    const std::string sdev = "/sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
    EXPECT_EQ(LinkText("/sys/block/sda"),
              "../devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda");
    EXPECT_EQ(Real("/sys/block/sda/device"), sdev);
    EXPECT_EQ(Real("/sys/class/block/sda5"), sdev + "/block/sda/sda5");
    EXPECT_EQ(ReadFile("/sys/block/sda/dev"), "8:0\n");
    EXPECT_EQ(ReadFile("/sys/block/sda/sda5/dev"), "8:5\n");
    EXPECT_EQ(ReadFile("/sys/block/sdb/dev"), "8:16\n");
    EXPECT_EQ(ReadFile("/sys/block/sda/size"), "2097152\n");
    EXPECT_EQ(ReadFile("/sys/block/sda/queue/rotational"), "1\n");
    EXPECT_EQ(ReadFile("/sys/block/sda/queue/logical_block_size"), "512\n");
    EXPECT_EQ(ReadFile("/sys/block/sda/device/state"), "running\n");
    EXPECT_EQ(ReadFile("/sys/block/sdb/device/model"), "WD40EFRX\n");
    EXPECT_EQ(ReadFile("/sys/block/sdb/device/vendor"), "WDC\n");
    EXPECT_EQ(ReadFile("/sys/block/sdb/device/state"), "offline\n");
    EXPECT_EQ(ReadFile("/sys/block/sda/uevent"),
              "MAJOR=8\nMINOR=0\nDEVNAME=sda\nDEVTYPE=disk\nPHYSDEVPATH=" + sdev.substr(4) + "\n");
    EXPECT_TRUE(IsDir("/sys/block/sda/slaves"));
    EXPECT_EQ(ListDir("/sys/block"), (std::vector<std::string>{"sda", "sdb"}));

    // The ATA port and the SCSI host, through ".." of the links.
    EXPECT_EQ(Glob("/sys/block/sdb/../../../../../ata_port/ata*/port_no"),
              std::vector<std::string>{"/sys/block/sdb/../../../../../ata_port/ata2/port_no"});
    EXPECT_EQ(ReadFile("/sys/block/sdb/../../../../../ata_port/ata2/port_no"), "2\n");
    const std::vector<std::string> names =
        Glob("/sys/block/sda/device/../../scsi_host/host*/proc_name");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(ReadFile(names[0]), "ahci\n");
    EXPECT_EQ(ListDir("/sys/class/scsi_host"), (std::vector<std::string>{"host0", "host1"}));
    EXPECT_TRUE(IsDir("/sys/class/scsi_host/host1"));
    EXPECT_EQ(ReadFile("/sys/class/scsi_host/host1/proc_name"), "ahci\n");
}

TEST(HardwareBox, HostsNvmeNetworkAndVirtualDevices) {
    HardwareBox box;
    PciNode root = box.PciRoot();
    PciNode slot = root.Child("0000:00:01.0", kPciRootPort);
    AdapterCard card = box.Card(slot, {"0x1b21", "0x2824", "0x1234", "0x3001"});
    PciNode nvme = card.Socket(2).Child(kPciNvme);
    box.NvmeDisk("nvme0n1", nvme).Partition("nvme0n1p1");
    box.NetInterface("eth0", root.Child("0000:00:1f.6", kPciEthernet));
    ScsiHost sas = box.Host(root.Child("0000:00:1c.0", kPciRootPort).Child(kPciAhci), 7);
    sas.File("vorn_pm_info", "vorn_device_list=/dev/sdfa,\n");
    box.ScsiDisk("sdfa", sas, 3);
    box.VirtualDisk("md2", "9:2").Slaves({"nvme0n1p1", "sdfa"});

    // The card: switch on the slot's bus, its ports on the next one.
    EXPECT_EQ(card.switchPort.Path(), slot.Path() + "/0000:01:00.0");
    EXPECT_EQ(card.Socket(2).Path(), card.switchPort.Path() + "/0000:02:01.0");
    EXPECT_EQ(ReadFile(card.switchPort.Path() + "/subsystem_vendor"), "0x1234\n");
    EXPECT_EQ(ReadFile(card.Socket(1).Path() + "/vendor"), "0x1b21\n");
    const std::string config = ReadFile(card.switchPort.Path() + "/config");
    ASSERT_EQ(config.size(), 4096u);
    EXPECT_EQ(config.substr(0, 4), std::string("\x21\x1b\x24\x28", 4));
    card.switchPort.ConfigWord(0x420, 0x01020304u).ConfigSize(0x424);
    EXPECT_EQ(ReadFile(card.switchPort.Path() + "/config").substr(0x420),
              std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(Real("/sys/bus/pci/devices/" + nvme.Address()), nvme.Path());

    EXPECT_EQ(Real("/sys/block/nvme0n1"), nvme.Path() + "/nvme/nvme0/nvme0n1");
    EXPECT_EQ(ReadFile("/sys/block/nvme0n1/device/model"), "FIXTURE NVME\n");
    EXPECT_EQ(ReadFile("/sys/block/nvme0n1/queue/rotational"), "0\n");
    EXPECT_NE(
        ReadFile("/sys/block/nvme0n1/uevent").find("PHYSDEVPATH=" + nvme.Path().substr(4) + "\n"),
        std::string::npos);
    EXPECT_EQ(Real("/sys/class/net/eth0/device"), "/sys/devices/pci0000:00/0000:00:1f.6");

    EXPECT_EQ(Real("/sys/class/scsi_host/host7"), sas.Path() + "/scsi_host/host7");
    EXPECT_EQ(ReadFile("/sys/class/scsi_host/host7/vorn_pm_info"), "vorn_device_list=/dev/sdfa,\n");
    EXPECT_EQ(Real("/sys/block/sdfa/device"), sas.Path() + "/target7:0:3/7:0:3:0");
    EXPECT_THROW(box.Host(nvme, 7), std::runtime_error);

    EXPECT_EQ(Real("/sys/block/md2"), "/sys/devices/virtual/block/md2");
    EXPECT_EQ(ListDir("/sys/block/md2/slaves"), (std::vector<std::string>{"nvme0n1p1", "sdfa"}));
    EXPECT_EQ(Real("/sys/block/md2/slaves/nvme0n1p1"), Real("/sys/class/block/nvme0n1p1"));
    EXPECT_EQ(Real("/sys/block/sdfa/holders/md2"), "/sys/devices/virtual/block/md2");
    box.Block("md2").Slaves({"sdfa"}).Dev("9:3");
    EXPECT_EQ(ListDir("/sys/block/md2/slaves"), std::vector<std::string>{"sdfa"});
    EXPECT_FALSE(Exists("/sys/block/nvme0n1/nvme0n1p1/holders/md2"));
    EXPECT_EQ(ReadFile("/sys/block/md2/uevent"), "MAJOR=9\nMINOR=3\nDEVNAME=md2\nDEVTYPE=disk\n");
    EXPECT_THROW(box.Block("md2").Slaves({"sdz"}), std::runtime_error);
}

TEST(HardwareBox, ProcDevicesAndTheCacheAndWhatStaysAfterwards) {
    const std::string kernel = ReadFile("/proc/devices");
    {
        HardwareBox box;
        box.ProcDevices(HardwareBox::DevicesText({{8, "sd"}, {253, "device-mapper"}}));
        EXPECT_NE(ReadFile("/proc/devices").find("\nBlock devices:\n  8 sd\n253 device-mapper\n"),
                  std::string::npos);
        box.ProcDevices("Block devices:\n");
        EXPECT_EQ(ReadFile("/proc/devices"), "Block devices:\n");
        box.ProcDevicesUnopenable();
        EXPECT_EQ(std::fopen("/proc/devices", "r"), nullptr);
        box.ProcDevices("again\n");
        EXPECT_EQ(ReadFile("/proc/devices"), "again\n");

        HardwareBox::DiskAttr("sda", "model", "WD40EFRX\n");
        EXPECT_EQ(ReadFile("/run/vornstorage/disks/sda/model"), "WD40EFRX\n");
        HardwareBox::DiskAttrRemove("sda", "model");
        EXPECT_FALSE(Exists("/run/vornstorage/disks/sda/model"));
        EXPECT_THROW(HardwareBox(), std::runtime_error);
    }
    struct statfs fs {};
    ASSERT_EQ(statfs("/sys", &fs), 0);
    EXPECT_EQ(fs.f_type, kSysfsMagic);
    EXPECT_EQ(ReadFile("/proc/devices"), kernel);
}
