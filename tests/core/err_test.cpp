/*
 * Checks the error record, which holds a code, a file and a line for each thread, and the function
 * that appends text to a log file. Failing calls are recognised by the code they leave in the
 * record. Since success does not clear it, tests set a known record first where an old code could
 * be mistaken for a new one.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <string>
#include <thread>

#include <vlibc/err.h>

#include "appliance.h"

using namespace vorn::test;

TEST(ErrState, FreshThreadIsEmptyAndRecordsArePerThread) {
    // A new thread is needed because the main thread may still carry a record from an earlier
    // test.
    std::thread([] {
        EXPECT_EQ(VLIBCErrGet(), 0u);
        EXPECT_EQ(VLIBCErrFileGet(), nullptr);
        EXPECT_EQ(VLIBCErrLineGet(), 0u);
        VLIBCErrSet(ERR_OPEN, "a.cpp", 10);
        // The inner thread starts empty although the outer one has just recorded an error. It is
        // joined before the outer record is read again, so a shared record would show "b.cpp"
        // there.
        std::thread([] {
            EXPECT_EQ(VLIBCErrGet(), 0u);
            VLIBCErrSet(ERR_READ, "b.cpp", 20);
        }).join();
        EXPECT_EQ(VLIBCErrGet(), ERR_OPEN);
        EXPECT_STREQ(VLIBCErrFileGet(), "a.cpp");
        EXPECT_EQ(VLIBCErrLineGet(), 10u);
    }).join();
}

TEST(ErrState, SuccessDoesNotClearAndCodeZeroKeepsPlace) {
    VLIBCErrSet(ERR_BAD_PARAM, "x.cpp", 3);
    ASSERT_EQ(VLIBCErrorLogSet("/tmp/ok.log", "fine"), 0);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    // Code 0 is stored like any other code, together with its file and line; it does not empty the
    // record.
    VLIBCErrSet(ERR_NONE, "volume.cpp", 7);
    EXPECT_EQ(VLIBCErrGet(), ERR_NONE);
    EXPECT_STREQ(VLIBCErrFileGet(), "volume.cpp");
}

TEST(ErrState, CodeTable) {
    // Pins the numeric values, so renumbering a constant fails here even if all code using its
    // name still compiles.
    const std::pair<uint32_t, uint32_t> table[] = {
        {ERR_NONE, 0x0000},          {ERR_BUF_TOO_SMALL, 0x0100},  {ERR_OUT_OF_MEMORY, 0x0200},
        {ERR_LOCK, 0x0400},          {ERR_UNLOCK, 0x0500},         {ERR_NO_CACHE, 0x0700},
        {ERR_EXIST, 0x0800},         {ERR_OPEN, 0x0900},           {ERR_READ, 0x0A00},
        {ERR_WRITE, 0x0B00},         {ERR_BAD_PARAM, 0x0D00},      {ERR_NOT_FOUND, 0x2000},
        {ERR_NO_SECTION, 0x2200},    {ERR_LSEEK, 0x2600},          {ERR_STAT, 0x2700},
        {ERR_RENAME, 0x2800},        {ERR_EXEC, 0x2A00},           {ERR_DISK_ACTION, 0x2B00},
        {ERR_NOT_SUPPORTED, 0x2D00}, {ERR_EMPTY_PATH, 0x3100},     {ERR_BAD_OFFSET, 0x3200},
        {ERR_MISMATCH, 0x3800},      {ERR_MKDIR, 0x3C00},          {ERR_FORMAT, 0x4000},
        {ERR_ATA_IOCTL, 0x6C00},     {ERR_UNICODE, 0x8000},        {ERR_PIPE, 0x8100},
        {ERR_VOLUME_INFO, 0x8300},   {ERR_FORK, 0x9700},           {ERR_NOT_DIR, 0xA100},
        {ERR_EUNIT_ENUM, 0xBE00},    {ERR_DUMP_BUF_SMALL, 0xBF00}, {ERR_IF_KIND, 0xD900},
        {ERR_PCLOSE, 0xE300},        {ERR_VOLUMETAB, 0xF100},
    };
    for (auto [code, value] : table)
        EXPECT_EQ(code, value);
}

namespace {

int CheckedHalf(int value) {
    // When the condition is false, the macro logs it, records the error and makes the function
    // return the second argument, here -1.
    VLIBC_CHECK_ARG(0 < value, -1);
    return value / 2;
}

}  // namespace

TEST(ErrState, ArgumentCheckLogsAndRecords) {
    SyslogCapture log;
    EXPECT_EQ(CheckedHalf(0), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_STREQ(VLIBCErrFileGet(), "core/err_test.cpp");
    // The line number comes from the record, so the test needs no fixed number and also proves
    // that log and record name the same place. The message holds the condition as written and the
    // value, 0.
    const std::string expected = "core/err_test.cpp:" + std::to_string(VLIBCErrLineGet()) +
                                 " Invaild Argument (0 < value)=[0]\n";
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].message, expected);
    // The mask removes the facility and leaves the bare priority.
    EXPECT_EQ(log.Lines()[0].priority & LOG_PRIMASK, LOG_ERR);
}

TEST(ErrorLogSet, AppendsTextVerbatim) {
    ASSERT_EQ(VLIBCErrorLogSet("/tmp/update.log", "first"), 0);
    ASSERT_EQ(VLIBCErrorLogSet("/tmp/update.log", ""), 0);
    ASSERT_EQ(VLIBCErrorLogSet("/tmp/update.log", "100% %s %n done"), 0);
    // Each call adds one line feed, so the empty text becomes an empty line. The percent signs
    // come out unchanged, which shows that the text is not used as a format.
    EXPECT_EQ(ReadFile("/tmp/update.log"), "first\n\n100% %s %n done\n");
}

TEST(ErrorLogSet, Failures) {
    VLIBCErrSet(0, nullptr, 0);
    EXPECT_EQ(VLIBCErrorLogSet(nullptr, "x"), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_EQ(VLIBCErrorLogSet("/tmp/x.log", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    // Missing parent directories are not created, so the open fails.
    EXPECT_EQ(VLIBCErrorLogSet("/tmp/no/such/dir/x.log", "x"), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_OPEN);
    EXPECT_STREQ(VLIBCErrFileGet(), "error_log_set.cpp");
}

TEST(ErrorLogSet, FullFileSystem) {
    // A text larger than the whole file system fails in the write itself;
    // a small text that only fails at the flush still answers 0, but is logged.
    MountTmpfs("/tmp/full", 8192);
    // The fill file uses up all 8192 bytes, so later writes find no room.
    WriteFile("/tmp/full/fill", std::string(8192, 'x'));
    SyslogCapture log;
    EXPECT_EQ(VLIBCErrorLogSet("/tmp/full/update.log", "short line"), 0);
    EXPECT_TRUE(log.Contains(R"(^error_log_set\.cpp:\d+ failed to flush /tmp/full/update\.log)"));

    // 1048576 bytes are 128 times the size of the file system.
    const std::string big(1 << 20, 'y');
    // Cleared so that the write error checked below can only come from the next call.
    VLIBCErrSet(0, nullptr, 0);
    EXPECT_EQ(VLIBCErrorLogSet("/tmp/full/update.log", big.c_str()), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_WRITE);
}
