// Disks that answer the hardware library's disk requests (vornhw/device_io.h)
// in place of the kernel and the drive: HDIO_DRIVE_CMD, HDIO_GET_IDENTITY,
// SG_IO (ATA PASS-THROUGH(16) and SCSI commands) and the Marvell driver's
// vendor pass-through over SCSI_IOCTL_SEND_COMMAND. Their numbers carry no
// size, so each request is read by its own layout (SG_IO through its data
// and sense pointers) and answered as a drive of its kind would: IDENTIFY and
// IDENTIFY PACKET, SMART READ DATA and THRESHOLDS, CHECK POWER MODE, INQUIRY,
// the unit serial page, LOG SENSE. Every request is recorded with its bytes
// and fields and the caller's effective ids.
//
//     FakeDrives drives;
//     drives.Add("/dev/sda", AtaDrive(AtaIdentity("WD-WX12", "82.00A82")));
//     drives.Reject("/dev/sda", DriveOp::kIdentify);
//
// Requests on a descriptor of another path fail with ENOTTY. Header and
// support file: only tests that link the hardware library use it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <vornhw/device_io.h>

namespace vorn::test {

enum class DriveKind {
    kAta,     // a SATA disk: drive commands, SAT through libata, the vendor pass-through
    kPacket,  // an ATAPI device: answers IDENTIFY PACKET only, no SMART
    kSas,     // native SCSI over SG_IO only
    kSat,     // an ATA disk behind a SCSI-ATA translating bridge: SG_IO only
};

using Bytes = std::vector<uint8_t>;

struct Drive {
    DriveKind kind = DriveKind::kAta;
    Bytes identify = Bytes(512, 0);  // IDENTIFY DEVICE, or IDENTIFY PACKET DEVICE of a packet drive
    Bytes values = Bytes(512, 0);    // SMART READ DATA
    Bytes thresholds = Bytes(512, 0);
    uint8_t powerMode = 0xFF;  // CHECK POWER MODE's sector count
    // SCSI: standard INQUIRY bytes from 32 (the revision) and the unit serial page.
    std::string revision = "0001";
    std::string unitSerial;
    int unitSerialLength = -1;  // the page's length byte; -1 the text's length
    std::map<uint8_t, Bytes> logPages;
    uint8_t testUnitReadyStatus = 0;
};

// What a drive can be told to refuse.
enum class DriveOp {
    kIdentify,
    kIdentifyPacket,
    kSmartReadData,
    kSmartReadThresholds,
    kCheckPowerMode,
    kInquiry,
    kUnitSerial,
    kLogSense,
};

struct DriveRequest {
    std::string path;  // of the descriptor
    unsigned long request = 0;
    uid_t euid = 0;
    gid_t egid = 0;
    bool nullArg = false;
    // HDIO_DRIVE_CMD: the 4-byte header. SCSI_IOCTL_SEND_COMMAND: the block
    // as the kernel reads it (lengths, command, inlen data bytes).
    Bytes bytes;
    // SG_IO
    int interfaceId = 0;
    int direction = 0;
    unsigned cmdLen = 0, mxSbLen = 0, dxferLen = 0, timeout = 0;
    bool dataPointer = false;
    Bytes cdb;
    Bytes dataOut;

    // One line for golden comparisons, for example
    // "HDIO_DRIVE_CMD b0 00 d0 01",
    // "SG_IO S cdb 85 08 0e 00 d0 00 01 00 00 00 4f 00 c2 00 b0 00 in 512 sense 32 timeout 20000",
    // "SEND_COMMAND in 540 out 540 area 0c 00 00 00 06 00 ec 00 00 01" (more when later bytes are
    // set).
    std::string Text() const;
};

class FakeDrives : public vornhw::DeviceIoctl {
  public:
    FakeDrives() : previous_(vornhw::SetDeviceIoctl(this)) {}
    FakeDrives(const FakeDrives &) = delete;
    FakeDrives &operator=(const FakeDrives &) = delete;
    ~FakeDrives() override { vornhw::SetDeviceIoctl(previous_); }

    // A drive behind `node`, which is created as a plain file to be opened
    // when nothing is there.
    Drive &Add(const std::string &node, Drive drive);
    Drive &At(const std::string &node) { return drives_.at(node).drive; }
    // Refuses `op` the next `times` times (-1 for ever): aborted (-1, EIO)
    // on drive commands and the vendor pass-through, a check condition
    // without data over SG_IO.
    void Reject(const std::string &node, DriveOp op, int times = -1);
    // The request itself fails on the node: -1 with `error`.
    void FailRequest(const std::string &node, unsigned long request, int error);

    const std::vector<DriveRequest> &Requests() const { return requests_; }
    std::vector<std::string> Texts() const;
    void Clear() { requests_.clear(); }

    int Ioctl(int fd, unsigned long request, void *arg) override;

  private:
    struct Slot {
        Drive drive;
        std::map<DriveOp, int> rejections;
        std::map<unsigned long, int> failures;
    };
    bool Rejects(Slot &slot, DriveOp op);
    int AtaCommand(Slot &slot, const uint8_t regs[4], uint8_t lbaMid, uint8_t lbaHigh,
                   bool smartFields, Bytes &sector, uint8_t &count);
    int DriveCmd(Slot &slot, DriveRequest &rec, void *arg);
    int SendCommand(Slot &slot, DriveRequest &rec, void *arg);
    int SgIo(Slot &slot, DriveRequest &rec, void *arg);
    int ScsiCommand(Slot &slot, const Bytes &cdb, Bytes &reply, uint8_t &status);

    std::map<std::string, Slot> drives_;
    std::vector<DriveRequest> requests_;
    vornhw::DeviceIoctl *previous_;
};

// --- drive contents ------------------------------------------------------------

// An IDENTIFY block with the serial (20 characters, padded with blanks) and
// firmware (8) in IDENTIFY's byte order; with `signed_` the integrity word
// (0xA5 and the checksum that makes the sum 0); with `packet` word 0 bit 15.
Bytes AtaIdentity(const std::string &serial, const std::string &firmware, bool signed_ = true,
                  bool packet = false);
// A field text in IDENTIFY's byte order (pairs swapped), as it stands.
void AtaText(Bytes &block, size_t offset, const std::string &text);
// Sets the checksum byte 511 so that the 512 bytes sum to 0.
void Checksummed(Bytes &sector);
// A SMART data sector with these attributes (id, 6 raw bytes) in its first
// entries, checksummed.
struct SmartAttr {
    uint8_t id;
    Bytes raw;
};
Bytes SmartSector(const std::vector<SmartAttr> &attrs);

Drive AtaDrive(Bytes identify);
Drive SasDrive(const std::string &unitSerial, const std::string &revision);

}  // namespace vorn::test
