// The project's stand-in for the appliance's "/usr/bin/cksum", run where the
// system runs it: at that path inside the sandbox, with "-o 3" or without.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "appliance.h"
#include "random_data.h"

using namespace vorn::test;

namespace {

constexpr const char *kCksum = "/usr/bin/cksum";
constexpr size_t kMiB = size_t{1} << 20;

// Each test installs the tool anew and works in "/tmp/ck"; files there are named by full path
// because the tool prints the name it was given.
class CksumStandIn : public testing::Test {
  protected:
    void SetUp() override {
        InstallStandInCksum();
        MakeDirs("/tmp/ck");
    }

    // The arguments are taken by value, so putting the program's path in front leaves the caller's
    // list alone, which the tests still print on failure.
    static RunResult Cksum(std::vector<std::string> args, const RunOptions &options = {}) {
        args.insert(args.begin(), kCksum);
        return RunProgram(args, options);
    }
};

// A plain table CRC-32 (reflected 0xEDB88320, initial and final inversion),
// independent of the library the tool uses.
uint32_t ReferenceCrc32(std::string_view data) {
    // Built once, on the first call. Entry i is the byte i after eight shift steps: 128 is shifted
    // down to 1 in seven steps, and the eighth turns it into 0xEDB88320.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data)
        crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    // With no data the two inversions cancel out and the sum is 0, as the tool must print for an
    // empty file.
    return crc ^ 0xFFFFFFFFu;
}

TEST_F(CksumStandIn, PrintsKnownCrc32SizeAndName) {
    struct Case {
        std::string content;
        std::string crc;
    };
    // The single zero byte shows that content is summed by its length and not cut at a terminator.
    const Case cases[] = {
        {"", "0"},
        {"123456789", "3421780262"},  // the CRC-32 check value, 0xCBF43926
        {"a", "3904355907"},
        {"The quick brown fox jumps over the lazy dog", "1095738169"},
        {std::string(1, '\0'), "3523407757"},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::string path = "/tmp/ck/f" + std::to_string(n++);
        WriteFile(path, c.content);
        RunResult r = Cksum({"-o", "3", path});
        EXPECT_EQ(r.status, 0) << path;
        // The whole output is compared: for "a", the third case, it is "3904355907 1 /tmp/ck/f2"
        // and a newline.
        EXPECT_EQ(r.out, c.crc + " " + std::to_string(c.content.size()) + " " + path + "\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(CksumStandIn, LargeFilesAcrossReadBlocks) {
    // The reference is checked first and the test stops if it is off, since every comparison below
    // rests on it.
    ASSERT_EQ(ReferenceCrc32("123456789"), 0xCBF43926u);
    // Around the 1 MiB read block and the 8 MiB from which segments are summed
    // side by side; segments of whole blocks and a short last one.
    const size_t sizes[] = {kMiB - 1,     kMiB,         kMiB + 1,      8 * kMiB - 1, 8 * kMiB,
                            8 * kMiB + 1, 9 * kMiB + 7, 13 * kMiB + 1, 32 * kMiB};
    unsigned seed = 1;
    for (size_t size : sizes) {
        // Each size gets its own seed, so a sum left over from the previous file cannot pass. On
        // failure the size is printed, never the data.
        std::string data = RandomBytes(size, seed++);
        WriteFile("/tmp/ck/big", data);
        RunResult r = Cksum({"-o", "3", "/tmp/ck/big"});
        EXPECT_EQ(r.status, 0) << size;
        EXPECT_EQ(r.out, std::to_string(ReferenceCrc32(data)) + " " + std::to_string(size) +
                             " /tmp/ck/big\n")
            << size;
    }
}

TEST_F(CksumStandIn, SeveralFilesInArgumentOrderWithNamesAsGiven) {
    WriteFile("/tmp/ck/a", "123456789");
    // This also creates "sub", without which the name "sub/../a" would not resolve.
    WriteFile("/tmp/ck/sub/b", "a");
    std::string big = RandomBytes(5 * kMiB, 7);
    WriteFile("/tmp/ck/c", big);
    RunOptions in_dir;
    in_dir.cwd = "/tmp/ck";
    RunResult r = Cksum({"-o", "3", "sub/../a", "c", "./sub/b", "/tmp/ck/a"}, in_dir);
    EXPECT_EQ(r.status, 0);
    // Names come back unnormalised, and a file named twice is summed twice. The size 5242880 is 5
    // * 1048576.
    EXPECT_EQ(r.out, "3421780262 9 sub/../a\n" + std::to_string(ReferenceCrc32(big)) +
                         " 5242880 c\n3904355907 1 ./sub/b\n3421780262 9 /tmp/ck/a\n");
}

TEST_F(CksumStandIn, AcceptedSpellingsOfTheAlgorithm) {
    WriteFile("/tmp/ck/a", "123456789");
    // The value may be a separate word or joined to the option, and "--" ends the options; the
    // output must be the same.
    const std::vector<std::string> spellings[] = {
        {"-o", "3", "/tmp/ck/a"},
        {"-o3", "/tmp/ck/a"},
        {"-o", "3", "--", "/tmp/ck/a"},
    };
    for (const auto &args : spellings) {
        RunResult r = Cksum(args);
        EXPECT_EQ(r.status, 0) << testing::PrintToString(args);
        EXPECT_EQ(r.out, "3421780262 9 /tmp/ck/a\n") << testing::PrintToString(args);
    }
}

TEST_F(CksumStandIn, FileErrorsAreReportedAndTheOthersStillSummed) {
    WriteFile("/tmp/ck/a", "123456789");
    MakeDirs("/tmp/ck/dir");
    struct Case {
        std::string bad;
        std::string message;
    };
    const Case cases[] = {
        {"/tmp/ck/missing", "cksum: /tmp/ck/missing: No such file or directory\n"},
        {"/tmp/ck/a/x", "cksum: /tmp/ck/a/x: Not a directory\n"},
        // Opens, but cannot be read.
        {"/tmp/ck/dir", "cksum: /tmp/ck/dir: Is a directory\n"},
    };
    for (const Case &c : cases) {
        // The bad name stands between two good ones, so the second good line proves that the tool
        // went on, while the status still reports the error.
        RunResult r = Cksum({"-o", "3", "/tmp/ck/a", c.bad, "/tmp/ck/a"});
        EXPECT_EQ(r.status, 1) << c.bad;
        EXPECT_EQ(r.out, "3421780262 9 /tmp/ck/a\n3421780262 9 /tmp/ck/a\n") << c.bad;
        EXPECT_EQ(r.err, c.message);
    }
}

TEST_F(CksumStandIn, BadCommandLinesPrintUsageAndNothingElse) {
    WriteFile("/tmp/ck/a", "123456789");
    // The algorithm must be exactly "3": "03" is refused, and a valid "-o 3" does not make up for
    // a later "-o 1".
    const std::vector<std::string> command_lines[] = {
        {},
        {"-o", "3"},  // no file
        {"-o"},
        {"-o", "1", "/tmp/ck/a"},
        {"-o", "2", "/tmp/ck/a"},
        {"-o", "03", "/tmp/ck/a"},
        {"-o", "", "/tmp/ck/a"},
        {"-x", "-o", "3", "/tmp/ck/a"},
        {"-o", "3", "-o", "1", "/tmp/ck/a"},
    };
    for (const auto &args : command_lines) {
        RunResult r = Cksum(args);
        EXPECT_EQ(r.status, 1) << testing::PrintToString(args);
        // Most of these lines name a readable file, so empty output shows that the command line is
        // judged before anything is summed.
        EXPECT_EQ(r.out, "") << testing::PrintToString(args);
        EXPECT_NE(r.err.find("usage: cksum [-o 3] file ..."), std::string::npos)
            << testing::PrintToString(args) << r.err;
    }
}

// Without "-o" the tool sums as POSIX cksum does (the known values of the
// coreutils tool); only comparisons of two such sums rely on it.
TEST_F(CksumStandIn, WithoutAnAlgorithmPrintsThePosixSum) {
    // The POSIX sum also covers the length of the data, so it differs from the sums above, and an
    // empty file gives 4294967295 instead of 0. The length 300000 needs three bytes, the others at
    // most one.
    const struct {
        std::string content;
        std::string line;
    } cases[] = {
        {"", "4294967295 0 /tmp/ck/f\n"},
        {"123456789", "930766865 9 /tmp/ck/f\n"},
        {"a", "1220704766 1 /tmp/ck/f\n"},
        {std::string(300000, 'x'), "2685198886 300000 /tmp/ck/f\n"},
    };
    for (const auto &c : cases) {
        WriteFile("/tmp/ck/f", c.content);
        RunResult r = Cksum({"/tmp/ck/f"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.line);
    }
    // Two files, and a file that cannot be read among them.
    WriteFile("/tmp/ck/g", "a");
    // "/tmp/ck/f" still holds the 300000 letters of the last case, hence the first expected line.
    RunResult r = Cksum({"/tmp/ck/f", "/tmp/ck/missing", "/tmp/ck/g"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "2685198886 300000 /tmp/ck/f\n1220704766 1 /tmp/ck/g\n");
    EXPECT_EQ(r.err, "cksum: /tmp/ck/missing: No such file or directory\n");
}

TEST_F(CksumStandIn, LostOutputFails) {
    WriteFile("/tmp/ck/a", "123456789");
    // Writes to "/dev/full" fail with ENOSPC. The "exec" replaces the shell, so the status is the
    // tool's own, and only standard output is redirected, so the message still arrives in r.err.
    RunResult r =
        RunProgram({"/bin/sh", "-c", std::string("exec ") + kCksum + " -o 3 /tmp/ck/a >/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cksum: standard output: No space left on device\n");
}

}  // namespace
