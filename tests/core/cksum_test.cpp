// Checksum lists verified against real files, links, FIFOs and device nodes,
// with the project's cksum stand-in at "/usr/bin/cksum".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <vlibc/cksum.h>
#include <vlibc/err.h>

#include "appliance.h"
#include "random_data.h"

using namespace vorn::test;

namespace {

// The functions under test return their codes as plain int, so the enumerators are converted once
// here to compare without casts.
constexpr int kOk = 0;
constexpr int kMismatch = static_cast<int>(ERR_MISMATCH);
constexpr int kRead = static_cast<int>(ERR_READ);
constexpr int kPipe = static_cast<int>(ERR_PIPE);
constexpr int kBadOffset = static_cast<int>(ERR_BAD_OFFSET);
constexpr int kStat = static_cast<int>(ERR_STAT);
constexpr int kOpen = static_cast<int>(ERR_OPEN);
// The verifier leaves the checksum tool's output under this fixed name. Tests read it, plant
// things there and remove it, so they cannot run side by side on one file system.
constexpr const char *kScratch = "/tmp/cksum.tmp";

// "CRC size" as the tool prints them for `path`.
std::string ToolFields(const std::string &path) {
    // The tool prints "CRC size path", and cutting at the second blank keeps the first two fields
    // in the very text that a list must repeat.
    RunResult r = RunProgram({"/usr/bin/cksum", "-o", "3", path});
    EXPECT_EQ(r.status, 0) << path << r.err;
    size_t first = r.out.find(' ');
    size_t second = r.out.find(' ', first + 1);
    return r.out.substr(0, second);
}

// Sum of the (up to) four bytes at `pos`, each unsigned.
int64_t ByteSum(std::string_view content, size_t pos) {
    int64_t sum = 0;
    // The cast matters for bytes from 0x80 up: 0xff counts as 255, where a signed char would add
    // -1. Near the end of the content fewer than four bytes are added.
    for (size_t i = pos; i < pos + 4 && i < content.size(); ++i)
        sum += static_cast<unsigned char>(content[i]);
    return sum;
}

// Builds one list entry: crc, size, name, offset and sum. For a regular file the offset field is
// its size plus the position of the sample.
std::string Line(const std::string &crc_size, const std::string &name, int64_t offset,
                 int64_t sum) {
    return crc_size + " " + name + " " + std::to_string(offset) + " " + std::to_string(sum) + "\n";
}

// Creating device nodes needs privilege, so the fixture has to run as root. A failed assertion
// here leaves only this helper, not the calling test.
void MakeNode(const std::string &path, mode_t kind, dev_t dev = 0) {
    ASSERT_EQ(mknod(path.c_str(), kind | 0644, dev), 0) << path;
}

void MakeLink(const std::string &target, const std::string &path) {
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

// A directory holding every kind of file that a list can name, links that
// stay inside and links that leave it.
class CksumDir : public testing::Test {
  protected:
    static constexpr const char *kDir = "/tmp/ck/d";
    const std::string a_ = "hello world\n";
    // Four of the five bytes near the top or bottom of the range show whether the sum is taken
    // over unsigned values.
    const std::string high_ = "\xff\xfe\x80\x01\x7f";

    void SetUp() override {
        InstallStandInCksum();
        // The tree has a fixed path, so what an earlier test left or changed there must go before
        // the files are made again.
        RemoveTree("/tmp/ck");
        WriteFile(Path("a"), a_);
        WriteFile(Path("three"), "abc");
        WriteFile(Path("empty"), "");
        WriteFile(Path("high"), high_);
        WriteFile(Path("sub/b"), "bbbb");
        MakeNode(Path("fifo"), S_IFIFO);
        MakeNode(Path("chr"), S_IFCHR, makedev(1, 3));
        MakeNode(Path("blk"), S_IFBLK, makedev(7, 0));
        MakeLink("a", Path("link_in"));
        // The target text is 11 characters long, and that length is what a list states as the
        // link's size. It still resolves to "sub/b" inside the directory.
        MakeLink("./././sub/b", Path("link11"));
        MakeLink("sub", Path("link_dir"));
        MakeLink("/etc/passwd", Path("link_out"));
        MakeLink("missing", Path("link_dangling"));
        WriteFile("/tmp/ck/d.bak/x", "x");
        // The target's directory "/tmp/ck/d.bak" begins with the text "/tmp/ck/d", so a
        // containment check that compares bare prefixes would wrongly accept it.
        MakeLink("../d.bak/x", Path("link_sibling"));
        WriteFile("/tmp/ck/outside", "outside");
    }

    static std::string Path(const std::string &name) { return JoinPath(kDir, name); }
    static std::string Tool(const std::string &name) { return ToolFields(Path(name)); }
    static void WriteList(const std::string &text) { WriteFile(Path(CKSUM_LIST_NAME), text); }

    // The entry of "a" sampled at position 2.
    std::string EntryA() const { return Line(Tool("a"), "a", 12 + 2, ByteSum(a_, 2)); }
};

// One list text and the code expected for it. With need_trailer at 1, the list must also end in a
// valid totals line.
struct ListCase {
    std::string name;
    std::string list;
    int need_trailer;
    int result;
};

TEST_F(CksumDir, ListsAgainstTheDirectory) {
    // Every kind, each entry with its size, offset field and sum.
    struct Listed {
        // The numbers stand beside the finished line so that the totals for the trailer can be
        // added up without parsing the text again.
        std::string line;
        int64_t size, offset, sum;
    };
    // For "three" the sample starts at 0, so the offset field is 3 + 0 and the sum 97 + 98 + 99 =
    // 294. For "link11" the field 20 less the length 11 gives the sum 9. The FIFO, the devices and
    // the empty file show that their offset field may hold other values, even a negative one,
    // while their sum is fixed by kind.
    const std::vector<Listed> kinds = {
        {EntryA(), 12, 14, ByteSum(a_, 2)},
        {Line(Tool("three"), "three", 3, 294), 3, 3, 294},
        {Line(Tool("empty"), "empty", 7, 2767), 0, 7, 2767},
        {Line(Tool("high"), "high", 5 + 1, ByteSum(high_, 1)), 5, 6, ByteSum(high_, 1)},
        {Line(Tool("sub/b"), "sub/b", 4, 4 * 'b'), 4, 4, 4 * 'b'},
        {"0 0 fifo 999 1824\n", 0, 999, 1824},
        {"0 0 chr 0 1814\n", 0, 0, 1814},
        {"0 0 blk -3 2552\n", 0, -3, 2552},
        {"0 1 link_in 1 0\n", 1, 1, 0},
        {"0 11 link11 20 9\n", 11, 20, 9},
        {"0 3 link_dir 5 2\n", 3, 5, 2},
    };
    std::string all;
    int64_t sizes = 0, offsets = 0, sums = 0;
    // The totals take the fields as listed, so the block device's -3 lowers the second one. The
    // three come to 39, 1056 and 10523.
    for (const Listed &k : kinds) {
        all += k.line;
        sizes += k.size;
        offsets += k.offset;
        sums += k.sum;
    }
    auto trailer = [](int64_t n1, int64_t n2, int64_t n3) {
        return "# Vorncksum " + std::to_string(n1) + " " + std::to_string(n2) + " " +
               std::to_string(n3) + "\n";
    };
    const std::string a = EntryA();
    const std::string a_fields = Tool("a");
    const std::string three = Tool("three");
    const std::string crc_a = a_fields.substr(0, a_fields.find(' '));
    const std::string sum_a = std::to_string(ByteSum(a_, 2));
    // The entry without its line feed is padded to 510 characters, so that with the line feed the
    // line has 511. One more blank makes the 512 that are refused.
    const std::string long_line = a.substr(0, a.size() - 1) + std::string(511 - a.size(), ' ');

    // Each bad list differs from a good one in a single respect where that can be done. "wrong
    // size", for example, states 13 and moves the offset to 15, so that offset less size is still
    // 2 and the sum still fits; only the size comparison can fail. "wrong crc" flips the lowest
    // bit for the same reason. An empty list and a trailer with zero totals are mismatches, since
    // nothing was verified.
    const std::vector<ListCase> cases = {
        // Plain entries and their layout.
        {"one entry, no trailer", a, 0, kOk},
        {"no final line feed", a.substr(0, a.size() - 1), 0, kOk},
        {"blanks and tabs", " \t" + crc_a + " \t12  a\t14 " + sum_a + "\n", 0, kOk},
        {"every kind", all, 0, kOk},
        {"extra fields ignored", crc_a + " 12 a 14 " + sum_a + " extra\n", 0, kOk},
        {"name through ..", Line(a_fields, "sub/../a", 14, ByteSum(a_, 2)), 0, kOk},
        {"second entry fails", a + "0 0 fifo 0 0\n" + a, 0, kMismatch},
        {"empty list", "", 0, kMismatch},
        // Trailer.
        {"trailer with totals", all + trailer(sizes, offsets, sums), 1, kOk},
        {"trailer without blank",
         all + "#Vorncksum " + std::to_string(sizes) + " " + std::to_string(offsets) + " " +
             std::to_string(sums) + "\n",
         1, kOk},
        {"lines after the trailer", a + trailer(12, 14, ByteSum(a_, 2)) + "junk\n\n", 0, kOk},
        {"trailer N1 wrong", all + trailer(sizes + 1, offsets, sums), 0, kMismatch},
        {"trailer N2 wrong", all + trailer(sizes, offsets - 1, sums), 0, kMismatch},
        {"trailer N3 wrong", all + trailer(sizes, offsets, sums + 1), 0, kMismatch},
        {"trailer N3 missing", a + "# Vorncksum 12 14\n", 0, kMismatch},
        {"trailer total not a number", a + "# Vorncksum 12 14 " + sum_a + "x\n", 0, kMismatch},
        {"trailer word case", a + "# vorncksum 12 14 " + sum_a + "\n", 0, kMismatch},
        {"trailer word longer", a + "# Vorncksum2 12 14 " + sum_a + "\n", 0, kMismatch},
        {"trailer only, zero totals", "# Vorncksum 0 0 0\n", 0, kMismatch},
        {"trailer needed, absent", all, 1, kMismatch},
        // Lines that are neither entries nor the trailer.
        {"comment line first", "# files of the patch\n" + a, 0, kMismatch},
        {"empty line between", a + "\n" + a, 0, kMismatch},
        {"empty line at the end", a + "\n", 0, kMismatch},
        {"blank line", a + " \t\n", 0, kMismatch},
        {"offset missing", crc_a + " 12 a\n", 0, kMismatch},
        {"byte sum missing", crc_a + " 12 a 14\n", 0, kMismatch},
        {"offset not a number", crc_a + " 12 a 14x " + sum_a + "\n", 0, kMismatch},
        {"sum not a number", crc_a + " 12 a 14 " + sum_a + ".0\n", 0, kMismatch},
        // Field and line lengths: nothing spills into the next field or line.
        {"offset of 15 characters", crc_a + " 12 a 000000000000014 " + sum_a + "\n", 0, kOk},
        {"offset of 16 characters", crc_a + " 12 a 0000000000000014 " + sum_a + "\n", 0, kMismatch},
        {"crc of 16 characters", "1234567890123456 12 a 14 " + sum_a + "\n", 0, kMismatch},
        {"name of 256 characters", "0 0 " + std::string(256, 'n') + " 0 1824\n", 0, kMismatch},
        {"line of 511 characters", long_line + "\n", 0, kOk},
        {"line of 512 characters", long_line + " \n", 0, kMismatch},
        // crc and size are compared with the tool's output as text.
        {"crc with leading zero", Line("0" + a_fields, "a", 14, ByteSum(a_, 2)), 0, kMismatch},
        {"size with leading zero", crc_a + " 012 a 14 " + sum_a + "\n", 0, kMismatch},
        {"wrong crc", Line(std::to_string(std::stoull(crc_a) ^ 1) + " 12", "a", 14, ByteSum(a_, 2)),
         0, kMismatch},
        {"wrong size", Line(crc_a + " 13", "a", 15, ByteSum(a_, 2)), 0, kMismatch},
        {"wrong sum", Line(a_fields, "a", 14, ByteSum(a_, 2) + 1), 0, kMismatch},
        // Containment.
        {"escape through ..", Line(ToolFields("/tmp/ck/outside"), "../outside", 7, 0), 0,
         kMismatch},
        {"link outside", "0 11 link_out 11 0\n", 0, kMismatch},
        {"link into a sibling with the prefix", "0 10 link_sibling 10 0\n", 0, kMismatch},
        {"dangling link", "0 7 link_dangling 7 0\n", 0, kMismatch},
        {"absent name", "0 0 missing 0 2767\n", 0, kMismatch},
        {"the directory itself", "0 0 . 0 0\n", 0, kPipe},
        {"a directory inside", "0 0 sub 0 0\n", 0, kPipe},
        // Symbolic links: crc 0, their own length, sum = offset - length.
        {"link at position 0", "0 11 link11 11 0\n", 0, kOk},
        {"link offset below its length", "0 11 link11 10 0\n", 0, kBadOffset},
        {"link sum wrong", "0 11 link11 20 0\n", 0, kMismatch},
        {"link size wrong", "0 12 link11 23 11\n", 0, kMismatch},
        {"link crc 00", "00 11 link11 11 0\n", 0, kMismatch},
        // Special files.
        {"fifo negative offset", "0 0 fifo -5 1824\n", 0, kOk},
        {"fifo sum 0", "0 0 fifo 0 0\n", 0, kMismatch},
        {"fifo crc 1", "1 0 fifo 0 1824\n", 0, kMismatch},
        {"character device with block sum", "0 0 chr 0 2552\n", 0, kMismatch},
        {"block device with character sum", "0 0 blk 0 1814\n", 0, kMismatch},
        {"empty file with wrong sum", Line(Tool("empty"), "empty", 0, 0), 0, kMismatch},
        // Sample positions near the end of the file.
        {"3 bytes, offset 7", Line(three, "three", 7, 294), 0, kOk},
        {"3 bytes, offset 8", Line(three, "three", 8, 294), 0, kRead},
        {"3 bytes, offset 2", Line(three, "three", 2, 294), 0, kBadOffset},
        {"twice the size", Line(a_fields, "a", 24, ByteSum(a_, 8)), 0, kOk},
        {"beyond twice the size", Line(a_fields, "a", 25, ByteSum(a_, 8)), 0, kRead},
        {"last four bytes moved back", Line(a_fields, "a", 12 + 9, ByteSum(a_, 5)), 0, kOk},
    };
    for (const ListCase &c : cases) {
        SCOPED_TRACE(c.name);
        WriteList(c.list);
        EXPECT_EQ(CksumListVerify(kDir, c.need_trailer), c.result);
        // CksumCheckDir has no trailer argument and must give the same answer as a verification
        // that does not require one.
        if (c.need_trailer == 0) {
            EXPECT_EQ(CksumCheckDir(kDir), c.result);
        }
    }
}

TEST_F(CksumDir, ListsThatAWriterMakesVerify) {
    // A writer lists the tool's output line, size plus position and sum, for
    // a position that the sample picks at random.
    const size_t sizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 100, 4096, 65537};
    RunOptions in_dir;
    // Run inside the directory, the tool prints the bare name, which is what the list must hold.
    in_dir.cwd = kDir;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::string list;
        int64_t n1 = 0, n2 = 0, n3 = 0;
        for (size_t size : sizes) {
            std::string name = "w" + std::to_string(size);
            // The seed depends on size and round, so contents differ between rounds and a failure
            // can be repeated.
            WriteFile(Path(name), RandomBytes(size, static_cast<unsigned>(size * 31 + round)));
            RunResult tool = RunProgram({"/usr/bin/cksum", "-o", "3", name}, in_dir);
            ASSERT_EQ(tool.status, 0);
            // A negative offset asks for a random position, and the call replaces it with the one
            // chosen.
            int64_t offset = -1, sum = 0, got_size = 0;
            ASSERT_EQ(CksumFileSample(Path(name).c_str(), &offset, &sum, &got_size), 0);
            ASSERT_EQ(got_size, static_cast<int64_t>(size));
            ASSERT_GE(offset, 0);
            ASSERT_LT(offset, static_cast<int64_t>(size));
            char line[512];
            // The tool's line without its line feed already is "crc size name", so only the offset
            // field and the sum are added.
            std::snprintf(line, sizeof line, "%s %ld %ld\n",
                          tool.out.substr(0, tool.out.size() - 1).c_str(),
                          static_cast<long>(got_size + offset), static_cast<long>(sum));
            list += line;
            n1 += got_size;
            n2 += got_size + offset;
            n3 += sum;
        }
        WriteList(list);
        EXPECT_EQ(CksumCheckDir(kDir), kOk);
        // The same entries are verified a second time with their totals, now with the trailer
        // required.
        WriteList(list + "# Vorncksum " + std::to_string(n1) + " " + std::to_string(n2) + " " +
                  std::to_string(n3) + "\n");
        EXPECT_EQ(CksumListVerify(kDir, 1), kOk);
    }
}

