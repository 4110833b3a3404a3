/*
 * Checks how the credential functions and the critical section macros change the ids, groups,
 * errno and log of a process. Most checks compare a one-line text of the real, effective and saved
 * ids plus the groups with an expected string. A switch for good cannot be taken back, so those
 * run in a child process that sends its text to the parent, while some effective-only switches run
 * in the test process itself. The fixture creates the accounts and brings the process back to
 * effective root after a test. Nearly all of this needs a start as root.
 */
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <regex>
#include <string>
#include <vector>

#include <vlibc/cred.h>

#include "appliance.h"

using namespace vorn::test;

namespace {

constexpr uid_t kUser = 4242;   // "vornuser", also in group "vornextra"
constexpr gid_t kExtra = 4343;  //
constexpr uid_t kOther = 4300;  // "vornother"
// Log expectations compare the whole priority value, so the facility has to be part of it.
constexpr int kAuthInfo = LOG_AUTH | LOG_INFO;
constexpr int kAuthErr = LOG_AUTH | LOG_ERR;

// "uid R E S gid R E S groups G,G": what the process runs as.
std::string Ids() {
    uid_t ru, eu, su;
    gid_t rg, eg, sg;
    getresuid(&ru, &eu, &su);
    getresgid(&rg, &eg, &sg);
    // With size 0, getgroups only answers the count. The second call fills the vector, and its
    // answer trims the vector to what was really written.
    std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr)));
    groups.resize(static_cast<size_t>(getgroups(static_cast<int>(groups.size()), groups.data())));
    // Sorting makes the text independent of the order in which the system reports the groups.
    std::sort(groups.begin(), groups.end());
    std::string text = "uid " + std::to_string(ru) + " " + std::to_string(eu) + " " +
                       std::to_string(su) + " gid " + std::to_string(rg) + " " +
                       std::to_string(eg) + " " + std::to_string(sg) + " groups ";
    // The comma goes in front of each group but the first: 4242 and 4343 give "4242,4343". Without
    // groups the text ends in "groups " with its trailing space.
    for (size_t i = 0; i < groups.size(); ++i)
        text += (i ? "," : "") + std::to_string(groups[i]);
    return text;
}

// Ends right after "groups " so that it stands for root without supplementary groups, and a test
// can append a list, as in kRoot + "4300".
const std::string kRoot = "uid 0 0 0 gid 0 0 0 groups ";
// Real and saved ids are still 0 here, which is what lets the process become root again.
const std::string kUserEffective = "uid 0 4242 0 gid 0 4242 0 groups 4242,4343";
// With 4242 in all three places no id of root is left to return to.
const std::string kUserForGood = "uid 4242 4242 4242 gid 4242 4242 4242 groups 4242,4343";

// Runs `body` in a child and answers the ids it reports.
std::string InChild(const std::function<bool()> &body) {
    // The body runs in the child because it may give up root for good, which would spoil the test
    // process for later tests.
    ChildProcess child([&](ChildProcess &self) {
        bool ok = body();
        // The ids are read after the body has returned, so the line also shows what a failed call
        // left behind, for example "false uid 0 0 0 gid 0 0 0 groups ".
        self.Send((ok ? "true " : "false ") + Ids());
        return 0;
    });
    std::string line = child.Receive();
    EXPECT_EQ(child.Wait(), 0);
    return line;
}

passwd Record(const char *name) {
    passwd *pw = getpwnam(name);
    // EXPECT is used because ASSERT only works in functions that return void. An unknown name thus
    // fails the test but still yields an empty record instead of a null dereference.
    EXPECT_NE(pw, nullptr) << name;
    return pw ? *pw : passwd{};
}

void MakeOwned(const std::string &path, uid_t uid, gid_t gid) {
    WriteFile(path, "#!/bin/sh\n", 0755);
    // Ownership changes after writing, while the file still belongs to the creating process. As
    // chown follows links, a test that wants a link with its own owner uses lchown itself.
    ASSERT_EQ(chown(path.c_str(), uid, gid), 0);
}

