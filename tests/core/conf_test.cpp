#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <vlibc/conf.h>
#include <vlibc/err.h>

#include "appliance.h"

using namespace vorn::test;

namespace {

const std::string kDefaults = "/etc.defaults/vorninfo.conf";
const std::string kRunning = "/etc/vorninfo.conf";
const std::string kDual = "/tmp/.dualhead";
const std::string kNotDual = "/tmp/.not.dualhead";
const std::string kSdr = "/tmp/.systemdr.running";
const std::string kNotSdr = "/tmp/.systemdr.not.running";
const std::vector<std::string> kMarkers = {kDual, kNotDual, kSdr, kNotSdr};

// Every flag query, named by its key.
struct Query {
    const char *key;
    int (*ask)();
};
const Query kQueries[] = {
    {"usbunit", VLIBCConfIsUsbunit},
    {"supportraid", VLIBCConfSupportRaid},
    {"blockm2sata", VLIBCConfIsBlockM2Sata},
    {"root_on_isolated_disk", VLIBCConfIsRootOnIsolatedDisk},
    {"support_disk_compatibility", VLIBCConfSupportDiskCompatibility},
    {"support_disk_status_debug", VLIBCConfSupportDiskStatusDebug},
    {"support_multipath", VLIBCConfSupportMultipath},
    {"supportnvme", VLIBCConfSupportNVMe},
    {"supportsas", VLIBCConfSupportSAS},
    {"support_vorndrive_ability", VLIBCConfSupportVornDriveAbility},
    {"ali_zem", VLIBCConfIsAliZem},
    {"supportuart2", VLIBCConfSupportUart2},
    {"vornbios", VLIBCConfIsVirtualPlatform},
    {"support_dual_head", VLIBCConfSupportDualHead},
    {"runsystemdr", VLIBCConfSystemdrRunning},
};
constexpr size_t kPlainCount = 10;  // the first rows: case-insensitive "yes"

// Lines setting every case-insensitive flag to `value`.
std::string PlainKeys(const std::string &value) {
    std::string text;
    for (size_t i = 0; i < kPlainCount; ++i)
        text += std::string(kQueries[i].key) + "=" + value + "\n";
    return text;
}

const std::string kAllPlain =
    "usbunit supportraid blockm2sata root_on_isolated_disk support_disk_compatibility "
    "support_disk_status_debug support_multipath supportnvme supportsas "
    "support_vorndrive_ability";

// The keys of the flags that answer 1, in table order, as one line.
std::string AskAll() {
    std::string yes;
    for (const Query &q : kQueries) {
        int answer = q.ask();
        if (answer != 0 && answer != 1)
            return "bad answer " + std::to_string(answer) + " from " + q.key;
        if (answer == 1)
            yes += (yes.empty() ? "" : " ") + std::string(q.key);
    }
    return yes;
}

// Asks every flag in a fresh process.
std::string AskAllInChild() {
    RunResult r = RunInChild([] { std::fputs(AskAll().c_str(), stdout); });
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// Writes a file, or removes it when there is no content.
void PutFile(const std::string &path, const std::optional<std::string> &content) {
    if (content)
        WriteFile(path, *content);
    else
        unlink(path.c_str());
}

std::vector<std::string> PresentMarkers() {
    std::vector<std::string> present;
    for (const std::string &m : kMarkers)
        if (Exists(m))
            present.push_back(m);
    return present;
}

void RemoveMarkers() {
    for (const std::string &m : kMarkers)
        unlink(m.c_str());
}

struct FlagCase {
    const char *name;
    std::optional<std::string> defaults;  // none: no defaults file
    std::optional<std::string> running;   // none: no running settings file
    std::vector<std::string> markers_before;
    std::string answers_yes;
    std::vector<std::string> markers_after;
};

}  // namespace

TEST(ConfFlags, TableOfFilesAndMarkers) {
    const std::string all_yes = PlainKeys("yes") +
                                "ali_zem=yes\nsupportuart2=yes\nvornbios=vgx64\n"
                                "support_dual_head=yes\n";
    const std::string none;
    const FlagCase cases[] = {
        {"all yes",
         all_yes,
         "runsystemdr=yes\n",
         {},
         kAllPlain + " ali_zem supportuart2 vornbios support_dual_head runsystemdr",
         {kDual, kSdr}},
        {"capitals: only case-insensitive flags",
         PlainKeys("YES") + "ali_zem=YES\nsupportuart2=YES\nvornbios=VGX64\n"
                            "support_dual_head=YES\n",
         "runsystemdr=Yes\n",
         {},
         kAllPlain + " support_dual_head runsystemdr",
         {kDual, kSdr}},
        {"quotes and blanks trimmed",
         PlainKeys(" \"yes\" \t") + "ali_zem=\"yes\"\nsupportuart2= yes\r\n"
                                    "vornbios = \"nextvgx64\"\nsupport_dual_head = \"yes\"\n",
         std::nullopt,
         {},
         kAllPlain + " ali_zem supportuart2 vornbios support_dual_head",
         {kDual, kNotSdr}},
        {"values that only begin with the answer",
         PlainKeys("yes1") + "ali_zem=yess\nsupportuart2=yes!\nvornbios=vgx64x\n"
                             "support_dual_head=yes1\n",
         "runsystemdr=yesyes\n",
         {},
         none,
         {kNotDual, kNotSdr}},
        {"values too long for their buffer",
         PlainKeys("yes12") + "ali_zem=" + std::string(16, 'y') +
             "\nsupport_dual_head=" + std::string(600, 'y') + "\n",
         "runsystemdr=" + std::string(600, 'y') + "\n",
         {},
         none,
         {kNotDual, kNotSdr}},
        {"the first occurrence counts",
         PlainKeys("no") + PlainKeys("yes") +
             "ali_zem=\nali_zem=yes\nvornbios=vgcloud\n"
             "vornbios=no\nsupport_dual_head=no\n"
             "support_dual_head=yes\n",
         "runsystemdr=\nrunsystemdr=yes\n",
         {},
         "vornbios",
         {kNotDual, kNotSdr}},
        {"keys absent", "other=yes\n", "other=yes\n", {}, none, {kNotDual, kNotSdr}},
        {"no files", std::nullopt, std::nullopt, {}, none, {kNotDual, kNotSdr}},
        {"false markers over the files",
         all_yes,
         "runsystemdr=yes\n",
         {kNotDual, kNotSdr},
         kAllPlain + " ali_zem supportuart2 vornbios",
         {kNotDual, kNotSdr}},
        {"true marker wins over false marker and files", "support_dual_head=no\n",
         "runsystemdr=no\n", kMarkers, "support_dual_head runsystemdr", kMarkers},
        {"true markers without any file",
         std::nullopt,
         std::nullopt,
         {kDual, kSdr},
         "support_dual_head runsystemdr",
         {kDual, kSdr}},
    };
    for (const FlagCase &c : cases) {
        SCOPED_TRACE(c.name);
        PutFile(kDefaults, c.defaults);
        PutFile(kRunning, c.running);
        RemoveMarkers();
        for (const std::string &m : c.markers_before)
            WriteFile(m, "");
        EXPECT_EQ(AskAllInChild(), c.answers_yes);
        EXPECT_EQ(PresentMarkers(), c.markers_after);
    }
}

TEST(ConfFlags, VirtualPlatformNamesMatchExactly) {
    const std::pair<const char *, int> cases[] = {
        {"vgx64", 1}, {"nextvgx64", 1}, {"vgcloud", 1},  {"vgx64 x", 0},
        {"vgx6", 0},  {"xvgx64", 0},    {"vgcloud2", 0}, {"", 0},
    };
    for (auto [value, answer] : cases) {
        SCOPED_TRACE(value);
        WriteFile(kDefaults, std::string("vornbios=") + value + "\n");
        RunResult r = RunInChild([] { std::printf("%d", VLIBCConfIsVirtualPlatform()); });
        EXPECT_EQ(r.out, std::to_string(answer));
    }
}

TEST(ConfFlags, DefaultsKeyReadOnEveryCall) {
    const std::pair<const char *, int> cases[] = {
        {"k=yes\n", 1},   {"k=YeS\n", 1},     {"k=\"yes\"\n", 1}, {"k=no\n", 0},
        {"k=yes1\n", 0},  {"k=\nk=yes\n", 0}, {"other=yes\n", 0}, {"#k=yes\n", 0},
        {"k=yes12\n", 0}, {"k = yes \n", 1},
    };
    for (auto [content, answer] : cases) {
        SCOPED_TRACE(content);
        WriteFile(kDefaults, content);
        EXPECT_EQ(VLIBCConfDefKeyIsYes("k"), answer);
    }
    EXPECT_EQ(VLIBCConfDefKeyIsYes(nullptr), 0);
    unlink(kDefaults.c_str());
    EXPECT_EQ(VLIBCConfDefKeyIsYes("k"), 0);
}

TEST(ConfFlags, AnswersKeptForTheProcess) {
    // Asked once, every flag but the system-DR one keeps its answer for the
    // process whatever happens to the files and markers afterwards.
    WriteFile(kDefaults, PlainKeys("yes") +
                             "ali_zem=yes\nsupportuart2=yes\nvornbios=vgcloud\n"
                             "support_dual_head=yes\n");
    WriteFile(kRunning, "runsystemdr=yes\n");
    const std::string all = kAllPlain + " ali_zem supportuart2 vornbios support_dual_head";
    RunResult r = RunInChild([] {
        std::printf("%s|", AskAll().c_str());
        WriteFile(kDefaults, PlainKeys("no") +
                                 "ali_zem=no\nsupportuart2=no\nvornbios=no\n"
                                 "support_dual_head=no\n");
        WriteFile(kRunning, "runsystemdr=no\n");
        RemoveMarkers();
        std::printf("%s", AskAll().c_str());
    });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, all + " runsystemdr|" + all);
    // The system-DR answer was worked out again and left its new marker; the
    // dual-head marker removed above was not written again by the same process.
    EXPECT_EQ(PresentMarkers(), std::vector<std::string>{kNotSdr});
    EXPECT_EQ(AskAllInChild(), "");
}