TEST_F(CksumDir, ContentChangedInPlaceFails) {
    WriteList(EntryA());
    ASSERT_EQ(CksumCheckDir(kDir), kOk);
    // The sample covers positions 2 to 5, so changing the first letter keeps both size and sum,
    // and only the crc can reveal it. The second change also makes the file one byte longer than
    // listed.
    std::string changed = a_;
    changed[0] = 'H';  // same size, outside the sample
    WriteFile(Path("a"), changed);
    EXPECT_EQ(CksumCheckDir(kDir), kMismatch);
    changed = a_ + "!";
    WriteFile(Path("a"), changed);
    EXPECT_EQ(CksumCheckDir(kDir), kMismatch);
}

TEST_F(CksumDir, MissingDirectoryOrList) {
    EXPECT_EQ(CksumCheckDir(nullptr), static_cast<int>(ERR_EMPTY_PATH));
    EXPECT_EQ(CksumCheckDir(""), static_cast<int>(ERR_EMPTY_PATH));
    EXPECT_EQ(CksumListVerify(nullptr, 0), static_cast<int>(ERR_EMPTY_PATH));
    // The fixture writes no list of its own, so the directory exists here and only the file inside
    // it is absent.
    EXPECT_EQ(CksumCheckDir(kDir), kOpen);  // no list
    EXPECT_EQ(CksumCheckDir("/tmp/ck/none"), kOpen);
    EXPECT_EQ(CksumCheckDir(("/tmp/" + std::string(250, 'x')).c_str()), kOpen);
}

