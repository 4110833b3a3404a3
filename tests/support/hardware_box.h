// The hardware of a test box as the kernel shows it: a tmpfs over "/sys"
// with a "/sys/devices" tree of PCI bridges, switches and controllers, the
// disks and partitions on them with "/sys/block" and "/sys/class/block"
// links laid out as the kernel does (so "link/../.." walks, globs with ".."
// and realpath resolve as on the appliance), network interfaces and SCSI
// hosts; a fixture "/proc/devices"; and the disk attribute cache under
// "/run/vornstorage/disks". Everything goes when the box does.
//
//     HardwareBox box;
//     PciNode ahci = box.PciRoot().Child("0000:00:17.0", kPciAhci);
//     box.SataDisk("sda", ahci, 1).Partitions({"sda1", "sda2"});
//     PciNode slot = box.PciRoot().Child("0000:00:01.0", kPciRootPort);
//     AdapterCard card = box.Card(slot, {"0x1b21", "0x2824", "0x1234", "0x3001"});
//     box.NvmeDisk("nvme0n1", card.Socket(1).Child(kPciNvme));
//     box.VirtualDisk("dm-0", "253:0").Slaves({"sda2"});
//
// Loop images read the real "/sys/block/loopN/dev" when they attach: attach
// them before the box hides the real /sys. One box at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::test {

class HardwareBox;

// The identity files of a PCI device, as sysfs writes them ("0x111d").
struct PciIds {
    std::string vendor = "0x8086";
    std::string device = "0x0000";
    std::string subsystemVendor = "0x0000";
    std::string subsystemDevice = "0x0000";
};

inline const PciIds kPciRootPort{"0x8086", "0xa110", "0x8086", "0x7270"};
inline const PciIds kPciAhci{"0x8086", "0xa102", "0x8086", "0x7270"};
inline const PciIds kPciNvme{"0x144d", "0xa808", "0x144d", "0xa801"};
inline const PciIds kPciEthernet{"0x8086", "0x1533", "0x8086", "0x0000"};

// A PCI device of the fixture tree (the host bridge, a root port, a switch
// port, a controller). A small value: copy it freely.
class PciNode {
  public:
    // "/sys/devices/pci0000:00/0000:00:01.0"; the address "0000:00:01.0".
    const std::string &Path() const { return path_; }
    const std::string &Address() const { return address_; }

    // A device on this bridge's bus, at `address` or at the next free one.
    PciNode Child(const std::string &address, const PciIds &ids) const;
    PciNode Child(const PciIds &ids) const;

    // "config" holds the configuration space in host byte order: 4096
    // bytes with the ids at their places. Sets the 32-bit word at `offset`
    // (the file grows as needed), or cuts or grows the file to `size`.
    PciNode ConfigWord(uint32_t offset, uint32_t word) const;
    PciNode ConfigSize(size_t size) const;
    // Any other attribute file of the device ("vendor" to replace the id).
    PciNode Attr(const std::string &name, std::string_view text) const;

  private:
    friend class HardwareBox;
    PciNode(HardwareBox *box, std::string path, std::string address)
        : box_(box), path_(std::move(path)), address_(std::move(address)) {}

    HardwareBox *box_;
    std::string path_;
    std::string address_;
};

// A SCSI host: its device directory ("<controller>/ata1/host0") and its
// class directory ("/sys/class/scsi_host/host0", a link to the
// "scsi_host/host0" directory inside it) that holds its attribute files.
class ScsiHost {
  public:
    int Number() const { return number_; }
    const std::string &Path() const { return path_; }
    std::string ClassPath() const { return "/sys/class/scsi_host/host" + std::to_string(number_); }
    // An attribute file of the host's class directory ("proc_name", ...).
    ScsiHost File(const std::string &name, std::string_view content) const;
    // An expansion-unit chip's driver files: "vorn_pm_info" with one
    // "key=value" line per pair, in order, and an empty "vorn_pm_gpio".
    ScsiHost PmInfo(const std::vector<std::pair<std::string, std::string>> &keys) const;

  private:
    friend class HardwareBox;
    ScsiHost(int number, std::string path) : number_(number), path_(std::move(path)) {}

    int number_;
    std::string path_;
};

// A disk, partition or virtual block device. Path() is its real directory
// under "/sys/devices"; the setters write its files and return the device.
class BlockDevice {
  public:
    const std::string &Name() const { return name_; }
    const std::string &Path() const { return path_; }
    // "/sys/block/<name>" (partitions have none: "/sys/class/block/<name>").
    std::string BlockPath() const;

    BlockDevice Dev(const std::string &majorMinor) const;  // "dev" and uevent
    BlockDevice Size(uint64_t sectors) const;              // "size", 512-byte sectors
    BlockDevice Rotational(bool rotational) const;         // "queue/rotational"
    BlockDevice LogicalBlockSize(unsigned bytes) const;    // "queue/logical_block_size"
    // "device/model", "device/vendor", "device/state" (written with a line feed).
    BlockDevice Model(std::string_view model) const;
    BlockDevice Vendor(std::string_view vendor) const;
    BlockDevice State(std::string_view state) const;
    // Any file below the device's directory, written as it is ("uevent",
    // "queue/discard_max_bytes", "device/rev", ...).
    BlockDevice File(const std::string &relative, std::string_view content) const;
    BlockDevice Remove(const std::string &relative) const;

