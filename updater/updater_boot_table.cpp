#include "updater_boot.h"

namespace {

constexpr UPDT_BOOT_FILE Row(const char *name, const char *file, int32_t required) {
    UPDT_BOOT_FILE row{};
    row.name = name;
    row.file = file;
    row.required = required;
    return row;
}

}  // namespace

// The order of the rows is the order of every loop over the table. The
// patch's file of the "vendor" row is named "vender".
const UPDT_BOOT_FILE g_rgUPDTBootFileTable[UPDT_BOOT_FILE_ROWS] = {
    Row("zImage", "zImage", 1),     Row("rd.gz", "rd.gz", 1),
    Row("vendor", "vender", 0),     Row("grub_cksum.vorn", "grub_cksum.vorn", 1),
    Row("hda1.tgz", "hda1.tgz", 0), Row("updater", "updater", 0),
    Row("VERSION", "VERSION", 0),   Row("checksum.vorn", "checksum.vorn", 0),
};