TEST_F(CksumDir, UnreadableListIsAReadError) {
    // Opening succeeds, reading fails: never "verified", and not a mismatch.
    MakeDirs(Path(CKSUM_LIST_NAME));
    // The list's name is a directory. Linux lets it be opened for reading, and then the read
    // itself fails.
    EXPECT_EQ(CksumCheckDir(kDir), kRead);
}

TEST_F(CksumDir, DirectoryGivenThroughALinkOrAsTheRoot) {
    // A relative link beside the directory. Names in the list must be judged against the resolved
    // directory, or files reached through the link would seem to lie outside it.
    MakeLink("d", "/tmp/ck/dlink");
    WriteList(EntryA() + "0 0 fifo 1 1824\n");
    EXPECT_EQ(CksumCheckDir("/tmp/ck/dlink"), kOk);
    EXPECT_EQ(CksumCheckDir("/tmp/ck/dlink/"), kOk);
    // Everything is inside "/".
    WriteFile("/" CKSUM_LIST_NAME, Line(Tool("a"), "tmp/ck/d/a", 14, ByteSum(a_, 2)) +
                                       "0 0 tmp/ck/d/../d.bak/../d/fifo 1 1824\n");
    // The root already ends in a slash, so a containment check that adds another one would find
    // nothing inside "/".
    EXPECT_EQ(CksumCheckDir("/"), kOk);
}