TEST(ConfFlags, FailedReadRememberedAsFalse) {
    unlink(kDefaults.c_str());
    RunResult r = RunInChild([] {
        std::printf("%s|", AskAll().c_str());
        WriteFile(kDefaults, PlainKeys("yes") +
                                 "ali_zem=yes\nsupportuart2=yes\n"
                                 "vornbios=vgx64\nsupport_dual_head=yes\n");
        unlink(kNotDual.c_str());
        std::printf("%s", AskAll().c_str());
    });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "|");
}

TEST(ConfFlags, MarkersCarryAnswersAcrossProcesses) {
    auto dual_head = [] {
        return RunInChild([] { std::printf("%d", VLIBCConfSupportDualHead()); }).out;
    };
    auto systemdr = [] {
        return RunInChild([] { std::printf("%d", VLIBCConfSystemdrRunning()); }).out;
    };
    WriteFile(kDefaults, "support_dual_head=yes\n");
    WriteFile(kRunning, "runsystemdr=yes\n");
    EXPECT_EQ(dual_head(), "1");
    EXPECT_EQ(systemdr(), "1");
    WriteFile(kDefaults, "support_dual_head=no\n");
    WriteFile(kRunning, "runsystemdr=no\n");
    EXPECT_EQ(dual_head(), "1");  // the markers answer now
    EXPECT_EQ(systemdr(), "1");
    RemoveMarkers();
    EXPECT_EQ(dual_head(), "0");
    EXPECT_EQ(systemdr(), "0");
    WriteFile(kDefaults, "support_dual_head=yes\n");
    WriteFile(kRunning, "runsystemdr=yes\n");
    EXPECT_EQ(dual_head(), "0");
    EXPECT_EQ(systemdr(), "0");
    EXPECT_EQ(PresentMarkers(), (std::vector<std::string>{kNotDual, kNotSdr}));
}