// Log lines of one kind: message and priority.
std::vector<std::pair<std::string, int>> Lines(SyslogCapture &log) {
    // Reducing a log line to a pair lets a whole log be compared with an expected vector in one
    // step, which checks count and order as well.
    std::vector<std::pair<std::string, int>> out;
    for (const SyslogCapture::Line &line : log.Lines())
        out.emplace_back(line.message, line.priority);
    return out;
}

std::string At(int line, const std::string &text) {
    return "core/cred_test.cpp:" + std::to_string(line) + " " + text;
}

class CredentialsTest : public testing::Test {
  protected:
    void SetUp() override {
        // The accounts are added only if the first one is missing, so a test that finds them in
        // place does not add them twice.
        if (!getpwnam("vornuser")) {
            AddUser("vornuser", kUser, kUser);
            AddGroup("vornuser", kUser);
            AddGroup("vornextra", kExtra, {"vornuser"});
            AddUser("vornother", kOther, kOther);
            AddGroup("vornother", kOther);
        }
        // The expected strings for root assume an empty group list, whatever the test process was
        // started with.
        setgroups(0, nullptr);
    }
    // Tests that switch only the effective ids in this process end as root.
    void TearDown() override {
        // Effective root has to come back first, since setgroups is refused without privilege.
        CredentialsSetEffective(0, 0);
        setgroups(0, nullptr);
    }
};

}  // namespace

TEST_F(CredentialsTest, EffectiveOnlySwitchesAndRegainsRoot) {
    ASSERT_EQ(Ids(), kRoot);
    // The argument true asks for a switch of the effective ids only, so real and saved ids stay 0.
    ASSERT_TRUE(CredentialsApplyByName("vornuser", true));
    EXPECT_EQ(Ids(), kUserEffective);

    // From one user to another: root first, then the other's groups and ids.
    ASSERT_TRUE(ResetCredentialsByName(std::string("vornother"), true));
    EXPECT_EQ(Ids(), "uid 0 4300 0 gid 0 4300 0 groups 4300");

    ASSERT_TRUE(CredentialsSetEffective(0, 0));
    EXPECT_EQ(Ids(), kRoot + "4300");  // the groups stay replaced
    // Asking for root again while already root succeeds too.
    EXPECT_TRUE(CredentialsSetEffective(0, 0));
}

TEST_F(CredentialsTest, ExecutableOwnerDecidesTheWay) {
    MakeOwned("/tmp/group1", kUser, 1);
    MakeOwned("/tmp/owngroup", kUser, kUser);
    MakeOwned("/tmp/rootfile", 0, 0);
    ASSERT_EQ(symlink("/tmp/rootfile", "/tmp/link"), 0);
    // lchown changes the link and not its target, so one path has two owners: user 4242 with group
    // 1 for the link, root for the file.
    ASSERT_EQ(lchown("/tmp/link", kUser, 1), 0);

    const struct {
        const char *path;
        bool follow;
        std::string ids;
    } cases[] = {
        {"/tmp/group1", true, kUserEffective},  // group 1: effective only
        {"/tmp/owngroup", true, kUserForGood},  // any other group: for good
        {"/tmp/link", false, kUserEffective},   // the link's own owner
        {"/tmp/link", true, kRoot + "0"},       // the target's owner
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // Every row gets a child of its own, because a switch for good in one row would make the
        // next one fail.
        EXPECT_EQ(InChild([&] { return CredentialsApplyByExecutable(c.path, c.follow); }),
                  "true " + c.ids);
    }
    // An effective-only switch can be followed by one for good, because the saved root id lets the
    // reset become root first.
    EXPECT_EQ(InChild([] {
                  return CredentialsApplyByExecutable(std::string("/tmp/group1"), true) &&
                         ResetCredentialsByExecutable(std::string("/tmp/owngroup"), true);
              }),
              "true " + kUserForGood);
    // The arguments are the owner and then the group: group 1 selects the effective-only way,
    // while user 1 with group 0 does not.
    EXPECT_TRUE(CredentialsIsEffectiveOnlyOwner(kUser, 1));
    EXPECT_FALSE(CredentialsIsEffectiveOnlyOwner(1, 0));
}

