#include <vornhw/smart.h>

#include "smart_ata.h"

namespace vornhw::smart {

std::optional<AtaRegisters> AtaRegistersOf(int command) {
    switch (command) {
        case SMART_CMD_ENABLE:
            return AtaRegisters{kAtaSmart, 1, 0xD8, 0, false};
        case SMART_CMD_READ_VALUES:
            return AtaRegisters{kAtaSmart, 0, 0xD0, 1, true};
        case SMART_CMD_READ_THRESHOLDS:
            return AtaRegisters{kAtaSmart, 1, 0xD1, 1, true};
        case SMART_CMD_READ_SELFTEST_LOG:
            return AtaRegisters{kAtaSmart, 6, 0xD5, 1, true};
        case SMART_CMD_CHECK_POWER_MODE:
            return AtaRegisters{kAtaCheckPowerMode, 0, 0, 0, false};
        case SMART_CMD_IDLE:
            return AtaRegisters{kAtaIdle, 0, 0, 0, false};
        case SMART_CMD_STANDBY_NOW:
            return AtaRegisters{0xE0, 0, 0, 0, false};
        case SMART_CMD_IDENTIFY:
            return AtaRegisters{kAtaIdentify, 0, 0, 1, true};
        case SMART_CMD_IDENTIFY_PACKET:
            return AtaRegisters{kAtaIdentifyPacket, 0, 0, 1, true};
        case SMART_CMD_READ_LOG_DIRECTORY:
            return AtaRegisters{kAtaSmart, 0, 0xD5, 1, true};
        default:
            return std::nullopt;
    }
}

}  // namespace vornhw::smart