TEST(ConfFlags, MarkerOfAnotherUserIsIgnored) {
    // Any user can write "/tmp": a marker that is not root's own says nothing.
    WriteFile(kDefaults, "support_dual_head=no\n");
    WriteFile(kDual, "");
    ASSERT_EQ(chown(kDual.c_str(), 1000, 1000), 0);
    EXPECT_EQ(VLIBCConfSupportDualHead(), 0);
    EXPECT_EQ(PresentMarkers(), (std::vector<std::string>{kDual, kNotDual}));
}

TEST(ConfFlags, MarkerThatCannotBeCreated) {
    // What cannot be removed at the marker's place (a directory with content)
    // leaves no marker: the answer comes from the file and stands, and the
    // failure is logged.
    WriteFile(kDefaults, "support_dual_head=yes\n");
    WriteFile(kDual + "/content", "");
    SyslogCapture log;
    EXPECT_EQ(VLIBCConfSupportDualHead(), 1);
    EXPECT_TRUE(Exists(kDual + "/content"));
    EXPECT_TRUE(log.Contains(R"(^conf_marker_flags\.cpp:\d+ Failed to touch '/tmp/\.dualhead'$)"));
    EXPECT_EQ(log.Lines().size(), 1u);
    RemoveTree(kDual);
}