TEST_F(CredentialsTest, PermanentSwitchCannotBeUndone) {
    MakeOwned("/tmp/rootfile", 0, 0);
    // Capturing starts before the child does, so that the parent sees the lines the child logs.
    SyslogCapture log;
    EXPECT_EQ(InChild([] {
                  // The record of root is looked up before the switch and then passed to
                  // ResetCredentials, which takes a record and not a name.
                  passwd root = Record("root");
                  // The refusals are negated and chained, so the child answers true only if the
                  // switch worked and all four attempts to return failed.
                  return CredentialsApplyByName("vornuser", false) &&
                         !ResetCredentials(false, root) && !ResetCredentialsByName("root", true) &&
                         !ResetCredentialsByExecutable("/tmp/rootfile", true) &&
                         !CredentialsSetEffective(0, 0);
              }),
              "true " + kUserForGood);
    const std::vector<std::pair<std::string, int>> lines = Lines(log);
    // Four attempts leave three lines: the three reset functions log their refusal,
    // CredentialsSetEffective logs nothing.
    ASSERT_EQ(lines.size(), 3u);
    const char *functions[] = {"ResetCredentials", "ResetCredentialsByName",
                               "ResetCredentialsByExecutable"};
    for (size_t i = 0; i < 3; ++i) {
        // The line number in the message is matched as digits only, so that edits to the logging
        // source do not break the test. The function name must be the one that was called.
        EXPECT_TRUE(std::regex_match(
            lines[i].first, std::regex(R"(credentials\.cpp:\d+ ERROR: You shall not pass by )" +
                                       std::string(functions[i]) + "!")))
            << lines[i].first;
        EXPECT_EQ(lines[i].second, kAuthErr);
    }
}

TEST_F(CredentialsTest, FailuresAreLoggedAndChangeNothing) {
    MakeOwned("/tmp/orphan", 7777, 7777);
    // Each row must answer false, leave the given ids and log exactly one line. In the last row
    // the first switch succeeds and the second is refused, so the ids of vornuser remain.
    const struct {
        std::function<bool()> call;
        const char *message;
        std::string ids;  // afterwards
    } cases[] = {
        {[] { return CredentialsApplyByName("nosuchuser", true); },
         "ERROR: getpwnam(nosuchuser) [Name not found]", kRoot},
        {[] { return ResetCredentialsByName("nosuchuser", false); },
         "ERROR: getpwnam(nosuchuser) [Name not found]", kRoot},
        {[] { return CredentialsApplyByExecutable("/tmp/orphan", true); },
         "ERROR: getpwuid(7777) [UID not found]", kRoot},
        {[] { return CredentialsApplyByExecutable(nullptr, true); },
         "ERROR: path shall NOT be NULL", kRoot},
        {[] { return CredentialsApplyByExecutable("/tmp/none", false); },
         "ERROR: stat(/tmp/none) [No such file or directory]", kRoot},
        {[] { return CredentialsApplyByExecutableForExec("/tmp/orphan", true); },
         "ERROR: getpwuid(7777) [UID not found]", kRoot},
        {[] {
             // Without root the groups cannot be set.
             return CredentialsApplyByName("vornuser", true) &&
                    CredentialsApplyByName("vornother", true);
         },
         "ERROR: initgroups(vornother, 4300) [Operation not permitted]", kUserEffective},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        // A new capture for each row keeps the lines of earlier rows out of the count.
        SyslogCapture log;
        EXPECT_EQ(InChild(c.call), "false " + c.ids);
        const std::vector<std::pair<std::string, int>> lines = Lines(log);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(std::regex_match(lines[0].first, std::regex(R"(credentials\.cpp:\d+ .*)")))
            << lines[0].first;
        // Cutting after the first space removes the place, "credentials.cpp:" and its number, and
        // leaves the text from "ERROR:" on.
        EXPECT_EQ(lines[0].first.substr(lines[0].first.find(' ') + 1), c.message);
        EXPECT_EQ(lines[0].second, kAuthErr);
    }
}

