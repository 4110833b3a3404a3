#include "hardware_box.h"

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "appliance.h"

namespace vorn::test {

namespace {

constexpr char kProcDevicesFixture[] = "/run/hardware-box/devices";
constexpr char kProcDevicesSocket[] = "/run/hardware-box/devices.sock";
constexpr char kDiskCache[] = "/run/vornstorage/disks/";
constexpr uint64_t kDefaultSectors = 2097152;  // 1 GiB

bool g_box_active = false;

[[noreturn]] void Fail(const std::string &what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

[[noreturn]] void Refuse(const std::string &what) {
    throw std::runtime_error("HardwareBox: " + what);
}

std::string Parent(const std::string &path) {
    return path.substr(0, path.find_last_of('/'));
}

std::vector<std::string> Components(const std::string &path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// `target` as seen from the directory `from`, both absolute: the relative
// form the kernel gives its links.
std::string Relative(const std::string &from, const std::string &target) {
    const std::vector<std::string> a = Components(from), b = Components(target);
    size_t common = 0;
    while (common < a.size() && common < b.size() && a[common] == b[common])
        ++common;
    std::string rel;
    for (size_t i = common; i < a.size(); ++i)
        rel += "../";
    for (size_t i = common; i < b.size(); ++i)
        rel += b[i] + (i + 1 < b.size() ? "/" : "");
    return rel.empty() ? "." : rel;
}

void Link(const std::string &target, const std::string &link) {
    MakeDirs(Parent(link));
    unlink(link.c_str());
    if (symlink(Relative(Parent(link), target).c_str(), link.c_str()) != 0)
        Fail("symlink " + link);
}

void Line(const std::string &path, std::string_view text) {
    WriteFile(path, std::string(text) + "\n");
}

uint16_t IdValue(const std::string &text) {
    return static_cast<uint16_t>(std::strtoul(text.c_str(), nullptr, 16));
}

void PutWord16(std::string &config, size_t offset, uint16_t value) {
    std::memcpy(config.data() + offset, &value, sizeof value);
}

// The number at the end of a partition's name ("sda3", "nvme0n1p2").
int PartitionNumber(const std::string &name) {
    size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
        --digits;
    if (digits == name.size())
        Refuse("partition " + name + " has no number");
    return std::atoi(name.c_str() + digits);
}

// The 0-based letter index of an "sd" name (sda 0, sdaa 26), -1 for others.
int SdIndex(const std::string &name) {
    if (name.rfind("sd", 0) != 0 || name.size() < 3)
        return -1;
    int index = -1;
    for (size_t i = 2; i < name.size() && name[i] >= 'a' && name[i] <= 'z'; ++i)
        index = (index + 1) * 26 + (name[i] - 'a');
    return index;
}

std::pair<int, int> SplitDev(const std::string &majorMinor) {
    const size_t colon = majorMinor.find(':');
    if (colon == std::string::npos)
        Refuse("device number " + majorMinor + " is not major:minor");
    return {std::atoi(majorMinor.c_str()), std::atoi(majorMinor.c_str() + colon + 1)};
}

std::string Uevent(const std::string &name, const std::string &majorMinor,
                   const std::string &devtype, const std::string &physdev, int partition) {
    const auto [major, minor] = SplitDev(majorMinor);
    std::string text = "MAJOR=" + std::to_string(major) + "\nMINOR=" + std::to_string(minor) +
                       "\nDEVNAME=" + name + "\nDEVTYPE=" + devtype + "\n";
    if (partition > 0)
        text += "PARTN=" + std::to_string(partition) + "\n";
    if (!physdev.empty())
        text += "PHYSDEVPATH=" + physdev.substr(std::strlen("/sys")) + "\n";
    return text;
}

}  // namespace

// --- PciNode -----------------------------------------------------------------------

PciNode PciNode::Child(const std::string &address, const PciIds &ids) const {
    return box_->NewPci(*this, address, ids);
}

PciNode PciNode::Child(const PciIds &ids) const {
    return box_->NewPci(*this, box_->NextAddress(*this), ids);
}

PciNode PciNode::ConfigWord(uint32_t offset, uint32_t word) const {
    const std::string file = path_ + "/config";
    std::string config = Exists(file) ? ReadFile(file) : std::string();
    if (config.size() < offset + sizeof word)
        config.resize(offset + sizeof word, '\0');
    std::memcpy(config.data() + offset, &word, sizeof word);
    WriteFile(file, config);
    return *this;
}

PciNode PciNode::ConfigSize(size_t size) const {
    const std::string file = path_ + "/config";
    std::string config = Exists(file) ? ReadFile(file) : std::string();
    config.resize(size, '\0');
    WriteFile(file, config);
    return *this;
}

PciNode PciNode::Attr(const std::string &name, std::string_view text) const {
    WriteFile(path_ + "/" + name, text);
    return *this;
}

// --- ScsiHost ------------------------------------------------------------------------

ScsiHost ScsiHost::File(const std::string &name, std::string_view content) const {
    WriteFile(ClassPath() + "/" + name, content);
    return *this;
}

ScsiHost ScsiHost::PmInfo(const std::vector<std::pair<std::string, std::string>> &keys) const {
    std::string info;
    for (const auto &[key, value] : keys)
        info += key + "=" + value + "\n";
    File("vorn_pm_info", info);
    return File("vorn_pm_gpio", "");
}

// --- BlockDevice -----------------------------------------------------------------------

std::string BlockDevice::BlockPath() const {
    return (Exists(path_ + "/partition") ? "/sys/class/block/" : "/sys/block/") + name_;
}

BlockDevice BlockDevice::Dev(const std::string &majorMinor) const {
    const auto [major, minor] = SplitDev(majorMinor);
    Line(path_ + "/dev", majorMinor);
    std::string uevent = Exists(path_ + "/uevent") ? ReadFile(path_ + "/uevent") : "";
    std::string updated;
    size_t start = 0;
    while (start < uevent.size()) {
        size_t end = uevent.find('\n', start);
        if (end == std::string::npos)
            end = uevent.size();
        std::string line = uevent.substr(start, end - start);
        if (line.rfind("MAJOR=", 0) == 0)
            line = "MAJOR=" + std::to_string(major);
        else if (line.rfind("MINOR=", 0) == 0)
            line = "MINOR=" + std::to_string(minor);
        updated += line + "\n";
        start = end + 1;
    }
    WriteFile(path_ + "/uevent", updated);
    return *this;
}

BlockDevice BlockDevice::Size(uint64_t sectors) const {
    Line(path_ + "/size", std::to_string(sectors));
    return *this;
}

BlockDevice BlockDevice::Rotational(bool rotational) const {
    Line(path_ + "/queue/rotational", rotational ? "1" : "0");
    return *this;
}

BlockDevice BlockDevice::LogicalBlockSize(unsigned bytes) const {
    Line(path_ + "/queue/logical_block_size", std::to_string(bytes));
    return *this;
}

BlockDevice BlockDevice::Model(std::string_view model) const {
    Line(path_ + "/device/model", model);
    return *this;
}

BlockDevice BlockDevice::Vendor(std::string_view vendor) const {
    Line(path_ + "/device/vendor", vendor);
    return *this;
}

BlockDevice BlockDevice::State(std::string_view state) const {
    Line(path_ + "/device/state", state);
    return *this;
}

BlockDevice BlockDevice::File(const std::string &relative, std::string_view content) const {
    WriteFile(path_ + "/" + relative, content);
    return *this;
}

BlockDevice BlockDevice::Remove(const std::string &relative) const {
    RemoveTree(path_ + "/" + relative);
    return *this;
}

BlockDevice BlockDevice::Partition(const std::string &name) const {
    if (name.rfind(name_, 0) != 0)
        Refuse("partition " + name + " is not one of " + name_);
    const int number = PartitionNumber(name);
    std::string dev;
    if (name_.rfind("nvme", 0) == 0) {
        dev = box_->AutoDev(name);
    } else {
        const auto [major, minor] = SplitDev(ReadFile(path_ + "/dev"));
        dev = std::to_string(major) + ":" + std::to_string(minor + number);
    }
    const std::string dir = path_ + "/" + name;
    MakeDirs(dir + "/holders");
    Line(dir + "/dev", dev);
    Line(dir + "/size", std::to_string(kDefaultSectors / 4));
    Line(dir + "/partition", std::to_string(number));
    Line(dir + "/start", std::to_string(2048 + (number - 1) * (kDefaultSectors / 4)));
    WriteFile(dir + "/uevent", Uevent(name, dev, "partition", "", number));
    Link(dir, "/sys/class/block/" + name);
    return BlockDevice(box_, name, dir);
}

BlockDevice BlockDevice::Partitions(const std::vector<std::string> &names) const {
    for (const std::string &name : names)
        Partition(name);
    return *this;
}

BlockDevice BlockDevice::Slaves(const std::vector<std::string> &names) const {
    const std::string slaves = path_ + "/slaves";
    if (Exists(slaves)) {
        for (const std::string &old : ListDir(slaves)) {
            const std::string holder = box_->Block(old).Path() + "/holders/" + name_;
            unlink(holder.c_str());
        }
    }
    RemoveTree(slaves);
    MakeDirs(slaves);
    for (const std::string &name : names) {
        const BlockDevice member = box_->Block(name);
        Link(member.Path(), slaves + "/" + name);
        Link(path_, member.Path() + "/holders/" + name_);
    }
    return *this;
}

// --- HardwareBox -------------------------------------------------------------------------

HardwareBox::HardwareBox() {
    if (g_box_active)
        Refuse("one box at a time");
    if (mount("tmpfs", "/sys", "tmpfs", 0, "mode=0755") != 0)
        Fail("mount tmpfs /sys");
    try {
        for (const char *dir : {"/sys/devices/virtual/block", "/sys/block", "/sys/class/block",
                                "/sys/class/net", "/sys/class/scsi_host", "/sys/bus/pci/devices"})
            MakeDirs(dir);
    } catch (...) {
        umount2("/sys", MNT_DETACH);
        throw;
    }
    g_box_active = true;
}

HardwareBox::~HardwareBox() {
    UnmountProcDevices();
    umount2("/sys", MNT_DETACH);
    g_box_active = false;
}

PciNode HardwareBox::PciRoot(const std::string &bridge) {
    if (bridge.rfind("pci", 0) != 0 || bridge.size() != 10)
        Refuse("host bridge " + bridge + " is not pciDDDD:BB");
    const std::string path = "/sys/devices/" + bridge;
    if (std::none_of(buses_.begin(), buses_.end(), [&](const Bus &b) { return b.path == path; })) {
        MakeDirs(path);
        buses_.push_back({path, static_cast<int>(std::strtol(bridge.c_str() + 8, nullptr, 16)), 1});
    }
    return PciNode(this, path, bridge);
}

std::string HardwareBox::NextAddress(const PciNode &parent) {
    auto bus = std::find_if(buses_.begin(), buses_.end(),
                            [&](const Bus &b) { return b.path == parent.Path(); });
    if (bus == buses_.end()) {
        buses_.push_back({parent.Path(), next_bus_++, 0});
        bus = buses_.end() - 1;
    }
    // "pci0000:00" or "0000:00:01.0": the domain is the same four digits.
    const std::string &a = parent.Address();
    const std::string domain = a.rfind("pci", 0) == 0 ? a.substr(3, 4) : a.substr(0, 4);
    char address[32];
    std::snprintf(address, sizeof address, "%s:%02x:%02x.0", domain.c_str(), bus->number & 0xff,
                  bus->children++ & 0x1f);
    return address;
}

PciNode HardwareBox::NewPci(const PciNode &parent, const std::string &address, const PciIds &ids) {
    const std::string path = parent.Path() + "/" + address;
    if (Exists(path))
        Refuse("PCI device " + path + " exists");
    MakeDirs(path);
    Line(path + "/vendor", ids.vendor);
    Line(path + "/device", ids.device);
    Line(path + "/subsystem_vendor", ids.subsystemVendor);
    Line(path + "/subsystem_device", ids.subsystemDevice);
    std::string config(4096, '\0');
    PutWord16(config, 0x00, IdValue(ids.vendor));
    PutWord16(config, 0x02, IdValue(ids.device));
    PutWord16(config, 0x2c, IdValue(ids.subsystemVendor));
    PutWord16(config, 0x2e, IdValue(ids.subsystemDevice));
    WriteFile(path + "/config", config);
    Link(path, "/sys/bus/pci/devices/" + address);
    return PciNode(this, path, address);
}

AdapterCard HardwareBox::Card(const PciNode &slot, const PciIds &switchIds, int sockets) {
    AdapterCard card{slot.Child(switchIds), {}};
    const PciIds portIds{switchIds.vendor, switchIds.device, "0x0000", "0x0000"};
    for (int k = 0; k < sockets; ++k)
        card.sockets.push_back(card.switchPort.Child(portIds));
    return card;
}

int HardwareBox::NextHost(int wanted) {
    if (wanted < 0)
        wanted = hosts_.empty() ? 0 : *std::max_element(hosts_.begin(), hosts_.end()) + 1;
    if (std::find(hosts_.begin(), hosts_.end(), wanted) != hosts_.end())
        Refuse("SCSI host " + std::to_string(wanted) + " exists");
    hosts_.push_back(wanted);
    return wanted;
}

ScsiHost HardwareBox::AtaHost(const PciNode &controller, int ataPort, int host) {
    const int number = NextHost(host);
    const std::string ata = controller.Path() + "/ata" + std::to_string(ataPort);
    Line(ata + "/ata_port/ata" + std::to_string(ataPort) + "/port_no", std::to_string(ataPort));
    const ScsiHost made(number, ata + "/host" + std::to_string(number));
    const std::string classDir = made.Path() + "/scsi_host/host" + std::to_string(number);
    Line(classDir + "/proc_name", "ahci");
    Link(classDir, made.ClassPath());
    return made;
}

ScsiHost HardwareBox::Host(const PciNode &controller, int host) {
    const int number = NextHost(host);
    const ScsiHost made(number, controller.Path() + "/host" + std::to_string(number));
    const std::string classDir = made.Path() + "/scsi_host/host" + std::to_string(number);
    MakeDirs(classDir);
    Link(classDir, made.ClassPath());
    return made;
}

std::string HardwareBox::AutoDev(const std::string &name) {
    if (const int index = SdIndex(name); index >= 0) {
        const int major = index < 16 ? 8 : 65 + std::min((index - 16) / 16, 6);
        return std::to_string(major) + ":" + std::to_string((index % 16) * 16);
    }
    if (name.rfind("nvme", 0) == 0)
        return "259:" + std::to_string(next_nvme_minor_++);
    return "259:" + std::to_string(128 + next_nvme_minor_++);
}

BlockDevice HardwareBox::NewBlock(const std::string &name, const std::string &dir,
                                  const std::string &majorMinor, const std::string &devtype,
                                  const std::string &physdev) {
    if (Exists("/sys/class/block/" + name))
        Refuse("block device " + name + " exists");
    MakeDirs(dir + "/slaves");
    MakeDirs(dir + "/holders");
    Line(dir + "/dev", majorMinor);
    Line(dir + "/size", std::to_string(kDefaultSectors));
    Line(dir + "/removable", "0");
    Line(dir + "/ro", "0");
    Line(dir + "/queue/rotational", "1");
    Line(dir + "/queue/logical_block_size", "512");
    Line(dir + "/queue/physical_block_size", "512");
    WriteFile(dir + "/uevent", Uevent(name, majorMinor, devtype, physdev, 0));
    Link(dir, "/sys/block/" + name);
    Link(dir, "/sys/class/block/" + name);
    return BlockDevice(this, name, dir);
}

BlockDevice HardwareBox::ScsiDisk(const std::string &name, const ScsiHost &host, int target) {
    const std::string h = std::to_string(host.Number()), t = std::to_string(target);
    const std::string sdev = host.Path() + "/target" + h + ":0:" + t + "/" + h + ":0:" + t + ":0";
    Line(sdev + "/model", "FIXTURE DISK");
    Line(sdev + "/vendor", "ATA");
    Line(sdev + "/state", "running");
    BlockDevice disk = NewBlock(name, sdev + "/block/" + name, AutoDev(name), "disk", sdev);
    Link(sdev, disk.Path() + "/device");
    return disk;
}

BlockDevice HardwareBox::SataDisk(const std::string &name, const PciNode &controller, int ataPort) {
    return ScsiDisk(name, AtaHost(controller, ataPort));
}

BlockDevice HardwareBox::NvmeDisk(const std::string &name, const PciNode &controller) {
    if (name.rfind("nvme", 0) != 0 || name.find('n', 4) == std::string::npos)
        Refuse("NVMe namespace " + name + " is not nvme<C>n<N>");
    const std::string ctrl = controller.Path() + "/nvme/" + name.substr(0, name.find('n', 4));
    Line(ctrl + "/model", "FIXTURE NVME");
    Line(ctrl + "/state", "live");
    BlockDevice disk = NewBlock(name, ctrl + "/" + name, AutoDev(name), "disk", controller.Path());
    Link(ctrl, disk.Path() + "/device");
    disk.Rotational(false);
    return disk;
}

BlockDevice HardwareBox::VirtualDisk(const std::string &name, const std::string &majorMinor) {
    SplitDev(majorMinor);
    return NewBlock(name, "/sys/devices/virtual/block/" + name, majorMinor, "disk", "");
}

BlockDevice HardwareBox::Block(const std::string &name) {
    char resolved[PATH_MAX];
    if (!realpath(("/sys/class/block/" + name).c_str(), resolved))
        Refuse("no block device " + name + " in the box");
    return BlockDevice(this, name, resolved);
}

void HardwareBox::NetInterface(const std::string &name, const PciNode &device) {
    const std::string dir = device.Path() + "/net/" + name;
    Line(dir + "/ifindex", std::to_string(2 + ListDir("/sys/class/net").size()));
    Link(device.Path(), dir + "/device");
    Link(dir, "/sys/class/net/" + name);
}

// Every fixture bound over "/proc/devices" goes, also those a child of the
// test bound; the kernel's own file is no mount point.
void HardwareBox::UnmountProcDevices() {
    for (int i = 0; i < 16 && umount2("/proc/devices", MNT_DETACH) == 0; ++i) {
    }
    proc_devices_ = ProcDevicesMount::kNone;
}

void HardwareBox::ProcDevices(std::string_view content) {
    // Rewritten in place, the file that is bound already shows the new text.
    WriteFile(kProcDevicesFixture, content);
    if (proc_devices_ == ProcDevicesMount::kFixture)
        return;
    UnmountProcDevices();
    if (mount(kProcDevicesFixture, "/proc/devices", nullptr, MS_BIND, nullptr) != 0)
        Fail("bind mount over /proc/devices");
    proc_devices_ = ProcDevicesMount::kFixture;
}

void HardwareBox::ProcDevicesUnopenable() {
    UnmountProcDevices();
    MakeDirs(Parent(kProcDevicesSocket));
    unlink(kProcDevicesSocket);
    // Opening a socket's inode fails (ENXIO), also for root.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, kProcDevicesSocket, sizeof addr.sun_path - 1);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        Fail("bind socket " + std::string(kProcDevicesSocket));
    close(fd);
    if (mount(kProcDevicesSocket, "/proc/devices", nullptr, MS_BIND, nullptr) != 0)
        Fail("bind mount over /proc/devices");
    proc_devices_ = ProcDevicesMount::kSocket;
}

std::string HardwareBox::DevicesText(const std::vector<std::pair<int, std::string>> &block) {
    std::string text =
        "Character devices:\n  1 mem\n  4 /dev/vc/0\n  4 tty\n  5 /dev/tty\n 10 misc\n"
        "\nBlock devices:\n";
    for (const auto &[major, name] : block) {
        char line[300];
        std::snprintf(line, sizeof line, "%3d %s\n", major, name.c_str());
        text += line;
    }
    return text;
}

void HardwareBox::DiskAttr(const std::string &disk, const std::string &attr,
                           std::string_view value) {
    WriteFile(kDiskCache + disk + "/" + attr, value);
}

void HardwareBox::DiskAttrRemove(const std::string &disk, const std::string &attr) {
    unlink((kDiskCache + disk + "/" + attr).c_str());
}

}  // namespace vorn::test