TEST(ConfFlags, OnlyTheSystemsOwnMarkersCount) {
    // Each marker, planted against what the file says: root's own file is the
    // answer; another user's file or a link counts as absent, so the file
    // answers and its marker is left as root's own (a link's target is
    // neither followed nor changed).
    AddUser("intruder", 1000, 1000);
    struct Marker {
        std::string path;
        int (*ask)();
        int answer;        // the marker's
        std::string conf;  // saying the opposite
        std::string left;  // the marker the file's answer leaves
    };
    const Marker markers[] = {
        {kDual, VLIBCConfSupportDualHead, 1, "support_dual_head=no\n", kNotDual},
        {kNotDual, VLIBCConfSupportDualHead, 0, "support_dual_head=yes\n", kDual},
        {kSdr, VLIBCConfSystemdrRunning, 1, "runsystemdr=no\n", kNotSdr},
        {kNotSdr, VLIBCConfSystemdrRunning, 0, "runsystemdr=yes\n", kSdr},
    };
    enum Kind { kRootFile, kForeignFile, kLink };
    for (const Marker &m : markers) {
        for (Kind kind : {kRootFile, kForeignFile, kLink}) {
            SCOPED_TRACE(m.path + " as " + std::to_string(kind));
            RemoveMarkers();
            WriteFile(kDefaults, m.conf);
            WriteFile(kRunning, m.conf);
            WriteFile("/var/marker-target", "");
            if (kind == kLink) {
                ASSERT_EQ(symlink("/var/marker-target", m.path.c_str()), 0);
            } else {
                WriteFile(m.path, "", 0666);
                if (kind == kForeignFile) {
                    ASSERT_EQ(chown(m.path.c_str(), 1000, 1000), 0);
                }
            }
            int (*ask)() = m.ask;
            RunResult r = RunInChild([ask] { std::printf("%d", ask()); });
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, std::to_string(kind == kRootFile ? m.answer : 1 - m.answer));
            if (kind != kRootFile) {
                struct stat st {};
                ASSERT_EQ(lstat(m.left.c_str(), &st), 0);
                EXPECT_TRUE(S_ISREG(st.st_mode));
                EXPECT_EQ(st.st_uid, 0u);
            }
            EXPECT_EQ(ReadFile("/var/marker-target"), "");
        }
    }
    // Another user's file at the marker the file's answer leaves is replaced
    // by root's own.
    RemoveMarkers();
    WriteFile(kDefaults, "support_dual_head=yes\n");
    WriteFile(kDual, "", 0666);
    ASSERT_EQ(chown(kDual.c_str(), 1000, 1000), 0);
    RunResult r = RunInChild([] { std::printf("%d", VLIBCConfSupportDualHead()); });
    EXPECT_EQ(r.out, "1");
    struct stat st {};
    ASSERT_EQ(lstat(kDual.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    RemoveMarkers();
}

namespace {

struct Pty {
    int master = -1;
    int slave = -1;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~Pty() {
        close(slave);
        close(master);
    }
};

}  // namespace

TEST(SerialPort, SetsUpATerminal) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    // Start from settings that differ in every field the set-up touches.
    struct termios before;
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    cfsetispeed(&before, B115200);
    cfsetospeed(&before, B115200);
    before.c_cflag = (before.c_cflag & ~CSIZE) | CS7 | CSTOPB | PARENB | PARODD | CRTSCTS | HUPCL;
    before.c_cflag &= ~CLOCAL;
    before.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    before.c_iflag = ICRNL | IXON | IGNBRK;
    before.c_oflag = OPOST | ONLCR;
    before.c_cc[VMIN] = 7;
    before.c_cc[VTIME] = 3;
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &before), 0);
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    ASSERT_EQ(cfgetospeed(&before), B115200);  // the terminal kept them
    // A pseudo-terminal always has 8 bits without parity and the receiver on;
    // the stop bits, flow control and modem lines are its own to keep.
    ASSERT_EQ(before.c_cflag & (CSTOPB | CRTSCTS | CLOCAL),
              static_cast<tcflag_t>(CSTOPB | CRTSCTS));
    ASSERT_NE(before.c_lflag & ICANON, 0u);

    ASSERT_EQ(VLIBCSerialPortInit(pty.slave), 0);

    struct termios after;
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(cfgetispeed(&after), B9600);
    EXPECT_EQ(cfgetospeed(&after), B9600);
    EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(after.c_cflag & (CSTOPB | PARENB | CRTSCTS), 0u);
    EXPECT_EQ(after.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_EQ(after.c_cflag & HUPCL, before.c_cflag & HUPCL);  // not the set-up's business
    EXPECT_EQ(after.c_lflag, 0u);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
    EXPECT_EQ(after.c_cc[VINTR], before.c_cc[VINTR]);

    // Raw mode in effect: what the other end writes arrives without a line end.
    ASSERT_EQ(write(pty.master, "ab", 2), 2);
    char buf[8] = {};
    ASSERT_EQ(read(pty.slave, buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "ab");
}

TEST(SerialPort, NotATerminalOrNoDescriptor) {
    WriteFile("/tmp/plain", "x");
    int fd = open("/tmp/plain", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(VLIBCSerialPortInit(fd), 0);
    close(fd);
    EXPECT_EQ(ReadFile("/tmp/plain"), "x");
    EXPECT_EQ(VLIBCSerialPortInit(fd), 0);  // closed: the attributes cannot even be read
    EXPECT_EQ(VLIBCSerialPortInit(-1), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
}

TEST(Banner, OneLineWithVersionAndBuildYear) {
    RunResult r = RunInChild(VLIBCBannerPrint);
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(
        std::regex_match(r.out, m, std::regex(R"(^(updater (\S+), [^\n]*?)(\d{4})( [^\n]+)\n$)")))
        << r.out;
    EXPECT_EQ(m[2].str(), VORN_UPDATER_VERSION);
    const int year = std::stoi(m[3].str());
    const time_t now = time(nullptr);
    struct tm today;
    localtime_r(&now, &today);
    EXPECT_GE(year, 2024);
    EXPECT_LE(year, today.tm_year + 1900);

    // The fixed texts are not stored as plain strings in the program.
    const std::string program = ReadFile("/proc/self/exe");
    EXPECT_EQ(program.find(m[1].str()), std::string::npos);
    EXPECT_EQ(program.find(m[4].str()), std::string::npos);
}