TEST_F(CksumDir, ContainmentFailuresAreLogged) {
    // The capture begins before the first check, and the two failing lists must leave one message
    // each, in that order.
    SyslogCapture log;
    WriteList("0 0 missing 0 2767\n");
    EXPECT_EQ(CksumCheckDir(kDir), kMismatch);
    WriteList("0 11 link_out 11 0\n");
    EXPECT_EQ(CksumCheckDir(kDir), kMismatch);
    std::vector<std::string> lines = log.Messages();
    // Asserted and not just expected, because the two elements are indexed next.
    ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
    // The source line numbers are matched as digits, so edits in that file do not break the test.
    // The first pattern also asks for an error code in hex with its place of origin.
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(R"(lib/cksum/cksum_list_verify\.cpp:\d+ Failed to get realpath)"
                             R"(\[0x[0-9A-F]{4} .*:\d+\])")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(
        lines[1], std::regex(R"(lib/cksum/cksum_list_verify\.cpp:\d+ Realpath is not compatible)"
                             R"( with input path)")))
        << lines[1];
}

TEST_F(CksumDir, TheToolsAnswer) {
    const std::string a_fields = Tool("a");
    WriteList(EntryA());
    {
        // Run as "-o 3 <path>", and its output decides.
        StandIn tool("/usr/bin/cksum", a_fields + " /elsewhere\n");
        EXPECT_EQ(CksumCheckDir(kDir), kOk);
        ASSERT_EQ(tool.Calls().size(), 1u);
        EXPECT_EQ(tool.Calls()[0],
                  (std::vector<std::string>{"/usr/bin/cksum", "-o", "3", Path("a")}));
    }
    {
        // The size is right and the crc is not.
        StandIn tool("/usr/bin/cksum", "1 12 " + Path("a") + "\n");
        EXPECT_EQ(CksumCheckDir(kDir), kMismatch);
    }
    {
        // A tool that succeeds but prints nothing leaves no fields to compare, which is a mismatch
        // and not a failure to run.
        StandIn tool("/usr/bin/cksum", "", 0);
        EXPECT_EQ(CksumCheckDir(kDir), kMismatch);
    }
    {
        // The right numbers with a failing exit status are not a match.
        StandIn tool("/usr/bin/cksum", a_fields + "\n", 1);
        EXPECT_EQ(CksumCheckDir(kDir), kPipe);
    }
    {
        // The right numbers are printed before the tool dies of a signal, so the way it ended must
        // be checked as well as its output.
        StandIn tool("/usr/bin/cksum", a_fields + "\n", 0, "kill -9 $$");
        EXPECT_EQ(CksumCheckDir(kDir), kPipe);
    }
    // With no tool left, a regular file cannot be verified, while the list after it still passes
    // because a FIFO and a link need no checksum run.
    ASSERT_EQ(unlink("/usr/bin/cksum"), 0);
    EXPECT_EQ(CksumCheckDir(kDir), kPipe);
    // Files without content never run the tool.
    WriteList("0 0 fifo 0 1824\n0 1 link_in 1 0\n");
    EXPECT_EQ(CksumCheckDir(kDir), kOk);
}