TEST_F(CredentialsTest, ForExecTakesTheOwnerForGood) {
    // Group 1 would give an effective-only switch, which a program could undo.
    MakeOwned("/tmp/group1", kUser, 1);
    // In setresuid and setresgid, -1 leaves an id unchanged, so both calls ask for effective root
    // alone. They fail because neither the real nor the saved id is 0 any more.
    EXPECT_EQ(InChild([] {
                  return CredentialsApplyByExecutableForExec("/tmp/group1", true) &&
                         setresuid(-1, 0, -1) != 0 && setresgid(-1, 0, -1) != 0;
              }),
              "true " + kUserForGood);

    // A program owned by root keeps root.
    MakeOwned("/tmp/rootfile", 0, 0);
    EXPECT_EQ(InChild([] { return CredentialsApplyByExecutableForExec("/tmp/rootfile", true); }),
              "true " + kRoot + "0");

    // A process that already gave up root cannot take another user's ids.
    MakeOwned("/tmp/other", kOther, kOther);
    // Created after the two successful cases, so it only concerns the refused one. The refusal
    // already comes at the groups, before any id changes.
    SyslogCapture log;
    EXPECT_EQ(InChild([] {
                  return CredentialsApplyByName("vornuser", false) &&
                         CredentialsApplyByExecutableForExec("/tmp/other", true);
              }),
              "false " + kUserForGood);
    EXPECT_TRUE(log.Contains(R"(^credentials\.cpp:\d+ ERROR: initgroups\(vornother, 4300\))"));
}

// Adds nothing to the fixture; it gives the tests of the enter and leave macros a suite name of
// their own.
class RootBracketTest : public CredentialsTest {};