    // A partition of this disk ("sda1" of "sda"): numbers follow the disk's.
    BlockDevice Partition(const std::string &name) const;
    BlockDevice Partitions(const std::vector<std::string> &names) const;
    // "slaves/" holds links to exactly these block devices of the box
    // (disks or partitions), replacing what it held; the members' "holders/"
    // link back.
    BlockDevice Slaves(const std::vector<std::string> &names) const;

  private:
    friend class HardwareBox;
    BlockDevice(HardwareBox *box, std::string name, std::string path)
        : box_(box), name_(std::move(name)), path_(std::move(path)) {}

    HardwareBox *box_;
    std::string name_;
    std::string path_;
};

// An adapter card in a PCIe slot: its switch's upstream port and one
// downstream port per socket; the card's devices go under the sockets.
struct AdapterCard {
    PciNode switchPort;
    std::vector<PciNode> sockets;
    const PciNode &Socket(int k) const { return sockets.at(static_cast<size_t>(k - 1)); }
};

class HardwareBox {
  public:
    HardwareBox();
    HardwareBox(const HardwareBox &) = delete;
    HardwareBox &operator=(const HardwareBox &) = delete;
    ~HardwareBox();

    // --- PCI -----------------------------------------------------------------
    // A host bridge ("pci0000:00", created once) whose bus the root ports are on.
    PciNode PciRoot(const std::string &bridge = "pci0000:00");
    // A card with `switchIds` behind the root port `slot`; its downstream
    // ports carry the same vendor and device ids.
    AdapterCard Card(const PciNode &slot, const PciIds &switchIds, int sockets = 2);

    // --- disks ---------------------------------------------------------------
    // ATA port `ataPort` of a SATA controller with its SCSI host (the next
    // free number, or `host`): "ata<N>/ata_port/ata<N>/port_no" holds the
    // port number, the host's "proc_name" is "ahci".
    ScsiHost AtaHost(const PciNode &controller, int ataPort, int host = -1);
    // A SCSI host right under a controller (a SAS adapter, an expansion
    // unit's chip), with the next free number or `host`.
    ScsiHost Host(const PciNode &controller, int host = -1);
    // A SCSI disk on `host` ("<host>/target<H>:0:<T>/<H>:0:<T>:0/block/<name>"),
    // model "FIXTURE DISK", vendor "ATA", state "running", rotational,
    // 512-byte blocks, 1 GiB; "dev" numbered as the kernel numbers sd disks.
    BlockDevice ScsiDisk(const std::string &name, const ScsiHost &host, int target = 0);
    // ScsiDisk on AtaHost(controller, ataPort).
    BlockDevice SataDisk(const std::string &name, const PciNode &controller, int ataPort);
    // An NVMe namespace ("nvme0n1") of the NVMe controller at `controller`:
    // "<controller>/nvme/nvme0/nvme0n1", not rotational, "device" linked to
    // the controller's "nvme0" directory with its "model" and "state".
    BlockDevice NvmeDisk(const std::string &name, const PciNode &controller);
    // A device with no hardware under "/sys/devices/virtual/block" (dm-0,
    // md2, ...), with an empty "slaves/".
    BlockDevice VirtualDisk(const std::string &name, const std::string &majorMinor);
    // The device of this box called `name` (a disk or a partition).
    BlockDevice Block(const std::string &name);

    // --- network -----------------------------------------------------------
    // "/sys/class/net/<name>" with its "device" link to the PCI device.
    void NetInterface(const std::string &name, const PciNode &device);

    // --- /proc/devices -------------------------------------------------------
    // A fixture file over "/proc/devices" with this text (rewritable), or
    // one that cannot be opened at all.
    void ProcDevices(std::string_view content);
    void ProcDevicesUnopenable();
    // "/proc/devices" text: a few character devices, then these block devices.
    static std::string DevicesText(const std::vector<std::pair<int, std::string>> &block);

    // --- disk attribute cache ------------------------------------------------
    // "/run/vornstorage/disks/<disk>/<attr>" holds `value` as it is.
    static void DiskAttr(const std::string &disk, const std::string &attr, std::string_view value);
    static void DiskAttrRemove(const std::string &disk, const std::string &attr);

  private:
    friend class PciNode;
    friend class BlockDevice;

    PciNode NewPci(const PciNode &parent, const std::string &address, const PciIds &ids);
    std::string NextAddress(const PciNode &parent);
    int NextHost(int wanted);
    BlockDevice NewBlock(const std::string &name, const std::string &dir,
                         const std::string &majorMinor, const std::string &devtype,
                         const std::string &physdev);
    std::string AutoDev(const std::string &name);
    void UnmountProcDevices();

    struct Bus {
        std::string path;
        int number;
        int children;
    };
    std::vector<Bus> buses_;
    int next_bus_ = 1;
    std::vector<int> hosts_;
    int next_nvme_minor_ = 0;
    enum class ProcDevicesMount { kNone, kFixture, kSocket };
    ProcDevicesMount proc_devices_ = ProcDevicesMount::kNone;
};

}  // namespace vorn::test
