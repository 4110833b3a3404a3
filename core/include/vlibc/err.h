// Thread error record, the code table and the logging conventions shared by
// every library of the system and by the driver.
#pragma once

#include <syslog.h>

#include <cstdint>

// Error codes. Every code is a multiple of 0x100 and fits in 16 bits.
inline constexpr uint32_t ERR_NONE = 0x0000;
inline constexpr uint32_t ERR_BUF_TOO_SMALL = 0x0100;
inline constexpr uint32_t ERR_OUT_OF_MEMORY = 0x0200;
inline constexpr uint32_t ERR_LOCK = 0x0400;
inline constexpr uint32_t ERR_UNLOCK = 0x0500;
inline constexpr uint32_t ERR_NO_CACHE = 0x0700;
inline constexpr uint32_t ERR_EXIST = 0x0800;
inline constexpr uint32_t ERR_OPEN = 0x0900;
inline constexpr uint32_t ERR_READ = 0x0A00;
inline constexpr uint32_t ERR_WRITE = 0x0B00;
inline constexpr uint32_t ERR_BAD_PARAM = 0x0D00;
inline constexpr uint32_t ERR_NOT_FOUND = 0x2000;
inline constexpr uint32_t ERR_NO_SECTION = 0x2200;
inline constexpr uint32_t ERR_LSEEK =
    0x2600;  // returned by the checksum-list check, never recorded
inline constexpr uint32_t ERR_STAT = 0x2700;
inline constexpr uint32_t ERR_RENAME = 0x2800;
inline constexpr uint32_t ERR_EXEC = 0x2A00;
inline constexpr uint32_t ERR_DISK_ACTION = 0x2B00;
inline constexpr uint32_t ERR_NOT_SUPPORTED = 0x2D00;
inline constexpr uint32_t ERR_EMPTY_PATH = 0x3100;  // returned only
inline constexpr uint32_t ERR_BAD_OFFSET = 0x3200;  // returned only
inline constexpr uint32_t ERR_MISMATCH = 0x3800;    // returned only
inline constexpr uint32_t ERR_MKDIR = 0x3C00;
inline constexpr uint32_t ERR_FORMAT = 0x4000;
inline constexpr uint32_t ERR_ATA_IOCTL = 0x6C00;
inline constexpr uint32_t ERR_UNICODE = 0x8000;
inline constexpr uint32_t ERR_PIPE = 0x8100;
inline constexpr uint32_t ERR_VOLUME_INFO = 0x8300;
inline constexpr uint32_t ERR_FORK = 0x9700;
inline constexpr uint32_t ERR_NOT_DIR = 0xA100;
inline constexpr uint32_t ERR_EUNIT_ENUM = 0xBE00;
inline constexpr uint32_t ERR_DUMP_BUF_SMALL = 0xBF00;
inline constexpr uint32_t ERR_IF_KIND = 0xD900;
inline constexpr uint32_t ERR_PCLOSE = 0xE300;
inline constexpr uint32_t ERR_VOLUMETAB = 0xF100;

// The calling thread's error record. `file` must be static storage: only the
// pointer is kept.
void VLIBCErrSet(uint32_t code, const char *file, uint32_t line);
uint32_t VLIBCErrGet();
const char *VLIBCErrFileGet();
uint32_t VLIBCErrLineGet();

// Appends `text` and a newline to `path` durably. 0, or -1 with the record set.
int VLIBCErrorLogSet(const char *path, const char *text);

// The recorded file name, or "(null)" when nothing was recorded, for log lines.
const char *VLIBIErrFileText();

// Logs the argument-check line and records ERR_BAD_PARAM at the given place.
void VLIBIArgFail(const char *condition, const char *file, int line);

// The source name that records and log lines carry. The build maps __FILE__ to
// the name inside its library (for example "boot/boot_lock.cpp"); a module that
// is part of a larger named source (the driver's "updater.cpp") defines
// VORN_SOURCE_FILE before including this header.
#ifndef VORN_SOURCE_FILE
#define VORN_SOURCE_FILE __FILE__
#endif

#define VLIBC_ERR_SET(code) VLIBCErrSet((code), VORN_SOURCE_FILE, __LINE__)

// syslog with the "%s:%d " prefix of this source file and line.
#define VLIBC_LOG(prio, fmt, ...) \
    syslog((prio), "%s:%d " fmt, VORN_SOURCE_FILE, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define VLIBC_LOG_ERR(fmt, ...) VLIBC_LOG(LOG_ERR, fmt __VA_OPT__(, ) __VA_ARGS__)

// The error record as a message suffix: "[0x%04X %s:%d]".
#define VLIBC_ERR_FMT "[0x%04X %s:%d]"
#define VLIBC_ERR_ARGS \
    static_cast<unsigned>(VLIBCErrGet()), VLIBIErrFileText(), static_cast<int>(VLIBCErrLineGet())

// Argument check at the top of a library function: logs
// "%s:%d Invaild Argument (%s)=[%d]\n", records ERR_BAD_PARAM, returns `__VA_ARGS__`.
#define VLIBC_CHECK_ARG(cond, ...)                           \
    do {                                                     \
        if (!(cond)) {                                       \
            VLIBIArgFail(#cond, VORN_SOURCE_FILE, __LINE__); \
            return __VA_ARGS__;                              \
        }                                                    \
    } while (0)

// The body of a function whose work has not landed yet (the libraries'
// pending.cpp files): records ERR_NOT_SUPPORTED and logs
// "%s:%d <function> is not available yet". The caller then returns its
// failure result.
#define VLIBC_NOT_AVAILABLE()                               \
    do {                                                    \
        VLIBC_ERR_SET(ERR_NOT_SUPPORTED);                   \
        VLIBC_LOG_ERR("%s is not available yet", __func__); \
    } while (0)
