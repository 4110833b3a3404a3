#include "fake_drive.h"

#include <scsi/sg.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "appliance.h"

namespace vorn::test {

namespace {

constexpr unsigned long kDriveCmd = 0x031F;
constexpr unsigned long kGetIdentity = 0x030D;
constexpr unsigned long kSgIo = 0x2285;
constexpr unsigned long kSendCommand = 1;

constexpr uint8_t kAtaStatusGood = 0x50;
constexpr uint8_t kCheckCondition = 0x02;
constexpr uint8_t kSenseAborted = 0x0B;
constexpr uint8_t kSenseIllegal = 0x05;

std::string Hex(const uint8_t *p, size_t n) {
    std::string out;
    char buf[4];
    for (size_t k = 0; k < n; ++k) {
        std::snprintf(buf, sizeof buf, "%s%02x", k ? " " : "", p[k]);
        out += buf;
    }
    return out;
}

std::string PathOf(int fd) {
    char buf[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The command length the kernel gives an opcode's group.
size_t CommandSize(uint8_t opcode) {
    switch (opcode >> 5) {
        case 0:
            return 6;
        case 1:
        case 2:
            return 10;
        case 4:
            return 16;
        case 5:
            return 12;
        default:
            return 6;
    }
}

// Descriptor-format sense with an ATA return descriptor (its sector count
// at byte 13), as SAT answers with CK_COND or an aborted command.
Bytes AtaSense(uint8_t key, uint8_t count, uint8_t error) {
    Bytes sense(22, 0);
    sense[0] = 0x72;
    sense[1] = key;
    sense[7] = 14;
    sense[8] = 0x09;
    sense[9] = 0x0C;
    sense[11] = error;
    sense[13] = count;
    sense[21] = error ? 0x51 : kAtaStatusGood;
    return sense;
}

Bytes FixedSense(uint8_t key, uint8_t asc) {
    Bytes sense(18, 0);
    sense[0] = 0x70;
    sense[2] = key;
    sense[7] = 10;
    sense[12] = asc;
    return sense;
}

}  // namespace

std::string DriveRequest::Text() const {
    switch (request) {
        case kDriveCmd:
            return nullArg ? "HDIO_DRIVE_CMD null" : "HDIO_DRIVE_CMD " + Hex(bytes.data(), 4);
        case kGetIdentity:
            return "HDIO_GET_IDENTITY";
        case kSendCommand: {
            if (nullArg)
                return "SEND_COMMAND null";
            uint32_t in = 0, out = 0;
            std::memcpy(&in, bytes.data(), 4);
            std::memcpy(&out, bytes.data() + 4, 4);
            std::string text = "SEND_COMMAND in " + std::to_string(in) + " out " +
                               std::to_string(out) + " area " + Hex(bytes.data() + 8, 10);
            for (size_t k = 18; k < bytes.size(); ++k)
                if (bytes[k])
                    text += " [" + std::to_string(k - 8) + "]=" + Hex(&bytes[k], 1);
            return text;
        }
        case kSgIo: {
            if (nullArg)
                return "SG_IO null";
            std::string text = "SG_IO ";
            text += static_cast<char>(interfaceId);
            text += " cdb " + Hex(cdb.data(), cdb.size());
            switch (direction) {
                case SG_DXFER_NONE:
                    text += " none";
                    break;
                case SG_DXFER_FROM_DEV:
                    text += " in";
                    break;
                case SG_DXFER_TO_DEV:
                    text += " out";
                    break;
                default:
                    text += " dir" + std::to_string(direction);
            }
            if (dxferLen || dataPointer)
                text += " " + std::to_string(dxferLen) + (dataPointer ? "" : " nodata");
            if (!dataOut.empty())
                text += " [" + Hex(dataOut.data(), dataOut.size()) + "]";
            text += " sense " + std::to_string(mxSbLen) + " timeout " + std::to_string(timeout);
            return text;
        }
        default:
            return "request " + std::to_string(request);
    }
}

Drive &FakeDrives::Add(const std::string &node, Drive drive) {
    if (!Exists(node))
        WriteFile(node, "");
    Slot &slot = drives_[node];
    slot = Slot{std::move(drive), {}, {}};
    return slot.drive;
}

void FakeDrives::Reject(const std::string &node, DriveOp op, int times) {
    drives_.at(node).rejections[op] = times;
}

void FakeDrives::FailRequest(const std::string &node, unsigned long request, int error) {
    drives_.at(node).failures[request] = error;
}

std::vector<std::string> FakeDrives::Texts() const {
    std::vector<std::string> out;
    for (const DriveRequest &r : requests_)
        out.push_back(r.Text());
    return out;
}

bool FakeDrives::Rejects(Slot &slot, DriveOp op) {
    auto it = slot.rejections.find(op);
    if (it == slot.rejections.end() || it->second == 0)
        return false;
    if (it->second > 0)
        --it->second;
    return true;
}

int FakeDrives::Ioctl(int fd, unsigned long request, void *arg) {
    DriveRequest rec;
    rec.path = PathOf(fd);
    rec.request = request;
    rec.euid = geteuid();
    rec.egid = getegid();
    rec.nullArg = arg == nullptr;
    auto it = drives_.find(rec.path);
    int result = -1;
    int error = ENOTTY;
    if (it != drives_.end()) {
        Slot &slot = it->second;
        switch (request) {
            case kDriveCmd:
                result = DriveCmd(slot, rec, arg);
                break;
            case kSendCommand:
                result = SendCommand(slot, rec, arg);
                break;
            case kSgIo:
                result = SgIo(slot, rec, arg);
                break;
            case kGetIdentity:
                if (!arg) {
                    errno = EFAULT;
                } else if (slot.drive.kind == DriveKind::kAta ||
                           slot.drive.kind == DriveKind::kPacket) {
                    std::memcpy(arg, slot.drive.identify.data(), 512);
                    result = 0;
                } else {
                    errno = EINVAL;
                }
                break;
            default:
                errno = ENOTTY;
        }
        error = errno;
        if (auto failure = slot.failures.find(request); failure != slot.failures.end()) {
            result = -1;
            error = failure->second;
        }
    }
    requests_.push_back(std::move(rec));
    if (result != 0)
        errno = error;
    return result;
}

// One ATA command of the registers {command, lbaLow, feature, count}: 0
// with `sector` (when it moves one) and the returned count, or -1 aborted.
int FakeDrives::AtaCommand(Slot &slot, const uint8_t regs[4], uint8_t lbaMid, uint8_t lbaHigh,
                           bool smartFields, Bytes &sector, uint8_t &count) {
    const Drive &d = slot.drive;
    const bool packet = d.kind == DriveKind::kPacket;
    count = regs[3];
    sector.clear();
    switch (regs[0]) {
        case 0xEC:
            if (packet || Rejects(slot, DriveOp::kIdentify))
                return -1;
            sector = d.identify;
            return 0;
        case 0xA1:
            if (!packet || Rejects(slot, DriveOp::kIdentifyPacket))
                return -1;
            sector = d.identify;
            return 0;
        case 0xE5:
            if (Rejects(slot, DriveOp::kCheckPowerMode))
                return -1;
            count = d.powerMode;
            return 0;
        case 0xE0:
        case 0xE3:
            return 0;
        case 0xB0:
            // A drive takes SMART only with its signature in LBA mid and high.
            if (packet || (smartFields && (lbaMid != 0x4F || lbaHigh != 0xC2)))
                return -1;
            switch (regs[2]) {
                case 0xD0:
                    if (Rejects(slot, DriveOp::kSmartReadData))
                        return -1;
                    sector = d.values;
                    return 0;
                case 0xD1:
                    if (Rejects(slot, DriveOp::kSmartReadThresholds))
                        return -1;
                    sector = d.thresholds;
                    return 0;
                case 0xD5:
                    sector = Bytes(512, 0);
                    return 0;
                case 0xD8:
                    return 0;
                default:
                    return -1;
            }
        default:
            return -1;
    }
}

int FakeDrives::DriveCmd(Slot &slot, DriveRequest &rec, void *arg) {
    if (slot.drive.kind != DriveKind::kAta && slot.drive.kind != DriveKind::kPacket) {
        errno = ENOTTY;
        return -1;
    }
    if (!arg) {
        errno = EINVAL;
        return -1;
    }
    uint8_t *header = static_cast<uint8_t *>(arg);
    rec.bytes.assign(header, header + 4);
    Bytes sector;
    uint8_t count = 0;
    if (AtaCommand(slot, header, 0x4F, 0xC2, false, sector, count) != 0) {
        errno = EIO;
        return -1;
    }
    // The kernel moves as many sectors as the header's count asks for.
    if (header[3] && !sector.empty())
        std::memcpy(header + 4, sector.data(), 512);
    header[0] = kAtaStatusGood;
    header[1] = 0;
    header[2] = count;
    return 0;
}

int FakeDrives::SendCommand(Slot &slot, DriveRequest &rec, void *arg) {
    if (!arg) {
        errno = EINVAL;
        return -1;
    }
    uint8_t *block = static_cast<uint8_t *>(arg);
    uint32_t inlen = 0, outlen = 0;
    std::memcpy(&inlen, block, 4);
    std::memcpy(&outlen, block + 4, 4);
    uint8_t *area = block + 8;
    const size_t cmdlen = CommandSize(area[0]);
    // Every byte the kernel would read.
    rec.bytes.assign(block, block + 8 + cmdlen + inlen);
    if ((slot.drive.kind != DriveKind::kAta && slot.drive.kind != DriveKind::kPacket) ||
        area[0] != 0x0C || inlen < 4 || outlen < 10) {
        errno = EIO;
        return -1;
    }
    uint8_t regs[4];
    std::memcpy(regs, area + 6, 4);
    Bytes sector;
    uint8_t count = 0;
    if (AtaCommand(slot, regs, 0x4F, 0xC2, false, sector, count) != 0) {
        errno = EIO;
        return -1;
    }
    // The driver's answer, outlen bytes over the area: the command echoed,
    // then the sector or the returned registers.
    Bytes reply(outlen, 0);
    std::memcpy(reply.data(), area, std::min<size_t>(6, outlen));
    if (!sector.empty()) {
        std::memcpy(reply.data() + 6, sector.data(), std::min<size_t>(512, outlen - 6));
    } else if (outlen >= 10) {
        reply[6] = kAtaStatusGood;
        reply[7] = 0;
        reply[8] = regs[2];
        reply[9] = count;
    }
    std::memcpy(area, reply.data(), reply.size());
    return 0;
}

int FakeDrives::SgIo(Slot &slot, DriveRequest &rec, void *arg) {
    if (!arg) {
        errno = EFAULT;
        return -1;
    }
    sg_io_hdr_t &io = *static_cast<sg_io_hdr_t *>(arg);
    rec.interfaceId = io.interface_id;
    rec.direction = io.dxfer_direction;
    rec.cmdLen = io.cmd_len;
    rec.mxSbLen = io.mx_sb_len;
    rec.dxferLen = io.dxfer_len;
    rec.timeout = io.timeout;
    rec.dataPointer = io.dxferp != nullptr;
    rec.cdb.assign(io.cmdp, io.cmdp + io.cmd_len);
    if (io.dxfer_direction == SG_DXFER_TO_DEV && io.dxferp) {
        const uint8_t *out = static_cast<const uint8_t *>(io.dxferp);
        rec.dataOut.assign(out, out + io.dxfer_len);
    }
    if (io.interface_id != 'S' || io.cmd_len < 6) {
        errno = EINVAL;
        return -1;
    }
    const Drive &d = slot.drive;
    Bytes reply;
    Bytes sense;
    uint8_t status = 0;
    if (rec.cdb[0] == 0x85 && d.kind != DriveKind::kSas) {
        const uint8_t regs[4] = {rec.cdb[14], rec.cdb[8], rec.cdb[4], rec.cdb[6]};
        uint8_t count = 0;
        if (AtaCommand(slot, regs, rec.cdb[10], rec.cdb[12], true, reply, count) != 0) {
            status = kCheckCondition;
            sense = AtaSense(kSenseAborted, 0, 0x04);
            reply.clear();
        } else if (rec.cdb[2] & 0x20) {
            status = kCheckCondition;
            sense = AtaSense(0x01, count, 0);  // recovered error: the registers
        }
    } else if (ScsiCommand(slot, rec.cdb, reply, status) != 0) {
        status = kCheckCondition;
        sense = FixedSense(kSenseIllegal, 0x20);
    } else if (status) {
        sense = FixedSense(0x02, 0x04);  // not ready
    }
    size_t moved = 0;
    if (io.dxfer_direction == SG_DXFER_FROM_DEV && io.dxferp && !reply.empty()) {
        moved = std::min<size_t>(reply.size(), io.dxfer_len);
        std::memcpy(io.dxferp, reply.data(), moved);
    }
    io.resid = static_cast<int>(io.dxfer_len - moved);
    io.status = status;
    io.masked_status = static_cast<unsigned char>(status >> 1);
    io.host_status = 0;
    io.driver_status = sense.empty() ? 0 : 0x08;
    io.sb_len_wr = 0;
    if (!sense.empty() && io.sbp) {
        io.sb_len_wr = static_cast<unsigned char>(std::min<size_t>(sense.size(), io.mx_sb_len));
        std::memcpy(io.sbp, sense.data(), io.sb_len_wr);
    }
    io.info = sense.empty() ? 0 : SG_INFO_CHECK;
    return 0;
}

// A SCSI command: 0 with the reply (cut to the allocation length) and the
// status, or -1 for a check condition of an illegal request.
int FakeDrives::ScsiCommand(Slot &slot, const Bytes &cdb, Bytes &reply, uint8_t &status) {
    const Drive &d = slot.drive;
    status = 0;
    switch (cdb[0]) {
        case 0x12: {  // INQUIRY
            const size_t allocation = cdb[4] | (cdb[3] << 8);
            if (cdb[1] & 0x01) {
                if (cdb[2] != 0x80 || Rejects(slot, DriveOp::kUnitSerial))
                    return -1;
                const size_t n = d.unitSerialLength < 0 ? d.unitSerial.size()
                                                        : static_cast<size_t>(d.unitSerialLength);
                reply.assign(4, 0);
                reply[1] = 0x80;
                reply[3] = static_cast<uint8_t>(n);
                reply.insert(reply.end(), d.unitSerial.begin(), d.unitSerial.end());
            } else {
                if (Rejects(slot, DriveOp::kInquiry))
                    return -1;
                reply.assign(32, ' ');
                reply[0] = 0;
                reply[1] = 0;
                reply[2] = 6;
                reply[3] = 2;
                reply[4] = 31;
                reply[5] = reply[6] = reply[7] = 0;
                std::memcpy(reply.data() + 8, "FIXTURE ", 8);
                reply.insert(reply.end(), d.revision.begin(), d.revision.end());
            }
            reply.resize(std::min(reply.size(), allocation));
            return 0;
        }
        case 0x4D: {  // LOG SENSE
            const size_t allocation = (cdb[7] << 8) | cdb[8];
            auto page = d.logPages.find(cdb[2] & 0x3F);
            if (page == d.logPages.end() || Rejects(slot, DriveOp::kLogSense))
                return -1;
            reply = page->second;
            reply.resize(std::min(reply.size(), allocation));
            return 0;
        }
        case 0x00:  // TEST UNIT READY
            status = d.testUnitReadyStatus;
            return 0;
        case 0x1A:  // MODE SENSE(6): a header without pages
            reply = {3, 0, 0, 0};
            return 0;
        case 0x03:  // REQUEST SENSE: no sense
            reply = FixedSense(0, 0);
            return 0;
        case 0x15:
        case 0x1B:
        case 0x35:
            return 0;
        default:
            return -1;
    }
}

// --- drive contents ------------------------------------------------------------

void AtaText(Bytes &block, size_t offset, const std::string &text) {
    for (size_t k = 0; k < text.size(); ++k)
        block[offset + (k ^ 1)] = static_cast<uint8_t>(text[k]);
}

void Checksummed(Bytes &sector) {
    uint8_t sum = 0;
    for (size_t k = 0; k < 511; ++k)
        sum = static_cast<uint8_t>(sum + sector[k]);
    sector[511] = static_cast<uint8_t>(0x100 - sum);
}

Bytes AtaIdentity(const std::string &serial, const std::string &firmware, bool signed_,
                  bool packet) {
    Bytes block(512, 0);
    block[0] = 0x40;  // fixed device
    if (packet) {
        block[0] = 0x80;
        block[1] = 0x85;  // ATAPI, CD-ROM class
    }
    std::string s = serial;
    s.resize(20, ' ');
    std::string f = firmware;
    f.resize(8, ' ');
    AtaText(block, 20, s);
    AtaText(block, 46, f);
    AtaText(block, 54, "FIXTURE ATA DISK");
    if (signed_) {
        block[510] = 0xA5;
        Checksummed(block);
    }
    return block;
}

Bytes SmartSector(const std::vector<SmartAttr> &attrs) {
    Bytes sector(512, 0);
    sector[0] = 0x10;  // revision
    size_t entry = 2;
    for (const SmartAttr &a : attrs) {
        sector[entry] = a.id;
        sector[entry + 1] = 0x03;  // flags
        sector[entry + 3] = 100;   // current
        sector[entry + 4] = 100;   // worst
        std::copy(a.raw.begin(), a.raw.end(), sector.begin() + static_cast<long>(entry) + 5);
        entry += 12;
    }
    Checksummed(sector);
    return sector;
}

Drive AtaDrive(Bytes identify) {
    Drive d;
    d.identify = std::move(identify);
    return d;
}

Drive SasDrive(const std::string &unitSerial, const std::string &revision) {
    Drive d;
    d.kind = DriveKind::kSas;
    d.unitSerial = unitSerial;
    d.revision = revision;
    return d;
}

}  // namespace vorn::test