TEST_F(RootBracketTest, AsRootChangesAndLogsNothing) {
    SyslogCapture log;
    // A value other than 0 is planted first, so that the 0 afterwards proves that the macro sets
    // errno itself.
    errno = EIO;
    ENTERCriticalSection;
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(Ids(), kRoot);
    errno = EIO;
    LEAVECriticalSection;
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(Ids(), kRoot);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(RootBracketTest, EffectiveUserGetsRootForTheWorkAndBack) {
    WriteFile("/tmp/secret", "s", 0600);
    SyslogCapture log;
    ASSERT_TRUE(CredentialsApplyByName("vornuser", true));
    // Shows that the effective user really cannot read the 0600 file, so the later read succeeds
    // only because of the bracket.
    ASSERT_LT(open("/tmp/secret", O_RDONLY), 0);

    // The macro must stay on the very next line, because the expected log text names it by this
    // number. The same holds for the leave below.
    const int enter = __LINE__ + 1;
    ENTERCriticalSection;
    EXPECT_EQ(errno, 0);
    // Entering raises only the effective ids; the groups remain those of vornuser.
    EXPECT_EQ(Ids(), "uid 0 0 0 gid 0 0 0 groups 4242,4343");
    EXPECT_EQ(ReadFile("/tmp/secret"), "s");
    errno = EIO;
    const int leave = __LINE__ + 1;
    LEAVECriticalSection;
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(Ids(), kUserEffective);

    // Entering logs the group step before the user step. Leaving logs only the user step, although
    // the ids compared above show that the effective group went back as well.
    const std::vector<std::pair<std::string, int>> expected = {
        {At(enter, "WARNING: setresgid(-1, 0, -1)"), kAuthInfo},
        {At(enter, "WARNING: setresuid(-1, 0, -1)"), kAuthInfo},
        {At(leave, "WARNING: setresuid(-1, 0, -1)"), kAuthInfo},
    };
    EXPECT_EQ(Lines(log), expected);
}

TEST_F(RootBracketTest, RefusedEnterStillRunsTheWork) {
    // With group 4242 kept, the group step is refused and no user step is logged. With group 0
    // kept, the group already fits, so the first refusal is that of the user step.
    const struct {
        gid_t gid;  // the group the child keeps for good; 0 skips the group step
        const char *refused;
    } cases[] = {
        {kUser, "setresgid(-1, 0, -1)"},
        {0, "setresuid(-1, 0, -1)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.refused);
        RemoveTree("/tmp/work");
        MakeDirs("/tmp/work", 0777);
        // Unlike the mode given at creation, chmod is not reduced by the umask, so user 4242 can
        // create a file here.
        chmod("/tmp/work", 0777);
        SyslogCapture log;
        ChildProcess child([&](ChildProcess &self) {
            // Groups and group ids go first, because after the user id is given up the process may
            // no longer change them.
            if (setgroups(0, nullptr) != 0 || setresgid(c.gid, c.gid, c.gid) != 0 ||
                setresuid(kUser, kUser, kUser) != 0)
                return 1;
            const int enter = __LINE__ + 1;
            ENTERCriticalSection;
            // Saved at once, since writing the file may change errno.
            int entered = errno;
            WriteFile("/tmp/work/done", "yes");
            LEAVECriticalSection;
            // The parent cannot see the child's variables, so the line number travels in front of
            // the results.
            self.Send(std::to_string(enter) + " " + std::to_string(entered) + " " +
                      std::to_string(errno) + " " + Ids());
            return 0;
        });
        std::string report = child.Receive();
        ASSERT_EQ(child.Wait(), 0);
        // stoi reads the leading digits and stops at the first space, which yields the line
        // number.
        const int enter = std::stoi(report);
        const std::string gid = std::to_string(c.gid);
        const std::string ids =
            "uid 4242 4242 4242 gid " + gid + " " + gid + " " + gid + " groups ";
        // Enter refused (EPERM); leave had nothing to restore (0).
        EXPECT_EQ(report, std::to_string(enter) + " " + std::to_string(EPERM) + " 0 " + ids);
        EXPECT_EQ(ReadFile("/tmp/work/done"), "yes");
        // A refused enter leaves two lines, the failed call and then the macro's name. The leave
        // after it adds none.
        const std::vector<std::pair<std::string, int>> expected = {
            {At(enter, "ERROR: " + std::string(c.refused) + " [Operation not permitted]"),
             kAuthErr},
            {At(enter, "ERROR: ENTERCriticalSection"), kAuthErr},
        };
        EXPECT_EQ(Lines(log), expected);
    }
}

TEST_F(RootBracketTest, RefusedLeaveIsLogged) {
    SyslogCapture log;
    ChildProcess child([](ChildProcess &self) {
        // The number counts three lines down to the leave macro, so nothing may be inserted
        // between here and there. The enter changes nothing as root; the switch for good in
        // between is what makes the leave fail.
        const int leave = __LINE__ + 3;
        ENTERCriticalSection;
        bool dropped = CredentialsApplyByName("vornuser", false);
        LEAVECriticalSection;
        self.Send(std::to_string(leave) + " " + std::to_string(dropped) + " " +
                  std::to_string(errno) + " " + Ids());
        return 0;
    });
    std::string report = child.Receive();
    ASSERT_EQ(child.Wait(), 0);
    const int leave = std::stoi(report);
    // The "1" is the successful switch, followed by the errno that the refused leave reports.
    EXPECT_EQ(report, std::to_string(leave) + " 1 " + std::to_string(EPERM) + " " + kUserForGood);
    const std::vector<std::pair<std::string, int>> expected = {
        {At(leave, "ERROR: setresuid(-1, 0, -1) [Operation not permitted]"), kAuthErr},
        {At(leave, "ERROR: LEAVECriticalSection"), kAuthErr},
    };
    EXPECT_EQ(Lines(log), expected);
}
