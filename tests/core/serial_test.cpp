// The box's serial number: kernel entries on a tmpfs over /proc/sys/kernel,
// the platform file, the pair's markers and configuration, the chassis file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <vlibc/conf.h>
#include <vlibc/err.h>
#include <vlibc/serial.h>

#include "appliance.h"
#include "ha_pair.h"
#include "log_match.h"

using namespace vorn::test;

namespace {

const std::string kDefaults = "/etc.defaults/vorninfo.conf";
const std::string kChassis = "/tmp/vorn-chassis-serial-number";
const std::string kDzem = "/usr/vorn/etc/vorndzem/serial";

// Marks the error record so that a call that records nothing can be told.
void ClearError() {
    VLIBCErrSet(ERR_NONE, "none", 0);
}

struct Read {
    int result;
    std::string text;  // the buffer up to its first zero byte
    bool zeroed;       // every byte of the buffer is zero
    uint32_t error;
};

// Calls `get` on a buffer of `size` bytes filled with "#" first.
Read ReadWith(const std::function<int(char *, int)> &get, int size) {
    std::vector<char> buf(static_cast<size_t>(size), '#');
    ClearError();
    Read read;
    read.result = get(buf.data(), size);
    read.error = VLIBCErrGet();
    read.text.assign(buf.data(), ::strnlen(buf.data(), buf.size()));
    read.zeroed = std::all_of(buf.begin(), buf.end(), [](char c) { return c == '\0'; });
    return read;
}

}  // namespace