TEST_F(CksumDir, ScratchFileKeepsTheLastOutput) {
    WriteList(EntryA());
    ASSERT_EQ(CksumCheckDir(kDir), kOk);
    // The scratch file holds the output as printed, with the full path that the tool was given and
    // not the name from the list.
    EXPECT_EQ(ReadFile(kScratch), Tool("a") + " " + Path("a") + "\n");
    struct stat st {};
    // Looked at with lstat, so that a link standing in its place would show its own mode and not
    // the target's.
    ASSERT_EQ(lstat(kScratch, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    WriteList(EntryA() + "0 11 link11 11 0\n");
    ASSERT_EQ(CksumCheckDir(kDir), kOk);
    // The link comes second in the list, so its "0 11" has replaced the output for "a". Entries
    // that do not run the tool write the scratch file too.
    EXPECT_EQ(ReadFile(kScratch), "0 11\n");
    WriteList("0 0 blk 0 2552\n");
    ASSERT_EQ(CksumCheckDir(kDir), kOk);
    EXPECT_EQ(ReadFile(kScratch), "0 0\n");
}

TEST_F(CksumDir, PlantedScratchIsReplacedAndNeverDecides) {
    // "a" is listed as it was, then changed in place (same size): whatever
    // another user put at the scratch name, holding the listed fields, the
    // tampered file never verifies, and the scratch file is root's own.
    const std::string listed = ToolFields(Path("a"));
    WriteList(EntryA());
    // The capital letter is at position 6, just behind the sample of positions 2 to 5. Size and
    // sum still fit, which leaves the decision to the crc and so to the scratch file.
    WriteFile(Path("a"), "hello World\n");
    const std::string expected = listed + "\n";
    AddUser("intruder", 1000, 1000);
    auto foreign = [](const std::string &path, const std::string &text) {
        WriteFile(path, text, 0666);
        ASSERT_EQ(chown(path.c_str(), 1000, 1000), 0);
        // Set explicitly, so that the mode does not depend on the umask in force when the file was
        // created.
        ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    };
    // What is put at the scratch name before the check, and the code the check must then return.
    struct Plant {
        const char *name;
        std::function<void()> make;
        int result;
    };
    const Plant plants[] = {
        {"nothing", [] {}, kMismatch},
        {"other user's file with the listed fields", [&] { foreign(kScratch, expected); },
         kMismatch},
        {"link to another user's file",
         [&] {
             foreign("/tmp/ck/target", expected);
             MakeLink("/tmp/ck/target", kScratch);
         },
         kMismatch},
        {"dangling link", [] { MakeLink("/tmp/ck/new", kScratch); }, kMismatch},
        {"fifo", [] { MakeNode(kScratch, S_IFIFO); }, kMismatch},  // never waited on
        {"directory", [] { MakeDirs(kScratch); }, kMismatch},
        // What cannot be removed cannot be created afresh: the open failure.
        {"directory with content", [] { WriteFile(std::string(kScratch) + "/x", "x"); }, kPipe},
    };
    for (const Plant &p : plants) {
        SCOPED_TRACE(p.name);
        // Each case starts with an empty scratch name, whatever the case before it left there.
        RemoveTree(kScratch);
        RemoveTree("/tmp/ck/target");
        p.make();
        // A planted file's owner keeps a descriptor to write through later.
        const int held = open(kScratch, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        EXPECT_EQ(CksumCheckDir(kDir), p.result);
        // The descriptor is open only for the other user's regular file. O_NOFOLLOW refuses the
        // links, a FIFO without a reader refuses a non-blocking writer, a directory cannot be
        // opened for writing, and with nothing planted there is nothing to open.
        if (held >= 0) {
            // This late write goes to the file that was replaced. If the verifier had reused that
            // file, the listed fields would now stand in the scratch and the comparison further
            // down would find them.
            EXPECT_EQ(pwrite(held, expected.data(), expected.size(), 0),
                      static_cast<ssize_t>(expected.size()));
            close(held);
        }
        // The directory could not be removed, so its content must still be there, and there is no
        // new scratch file to examine.
        if (p.result == kPipe) {
            EXPECT_TRUE(Exists(std::string(kScratch) + "/x"));
            continue;
        }
        struct stat st {};
        // lstat does not follow a link, so a planted one that survived would fail the check for a
        // regular file.
        ASSERT_EQ(lstat(kScratch, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(ReadFile(kScratch), Tool("a") + " " + Path("a") + "\n");
        // Compares the scratch directly with the listed crc and size 12, after the late write: it
        // still holds the crc of the changed file.
        EXPECT_EQ(CksumOutputCompare(listed.substr(0, listed.find(' ')).c_str(), "12"), kMismatch);
        // Writing through the dangling link would have created this file.
        EXPECT_FALSE(Exists("/tmp/ck/new"));
        if (Exists("/tmp/ck/target")) {
            // The link was replaced and not followed, so the file it pointed to keeps its text.
            EXPECT_EQ(ReadFile("/tmp/ck/target"), expected);
        }
    }
    RemoveTree(kScratch);
}

// Each plant but the directory and the FIFO offers the matching text "123 45", so a refusal must
// come from the kind, owner or link count of the file and not from its content. The hard link
// belongs to root and is a regular file, yet its second name is enough to refuse it. The FIFO must
// give the open error without waiting for a writer.
TEST(CksumCompare, OnlyTheSystemsOwnScratchIsRead) {
    // The listed fields stand in each; only root's own regular file is read.
    AddUser("intruder", 1000, 1000);
    WriteFile("/tmp/fields", "123 45\n");
    struct Plant {
        const char *name;
        std::function<void()> make;
        int result;
    };
    const Plant plants[] = {
        {"root's file", [] { WriteFile(kScratch, "123 45\n"); }, kOk},
        {"other user's file",
         [] {
             WriteFile(kScratch, "123 45\n", 0666);
             ASSERT_EQ(chown(kScratch, 1000, 1000), 0);
         },
         kOpen},
        {"link to root's file", [] { MakeLink("/tmp/fields", kScratch); }, kOpen},
        {"second link of root's file", [] { ASSERT_EQ(link("/tmp/fields", kScratch), 0); }, kOpen},
        {"fifo", [] { MakeNode(kScratch, S_IFIFO); }, kOpen},
        {"directory", [] { MakeDirs(kScratch); }, kOpen},
    };
    for (const Plant &p : plants) {
        SCOPED_TRACE(p.name);
        // Removed before each plant, since creating a link or a node fails when the name is taken.
        RemoveTree(kScratch);
        p.make();
        EXPECT_EQ(CksumOutputCompare("123", "45"), p.result);
    }
    RemoveTree(kScratch);
}

// Kibibytes of a field of "/proc/self/status" ("VmRSS", "VmHWM").
long StatusKiB(const std::string &field) {
    const std::string status = ReadFile("/proc/self/status");
    const size_t at = status.find(field + ":");
    // In a line like "VmRSS:   1234 kB", stol skips the blanks after the colon and stops at the
    // unit. An absent field gives -1.
    return at == std::string::npos ? -1 : std::stol(status.substr(at + field.size() + 1));
}

TEST_F(CksumDir, EndlessLineRefusedInFixedMemory) {
    // A list whose second line is 1 GiB long (a sparse file: the test costs
    // neither disk nor memory): refused as a line over 511 characters, with
    // the resident memory of the verifying process growing by little.
    const std::string list = Path(CKSUM_LIST_NAME);
    // The first text makes the endless line the very first one; the second puts a valid entry
    // before it, so a reader that has already accepted a line is tried as well.
    for (const std::string &head : {std::string("1 1 a 1 1"), EntryA() + "1 1 a 1 1"}) {
        SCOPED_TRACE(head.size());
        WriteList(head);
        // Growing the file appends zero bytes without a line feed, so the last line runs to the
        // end of the 1 GiB.
        ASSERT_EQ(truncate(list.c_str(), off_t{1} << 30), 0);
        // Measured in a child process, so the peak that earlier tests reached in this one does not
        // count.
        RunResult r = RunInChild([] {
            // The peak starts again from what is resident now.
            WriteFile("/proc/self/clear_refs", "5");
            const long before = StatusKiB("VmRSS");
            const int result = CksumCheckDir(kDir);
            // The difference between the peak and the resident size before the check is what the
            // check itself needed.
            std::printf("%d %ld", result, StatusKiB("VmHWM") - before);
        });
        ASSERT_EQ(r.status, 0) << r.err;
        int result = -1;
        long grown = -1;
        ASSERT_EQ(std::sscanf(r.out.c_str(), "%d %ld", &result, &grown), 2) << r.out;
        EXPECT_EQ(result, kMismatch);
        // A negative difference would mean that a field was missing or the peak was not reset, and
        // the limit below would then prove nothing.
        EXPECT_GE(grown, 0);
        // The limit is 4096 KiB, that is 4 MiB, against a line of 1 GiB.
        EXPECT_LT(grown, 4 << 10) << "KiB resident beyond the start";
    }
}

TEST_F(CksumDir, FullScratchFileSystem) {
    // The list's directory lives elsewhere; /tmp has no room for the output.
    RemoveTree("/srv/ck");
    WriteFile("/srv/ck/a", a_);
    MakeNode("/srv/ck/fifo", S_IFIFO);
    // The new mount hides what is under "/tmp", the fixture's tree included, which is why the
    // files of this test stand in "/srv".
    MountTmpfs("/tmp", 64 << 10);
    int fd = open("/tmp/filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::string block(1 << 20, 'x');
    // A 1 MiB block cannot fit into 64 KiB, so a short count or an error shows that the file
    // system is now full.
    ASSERT_LT(write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    close(fd);
    WriteFile("/srv/ck/" CKSUM_LIST_NAME, Line(ToolFields("/srv/ck/a"), "a", 14, ByteSum(a_, 2)));
    // The two kinds of entry fail with different codes: the tool's output that does not fit is a
    // write error, while the line for a FIFO, made without the tool, ends in the pipe error.
    EXPECT_EQ(CksumCheckDir("/srv/ck"), static_cast<int>(ERR_WRITE));
    WriteFile("/srv/ck/" CKSUM_LIST_NAME, "0 0 fifo 0 1824\n");
    EXPECT_EQ(CksumCheckDir("/srv/ck"), kPipe);
    ASSERT_EQ(unlink("/tmp/filler"), 0);
    // The list is the one that just failed, so the missing room was the only cause.
    EXPECT_EQ(CksumCheckDir("/srv/ck"), kOk);
}

// --- the spot sample ---------------------------------------------------------------

TEST_F(CksumDir, SampleOfEachKindOfFile) {
    // offset_in is what the caller passes, a listed offset field or a negative number for a random
    // position; position, sum and size are expected back on success.
    struct Case {
        std::string name;
        int64_t offset_in;
        int result;
        int64_t position, sum, size;
    };
    // For "a", with 12 bytes, the field 20 gives position 8, the last with four bytes behind it.
    // Field 21 gives 9, which is moved back by four to 5, and 24 gives 12, moved back to 8. Field
    // 25 lies beyond that and is a read error. In "sub/b", with 4 bytes, moving back stops at 0. A
    // field below the size would mean a negative position and is refused as a bad offset.
    const Case cases[] = {
        {"fifo", 999, kOk, 51, 1824, 0},
        {"fifo", -1, kOk, 51, 1824, 0},
        {"chr", 0, kOk, 130, 1814, 0},
        {"blk", 5, kOk, 117, 2552, 0},
        {"empty", 40, kOk, 0, 2767, 0},
        {"empty", -1, kOk, 0, 2767, 0},
        // A link's own length; nothing is read, the sum is the position.
        {"link11", 11, kOk, 0, 0, 11},
        {"link11", 30, kOk, 19, 19, 11},
        {"link11", 10, kBadOffset, 0, 0, 0},
        {"link_dangling", 9, kOk, 2, 2, 7},
        // Bytes are unsigned.
        {"high", 5, kOk, 0, 0xff + 0xfe + 0x80 + 0x01, 5},
        {"high", 6, kOk, 1, 0xfe + 0x80 + 0x01 + 0x7f, 5},
        // Three bytes: every fitting offset samples from 0, the rest cannot be read.
        {"three", 3, kOk, 0, 294, 3},
        {"three", 5, kOk, 0, 294, 3},
        {"three", 7, kOk, 0, 294, 3},
        {"three", 8, kRead, 0, 0, 0},
        {"three", 2, kBadOffset, 0, 0, 0},
        // Four bytes are kept inside the file.
        {"a", 12 + 8, kOk, 8, ByteSum(a_, 8), 12},
        {"a", 12 + 9, kOk, 5, ByteSum(a_, 5), 12},
        {"a", 12 + 12, kOk, 8, ByteSum(a_, 8), 12},
        {"a", 12 + 13, kRead, 0, 0, 0},
        {"a", 999999999999999, kRead, 0, 0, 0},
        {"sub/b", 4 + 1, kOk, 0, 4 * 'b', 4},
        {"sub/b", 4 + 3, kOk, 0, 4 * 'b', 4},
        {"sub/b", 4 + 4, kOk, 0, 4 * 'b', 4},
        {"sub/b", 4 + 5, kRead, 0, 0, 0},
        {"missing", 0, kStat, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.offset_in));
        // The -7 is a marker that no call returns, so the branch for failures can show that all
        // three outputs were left untouched.
        int64_t offset = c.offset_in, sum = -7, size = -7;
        EXPECT_EQ(CksumFileSample(Path(c.name).c_str(), &offset, &sum, &size), c.result);
        if (c.result == kOk) {
            EXPECT_EQ(offset, c.position);
            EXPECT_EQ(sum, c.sum);
            EXPECT_EQ(size, c.size);
        } else {
            EXPECT_EQ(offset, c.offset_in);
            EXPECT_EQ(sum, -7);
            EXPECT_EQ(size, -7);
        }
    }
    // One variable serves for all outputs, since these calls must fail on their arguments before
    // anything is sampled.
    int64_t v = 0;
    EXPECT_EQ(CksumFileSample(nullptr, &v, &v, &v), static_cast<int>(ERR_EMPTY_PATH));
    EXPECT_EQ(CksumFileSample("", &v, &v, &v), static_cast<int>(ERR_EMPTY_PATH));
    EXPECT_EQ(CksumFileSample(Path("a").c_str(), &v, nullptr, &v), static_cast<int>(ERR_BAD_PARAM));
}

TEST_F(CksumDir, RandomSampleStaysInsideAndReadsThere) {
    // Every byte's value is its position, so the sum shows where it was read.
    std::string content;
    for (int i = 0; i < 200; ++i)
        content += static_cast<char>(i);
    // With 200 bytes no value repeats, and the last start with four bytes behind it is 196.
    WriteFile(Path("ramp"), content);
    bool saw_low = false, saw_high = false;
    // A start is low for 50 of the 197 positions and high for 46 of them, so with an even spread
    // 500 draws miss neither end in practice.
    for (int i = 0; i < 500; ++i) {
        // Set back to -1 in each pass, because the call stores the chosen position there and a
        // later call would take it for a listed offset.
        int64_t offset = -1, sum = 0, size = 0;
        ASSERT_EQ(CksumFileSample(Path("ramp").c_str(), &offset, &sum, &size), 0);
        ASSERT_GE(offset, 0);
        ASSERT_LE(offset, 196);
        // Reading at o gives o + (o+1) + (o+2) + (o+3) = 4o + 6, so the sum proves that the
        // reported position is the one that was read.
        EXPECT_EQ(sum, 4 * offset + 6);
        saw_low = saw_low || offset < 50;
        saw_high = saw_high || offset > 150;
    }
    EXPECT_TRUE(saw_low && saw_high);
}

TEST(CksumSample, SeekBeyondTheFileSystemLimit) {
    // ext2 with 1 KiB blocks cannot address an offset of 10^14.
    LoopImage image("/tmp/ck/ext2.img", 8 << 20, "ext2");
    image.Mount("/tmp/ck/mnt", "ext2");
    WriteFile("/tmp/ck/mnt/f", "data");
    // The file has 4 bytes, but the seek to the position comes before any read, so the error is
    // that of the seek and not the read error which other oversized offsets give.
    int64_t offset = 100000000000000, sum = 0, size = 0;
    EXPECT_EQ(CksumFileSample("/tmp/ck/mnt/f", &offset, &sum, &size), static_cast<int>(ERR_LSEEK));
    image.Unmount("/tmp/ck/mnt");
}

// --- the comparison with the tool's output ----------------------------------------

TEST(CksumCompare, FirstTwoFieldsAsText) {
    struct Case {
        const char *name;
        std::string scratch;
        const char *crc;
        const char *size;
        int result;
    };
    // "one field" asks for an empty size, which must not pass for a missing field. The
    // 16-character crc equals the listed one letter for letter and is still refused, because a
    // field may have at most 15.
    const Case cases[] = {
        {"equal", "123 45 /x/y\n", "123", "45", kOk},
        {"no line feed", "123 45", "123", "45", kOk},
        {"leading blanks", " \t123\t \t45\n", "123", "45", kOk},
        {"crc differs", "123 45\n", "124", "45", kMismatch},
        {"size differs", "123 45\n", "123", "44", kMismatch},
        {"leading zero", "0123 45\n", "123", "45", kMismatch},
        {"listed with leading zero", "123 45\n", "123", "045", kMismatch},
        {"prefix only", "1234 45\n", "123", "45", kMismatch},
        {"one field", "123\n", "123", "", kMismatch},
        {"empty", "", "123", "45", kMismatch},
        {"empty first line", "\n123 45\n", "123", "45", kMismatch},
        {"15 characters", "123456789012345 45\n", "123456789012345", "45", kOk},
        {"16 characters", "1234567890123456 45\n", "1234567890123456", "45", kMismatch},
        {"second line not read", "1 2\n123 45\n", "123", "45", kMismatch},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(kScratch, c.scratch);
        EXPECT_EQ(CksumOutputCompare(c.crc, c.size), c.result);
    }
    EXPECT_EQ(CksumOutputCompare(nullptr, "45"), static_cast<int>(ERR_BAD_PARAM));
    // Removed at the end, which also shows that an absent scratch file is an open error and not a
    // mismatch.
    ASSERT_EQ(unlink(kScratch), 0);
    EXPECT_EQ(CksumOutputCompare("123", "45"), kOpen);
}

}  // namespace