TEST(KernelSerial, ReadsAtMost35BytesWithoutOneTrailingNewline) {
    struct Case {
        const char *name;
        std::string entry;
        int size;
        Read want;
    };
    const std::string forty = "ABCDEFGHIJ0123456789abcdefghij0123456789";
    const std::vector<Case> cases = {
        {"serial and newline", "2150ABC123456\n", 36, {0, "2150ABC123456", false, ERR_NONE}},
        {"no newline", "2150ABC123456", 36, {0, "2150ABC123456", false, ERR_NONE}},
        {"only one newline removed", "ABC\n\n", 36, {0, "ABC\n", false, ERR_NONE}},
        {"40 characters", forty, 36, {0, forty.substr(0, 35), false, ERR_NONE}},
        {"one byte to spare", "ABCDEFGH\n", 9, {0, "ABCDEFGH", false, ERR_NONE}},
        {"exactly as long as the buffer", "ABCDEFGH\n", 8, {0, "", true, ERR_BAD_PARAM}},
        {"40 characters into 35 bytes", forty, 35, {0, "", true, ERR_BAD_PARAM}},
        {"empty", "", 36, {0, "", false, ERR_NONE}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetKernelEntry("vorn_serial", c.entry);
        using Get = std::function<int(char *, int)>;
        for (const Get &get : {Get(VORNKernelSerialNumberGet), Get([](char *buf, int size) {
                                   return VORNKernelSerialNumberRead(buf, size, 0);
                               })}) {
            const Read got = ReadWith(get, c.size);
            EXPECT_EQ(got.result, c.want.result);
            EXPECT_EQ(got.text, c.want.text);
            EXPECT_EQ(got.zeroed, c.want.zeroed);
            EXPECT_EQ(got.error, c.want.error);
        }
    }
    SetKernelEntry("vorn_custom_serial", "CUSTOM-1\n");
    EXPECT_EQ(ReadWith(VORNKernelCustomSerialNumberGet, 36).text, "CUSTOM-1");
    EXPECT_EQ(ReadWith([](char *b, int s) { return VORNKernelSerialNumberRead(b, s, 1); }, 36).text,
              "CUSTOM-1");
}

TEST(KernelSerial, BadArgumentsAndMissingEntries) {
    SetKernelEntry("vorn_serial", "2150ABC123456\n");
    char buf[36];
    ClearError();
    EXPECT_EQ(VORNKernelSerialNumberRead(nullptr, 36, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    ClearError();
    EXPECT_EQ(VORNKernelSerialNumberRead(buf, 0, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    ClearError();
    EXPECT_EQ(VORNKernelSerialNumberRead(buf, -1, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    for (int which : {-1, 2}) {
        ClearError();
        EXPECT_EQ(VORNKernelSerialNumberRead(buf, 36, which), -1) << which;
        EXPECT_EQ(VLIBCErrGet(), ERR_NONE) << which;
    }
    unlink("/proc/sys/kernel/vorn_custom_serial");
    ClearError();
    EXPECT_EQ(VORNKernelCustomSerialNumberGet(buf, 36), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_NONE);
}

TEST(DzemSerial, ReadsItsFileAndLogsBadArguments) {
    WriteFile(kDzem, "DZEM0001\n");
    Read got = ReadWith(VORNDzemSerialNumberGet, 36);
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.text, "DZEM0001");
    got = ReadWith(VORNDzemSerialNumberGet, 8);
    EXPECT_EQ(got.result, 0);
    EXPECT_TRUE(got.zeroed);
    EXPECT_EQ(got.error, ERR_BAD_PARAM);

    SyslogCapture log;
    char buf[36];
    ClearError();
    EXPECT_EQ(VORNDzemSerialNumberGet(nullptr, 36), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    ClearError();
    EXPECT_EQ(VORNDzemSerialNumberGet(buf, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    ExpectInOrder(
        log.Messages(),
        {R"(vorndzem_get_serial_number\.cpp:\d+ Invaild Argument \(\(\(void \*\)0\) != szSerial\)=\[0\]\n)",
         R"(vorndzem_get_serial_number\.cpp:\d+ Invaild Argument \(0 < cbSize\)=\[0\]\n)"});
    EXPECT_EQ(log.Messages().size(), 2u) << Joined(log.Messages());

    unlink(kDzem.c_str());
    got = ReadWith(VORNDzemSerialNumberGet, 36);
    EXPECT_EQ(got.result, -1);
    EXPECT_EQ(got.error, ERR_OPEN);
    MakeDirs(kDzem);  // a directory opens, but cannot be read
    got = ReadWith(VORNDzemSerialNumberGet, 36);
    EXPECT_EQ(got.result, -1);
    EXPECT_EQ(got.error, ERR_READ);
}

TEST(ChassisSerial, FirstLineTrimmedAndCut) {
    struct Case {
        const char *name;
        std::string file;
        int size;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"plain", "CH123\n", 36, "CH123"},
        {"blanks and quotes", "  \t\"CH 123\"  \nsecond line\n", 36, "CH 123"},
        {"only the first line", "CH1\nCH2\n", 36, "CH1"},
        {"cut to the buffer", "CHASSIS-SERIAL\n", 6, "CHASS"},
        {"35 characters of a longer line", std::string(40, 'C') + "\n", 64, std::string(35, 'C')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(kChassis, c.file);
        const Read got = ReadWith(VORNChassisSerialNumberGet, c.size);
        EXPECT_EQ(got.result, 0);
        EXPECT_EQ(got.text, c.want);
    }
    WriteFile(kChassis, "");
    EXPECT_EQ(ReadWith(VORNChassisSerialNumberGet, 36).error, ERR_READ);
    unlink(kChassis.c_str());
    const Read missing = ReadWith(VORNChassisSerialNumberGet, 36);
    EXPECT_EQ(missing.result, -1);
    EXPECT_EQ(missing.error, ERR_OPEN);
}

TEST(BoxSerial, ByTheKindOfBox) {
    EXPECT_EQ(VORNIsContainerEdition(), 0);
    const std::string plain = "unique=\"x\"\n";
    const std::string dualHead = "support_dual_head=\"yes\"\n";
    const std::string pairSerials = "ha_sn=\"PAIRSN01\"\nha_sn_custom=\"PAIRC\"\n";
    struct Case {
        const char *name;
        std::string defaults;
        bool pairRunning;
        std::string haConf;
        std::string want;  // "result text" of the box serial, then of the custom serial
        std::string wantCustom;
    };
    const std::vector<Case> cases = {
        {"pair running: the pair's serials", plain, true, pairSerials, "0 PAIRSN01", "0 PAIRC"},
        {"pair running, none configured: the kernel's", plain, true, "ha_name=\"pair\"\n",
         "0 SN-KERNEL", "0 CU-KERNEL"},
        {"pair running on a dual-head box: still the pair's", dualHead, true, pairSerials,
         "0 PAIRSN01", "0 PAIRC"},
        {"dual-head alone: no serial, buffer untouched", dualHead, false, pairSerials, "-1 ####",
         "-1 ####"},
        {"plain box: the kernel's, not the container file's", plain, false, pairSerials,
         "0 SN-KERNEL", "0 CU-KERNEL"},
    };
    WriteFile(kDzem, "DZEM0001\n");
    SetKernelEntry("vorn_serial", "SN-KERNEL\n");
    SetKernelEntry("vorn_custom_serial", "CU-KERNEL\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(kDefaults, c.defaults);
        WritePairConf(c.haConf);
        unlink(kPairConfCache.c_str());
        SetPairRunning(c.pairRunning);
        unlink("/tmp/.dualhead");
        unlink("/tmp/.not.dualhead");
        // Each row in a process of its own: the platform flags are kept per process.
        const RunResult run = RunInChild([] {
            VLIBCConfSupportDualHead();  // what reading the platform file records is not ours
            ClearError();
            char buf[36];
            std::memset(buf, '#', sizeof buf);
            buf[4] = '\0';
            int rc = VORNSerialNumberGet(buf, sizeof buf);
            std::printf("%d %s\n", rc, buf);
            std::memset(buf, '#', sizeof buf);
            buf[4] = '\0';
            rc = VORNCustomSerialNumberGet(buf, sizeof buf);
            std::printf("%d %s\n", rc, buf);
        });
        EXPECT_EQ(run.out, c.want + "\n" + c.wantCustom + "\n");
    }
}

TEST(BoxSerial, DualHeadAloneRecordsNothing) {
    WriteFile(kDefaults, "support_dual_head=\"yes\"\n");
    SetPairRunning(false);
    SetKernelEntry("vorn_serial", "SN-KERNEL\n");
    char buf[36] = "untouched";
    // The first call learns the platform and the pair's state, which records
    // what their readers find absent; the dual-head answer itself records nothing.
    EXPECT_EQ(VORNSerialNumberGet(buf, sizeof buf), -1);
    ClearError();
    EXPECT_EQ(VORNSerialNumberGet(buf, sizeof buf), -1);
    EXPECT_EQ(VORNCustomSerialNumberGet(buf, sizeof buf), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_NONE);
    EXPECT_STREQ(buf, "untouched");
}

TEST(BoxSerial, APairSerialTooLongForTheBufferComesBackZeroed) {
    WriteFile(kDefaults, "unique=\"x\"\n");
    SetPairRunning(true);
    WritePairConf("");
    SetKernelEntry("vorn_serial", std::string(35, 'S') + "\n");
    const Read got = ReadWith(VORNSerialNumberGet, 35);
    EXPECT_EQ(got.result, 0);
    EXPECT_TRUE(got.zeroed);
    EXPECT_EQ(got.error, ERR_BAD_PARAM);
}
