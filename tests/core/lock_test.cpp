/*
 * Checks the lock calls of vlibc/lock.h against real files, real flock conflicts and real child
 * processes. A fixture test passes VLIBCFileLock a word that joins row bits with an operation,
 * then looks at the outcome from two sides: the table entries (fp, refcount, mode) and probes that
 * do not use the table, namely a flock on a fresh descriptor and a scan of /proc/self/fd.
 * Contention comes from a child that takes a lock, says "held" and waits for a message, so the
 * parent must receive that word before it goes on. The table belongs to the calling thread, and
 * the fixture closes it after each test. The tests of the calls by path work on a descriptor that
 * the caller owns.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <vlibc/err.h>
#include <vlibc/lock.h>

#include "appliance.h"
#include "wait_record.h"

using namespace vorn::test;

namespace {

const std::string kLockDir = "/run/vornsdk/lock";
// Has to stay below kLockDir: globals like these are initialised in the order in which they are
// defined.
const std::string kHostLock = kLockDir + "/lock_host";
constexpr int kPw = 0x10, kGr = 0x20, kHost = 0x100;
// 5 is 1|4 and 6 is 2|4, the Linux values of LOCK_SH and LOCK_EX, each joined with LOCK_NB. They
// lie below the lowest row bit, 0x10, so one int can carry rows and operation.
constexpr int kShared = 5, kExclusive = 6;

// Returns the live row of the calling thread's table. A bit that no row has ends at the
// terminator, whose bit is 0, so the reference is valid in that case too.
const FILE_LOCK_ENTRY &Entry(uint32_t bit) {
    const FILE_LOCK_ENTRY *entry = VLIBCFileLockTableGet();
    while (entry->bit != bit && entry->bit != 0)
        ++entry;
    return *entry;
}

// Whether a lock of `op` on `path` can be had right now through an open file
// of its own; flock locks of other open files conflict even in one process.
bool Lockable(const std::string &path, int op) {
    // Reading rights are enough even for LOCK_EX, as flock asks for no write access on a local
    // file.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // LOCK_NB turns a conflict into an immediate failure; without it the probe would block for as
    // long as the other side holds the lock.
    bool ok = flock(fd, op | LOCK_NB) == 0;
    // Closing the one descriptor of this open file also gives up a lock that was just gained, so
    // the probe leaves nothing behind.
    close(fd);
    return ok;
}

// Sees the rows of the calling thread alone. A row counts as held if it has a stream or a
// reference, which also catches a row where the two disagree.
bool NothingHeld() {
    for (const FILE_LOCK_ENTRY *entry = VLIBCFileLockTableGet(); entry->bit != 0; ++entry)
        if (entry->fp || entry->refcount != 0)
            return false;
    return true;
}

double SecondsOf(const std::function<void()> &work) {
    // The steady clock does not jump when the wall clock is set, so the time limits in the tests
    // hold.
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Descriptors of this process that are open on a file of the lock directory.
int OpenLockFiles() {
    int count = 0;
    DIR *dir = opendir("/proc/self/fd");
    // The scan's own descriptor is listed too, but its link leads into /proc. The entries "." and
    // ".." are directories, so readlink answers -1 and they drop out.
    while (dirent *d = readdir(dir)) {
        // readlink writes no terminating zero; the zeroed buffer with one byte held back supplies
        // it.
        char target[4096] = {};
        std::string link = std::string("/proc/self/fd/") + d->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 &&
            std::string_view(target).starts_with(kLockDir + "/"))
            ++count;
    }
    closedir(dir);
    return count;
}

// A child that takes `maskAndOp`, says "held", and lets go when told.
int HoldUntilTold(ChildProcess &self, int maskAndOp) {
    // Time-out 0 allows one attempt, so a lock that is already taken ends the child with status 1
    // instead of making it wait.
    if (VLIBCFileLock(maskAndOp, 0) != 0)
        return 1;
    // Sent once the lock is in place: a parent that has this word can rely on the conflict.
    self.Send("held");
    // Blocks until any message comes; its text is not looked at.
    self.Receive();
    return VLIBCFileUnlock(maskAndOp) == 0 ? 0 : 2;
}

// A child that tries `maskAndOp` and reports "<result> <code> <seconds>".
int TryAndReport(ChildProcess &self, int maskAndOp, int timeout) {
    int rc = 0;
    // The clock runs in the child around the lock call itself, so the start of the process does
    // not count towards the parent's limits.
    double seconds = SecondsOf([&] { rc = VLIBCFileLock(maskAndOp, timeout); });
    std::ostringstream out;
    out << rc << ' ' << VLIBCErrGet() << ' ' << seconds;
    self.Send(out.str());
    return 0;
}

struct Report {
    int rc = 0;
    uint32_t code = 0;
    double seconds = 0;
};

// Reads the fields in the order in which TryAndReport wrote them. An empty line leaves zeros, and
// rc 0 then fails a test that expects -1.
Report Parse(const std::string &line) {
    Report r;
    std::istringstream in(line);
    in >> r.rc >> r.code >> r.seconds;
    return r;
}

class FileLockTest : public testing::Test {
  protected:
    void SetUp() override { MakeDirs(kLockDir); }
    // Some tests end with locks held, for example lock_host and lock_gr in
    // SharedLockIsNeverRaisedToExclusive. Without this call their counts would carry over to the
    // next test in the same process.
    void TearDown() override { VLIBIFileLockTableCloseAll(); }
};

}  // namespace

TEST_F(FileLockTest, RowsInTakingOrderAndPerThread) {
    // The order cannot be derived from the bits: 0x800 stands first and 0x100 comes before 0x40.
    // Other tests rely on it, as they expect lock_pw to be taken before lock_host.
    const std::pair<const char *, uint32_t> rows[] = {
        {"lock_vorninfo", 0x800},
        {"lock_pw", 0x10},
        {"lock_gr", 0x20},
        {"lock_rc", 0x80},
        {"lock_host", 0x100},
        {"lock_smb", 0x40},
        {"lock_exports", 0x200},
        {"lock_nw", 0x400},
        {"lock_apple", 0x1000},
        {"lock_snmp", 0x2000},
        {"lock_win", 0x4000},
        {"lock_tapebkp", 0x8000},
        {"lock_connect", 0x10000},
        {"lock_usbidmap", 0x20000},
        {"lock_duseruid", 0x40000},
        {"lock_dusergid", 0x80000},
        {"lock_fstab", 0x100000},
        {"lock_hotswap", 0x200000},
        {"lock_space", 0x400000},
        {"lock_ttys1", 0x800000},
        {"lock_srvmgr", 0x1000000},
        {"lock_vornmount", 0x2000000},
        {"lock_lunbkptask", 0x4000000},
        {"lock_lunbkp_env", 0x8000000},
        {"lock_pkg", 0x10000000},
        {"lock_ftp_currlog", 0x20000000},
        {"lock_sshd_refernce", 0x40000000},
        {"lock_sftp_currlog", 0x80000000},
    };
    // A row added to or dropped from the table stops the build here, before the loop could read
    // past `rows`.
    static_assert(std::size(rows) == FILE_LOCK_TABLE_SIZE);
    const FILE_LOCK_ENTRY *table = VLIBCFileLockTableGet();
    for (int i = 0; i < FILE_LOCK_TABLE_SIZE; ++i) {
        EXPECT_EQ(table[i].path, kLockDir + "/" + rows[i].first) << i;
        EXPECT_EQ(table[i].bit, rows[i].second) << i;
    }
    // One row beyond the size stands the terminator; its bit 0 is what ends the walks in Entry and
    // NothingHeld.
    EXPECT_STREQ(table[FILE_LOCK_TABLE_SIZE].path, "");
    EXPECT_EQ(table[FILE_LOCK_TABLE_SIZE].bit, 0u);

    // Something must be held before the thread starts, or an empty table in the thread would prove
    // nothing.
    ASSERT_EQ(VLIBCFileLock(kHost | kShared, 0), 0);
    std::thread([&] {
        // The main thread waits in join, so both tables exist at the same time and different
        // addresses mean separate tables.
        EXPECT_NE(VLIBCFileLockTableGet(), table);
        EXPECT_TRUE(NothingHeld());
    }).join();
    // The thread has ended by now, and its end must not have touched this thread's count.
    EXPECT_EQ(Entry(kHost).refcount, 1);
}

TEST_F(FileLockTest, CheckDirCreatesMissingFilesReadOnly) {
    // A file that is already there, with content and a mode of its own; the check has to leave
    // both as they are.
    WriteFile(kLockDir + "/lock_pw", "keep", 0600);
    ASSERT_EQ(VLIBCFileLockCheckDir(), 0);
    for (const FILE_LOCK_ENTRY *entry = VLIBCFileLockTableGet(); entry->bit != 0; ++entry) {
        struct stat st {};
        ASSERT_EQ(stat(entry->path, &st), 0) << entry->path;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << entry->path;
        const mode_t expected = entry->bit == kPw ? 0600 : 0444;
        // 07777 covers the set-id and sticky bits besides the permissions, so a stray one of those
        // fails too.
        EXPECT_EQ(st.st_mode & 07777, expected) << entry->path;
    }
    EXPECT_EQ(ReadFile(kLockDir + "/lock_pw"), "keep");

    // Lock files are opened for reading: their read-only mode does not
    // stand in the way of an exclusive lock.
    EXPECT_EQ(VLIBCFileLock(kPw | kExclusive, 0), 0);
    EXPECT_EQ(VLIBCFileUnlock(kPw), 0);
}

// The object in the way stands at lock_gr, while the call asks for lock_host alone: one unusable
// lock file fails a lock on another row.
TEST_F(FileLockTest, LockFileThatCannotBeMadeFailsAtOnce) {
    struct Case {
        const char *name;
        std::function<void(const std::string &)> make;
    };
    const Case cases[] = {
        {"directory", [](const std::string &p) { MakeDirs(p); }},
        {"fifo", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
        {"dangling link",
         [](const std::string &p) { ASSERT_EQ(symlink("/tmp/elsewhere", p.c_str()), 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty directory, so the object of the case before it cannot
        // play a part.
        RemoveTree(kLockDir);
        MakeDirs(kLockDir);
        c.make(kLockDir + "/lock_gr");
        VLIBCErrSet(0, nullptr, 0);
        // The call may wait 2 seconds but must be back within 0.5: unlike a busy lock, a file that
        // cannot be opened is not tried again.
        double seconds = SecondsOf([] { EXPECT_EQ(VLIBCFileLock(kHost | kShared, 2), -1); });
        EXPECT_EQ(VLIBCErrGet(), ERR_OPEN);
        EXPECT_LT(seconds, 0.5);
        // Creating a file through the dangling link would have made its target.
        EXPECT_FALSE(Exists("/tmp/elsewhere"));
        EXPECT_TRUE(NothingHeld());
    }
    RemoveTree(kLockDir);
    EXPECT_EQ(VLIBCFileLockCheckDir(), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_OPEN);
}

// The count of lock_host goes 1, 2, 1, 0 over the four calls and that of lock_pw 1, 0. The file
// stays locked until its own count is back at 0.
TEST_F(FileLockTest, NestedLocksCountReferences) {
    ASSERT_EQ(VLIBCFileLock(kHost | kShared, 0), 0);
    ASSERT_EQ(VLIBCFileLock(kPw | kHost | kShared, 0), 0);
    EXPECT_EQ(Entry(kHost).refcount, 2);
    EXPECT_EQ(Entry(kHost).mode, kShared);
    EXPECT_EQ(Entry(kPw).refcount, 1);

    EXPECT_EQ(VLIBCFileUnlock(kPw | kHost), 0);
    // The last reference closes the stream and the flock goes with it, which the probe in the next
    // line confirms from outside.
    EXPECT_EQ(Entry(kPw).fp, nullptr);
    EXPECT_TRUE(Lockable(kLockDir + "/lock_pw", LOCK_EX));
    EXPECT_EQ(Entry(kHost).refcount, 1);
    EXPECT_NE(Entry(kHost).fp, nullptr);
    // A shared lock still stands: it refuses an exclusive probe and admits a shared one.
    EXPECT_FALSE(Lockable(kHostLock, LOCK_EX));
    EXPECT_TRUE(Lockable(kHostLock, LOCK_SH));

    // Unlocking accepts the operation bits of the lock call; an entry not
    // held is left alone.
    EXPECT_EQ(VLIBCFileUnlock(kHost | kShared | kGr), 0);
    EXPECT_TRUE(NothingHeld());
    EXPECT_EQ(OpenLockFiles(), 0);
    EXPECT_TRUE(Lockable(kHostLock, LOCK_EX));
    EXPECT_EQ(VLIBCFileUnlock(kHost), 0);
}

TEST_F(FileLockTest, SharedLockIsNeverRaisedToExclusive) {
    ASSERT_EQ(VLIBCFileLock(kHost | kShared, 0), 0);
    VLIBCErrSet(0, nullptr, 0);
    // lock_pw (row 1) is taken before lock_host (row 4) and must be given back.
    double seconds = SecondsOf([] { EXPECT_EQ(VLIBCFileLock(kPw | kHost | kExclusive, 2), -1); });
    // No other process is involved; the conflict is with the shared reference that this thread
    // holds itself.
    EXPECT_EQ(VLIBCErrGet(), ERR_LOCK);
    // A single retry would cost a pause of 50 ms, so a time below 0.05 seconds shows that there
    // was none.
    EXPECT_LT(seconds, 0.05);  // no retry
    EXPECT_EQ(Entry(kHost).refcount, 1);
    EXPECT_EQ(Entry(kPw).fp, nullptr);
    EXPECT_EQ(Entry(kPw).refcount, 0);
    EXPECT_TRUE(Lockable(kLockDir + "/lock_pw", LOCK_EX));

    // The other way round is a further reference: exclusive covers shared.
    ASSERT_EQ(VLIBCFileLock(kGr | kExclusive, 0), 0);
    EXPECT_EQ(VLIBCFileLock(kGr | kShared, 0), 0);
    EXPECT_EQ(Entry(kGr).refcount, 2);
    // The mode tells how the file was locked first, not what the latest reference asked for.
    EXPECT_EQ(Entry(kGr).mode, kExclusive);
}

TEST_F(FileLockTest, ContentionBetweenChildrenTimesOut) {
    // Keeps lock_host exclusively through all the cases below, while each case contends from a
    // fresh child with an empty table.
    ChildProcess holder([](ChildProcess &self) { return HoldUntilTold(self, kHost | kExclusive); });
    ASSERT_EQ(holder.Receive(), "held");

    struct Case {
        int maskAndOp;
        int timeout;
        // The lower limit shows that the time-out was waited out; the upper one leaves room for a
        // slow machine.
        double min_seconds, max_seconds;
    };
    const Case cases[] = {
        {kHost | kShared, 0, 0.0, 0.05},       // one attempt, no sleep
        {kHost | kExclusive, 0, 0.0, 0.05},    //
        {kHost | kShared, 1, 1.0, 2.0},        // 21 attempts, 20 sleeps of 50 ms
        {kPw | kHost | kShared, 2, 2.0, 3.5},  // 41 attempts
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.maskAndOp << " timeout " << c.timeout);
        ChildProcess contender(
            [&](ChildProcess &self) { return TryAndReport(self, c.maskAndOp, c.timeout); });
        Report r = Parse(contender.Receive());
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, ERR_LOCK);
        EXPECT_GE(r.seconds, c.min_seconds);
        EXPECT_LE(r.seconds, c.max_seconds);
        EXPECT_EQ(contender.Wait(), 0);
    }
    // The row before lock_host was given back at every attempt.
    EXPECT_TRUE(Lockable(kLockDir + "/lock_pw", LOCK_EX));

    // Waiting for ever ends when the holder lets go.
    ChildProcess waiter([](ChildProcess &self) { return TryAndReport(self, kHost | kShared, -1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder.Send("release");
    Report r = Parse(waiter.Receive());
    EXPECT_EQ(r.rc, 0);
    // Less than the 300 ms of the pause, because the child starts its clock a little after the
    // parent has begun to sleep.
    EXPECT_GE(r.seconds, 0.25);
    EXPECT_EQ(holder.Wait(), 0);
}

// The pauses after failed attempts are the core wait's: T seconds are 20*T+1
// attempts, each followed by a wait of 50 ms (the last one before giving up),
// and a holder that lets go during a wait is seen at the next attempt.
TEST_F(FileLockTest, RetriesWaitThroughTheCoreWait) {
    ChildProcess holder([](ChildProcess &self) { return HoldUntilTold(self, kHost | kExclusive); });
    ASSERT_EQ(holder.Receive(), "held");
    {
        RecordedWaits waits;
        EXPECT_EQ(VLIBCFileLock(kHost | kShared, 0), -1);
        EXPECT_TRUE(waits.Microseconds().empty());
        EXPECT_EQ(VLIBCFileLock(kHost | kShared, 2), -1);
        // The call with time-out 0 added no wait, so the whole list stems from the second call: 20
        // * 2 + 1 = 41 waits.
        EXPECT_EQ(waits.Microseconds(), std::vector<uint64_t>(41, 50000));
    }
    RecordedWaits waits;
    waits.OnWait([&](size_t count, uint64_t) {
        // The release comes during the third wait, and Wait returns once the holder has ended. The
        // fourth attempt therefore succeeds, with 3 waits on record.
        if (count == 3) {
            holder.Send("release");
            EXPECT_EQ(holder.Wait(), 0);
        }
    });
    EXPECT_EQ(VLIBCFileLock(kHost | kShared, -1), 0);
    EXPECT_EQ(waits.Microseconds().size(), 3u);
    EXPECT_EQ(VLIBCFileUnlock(kHost), 0);
}

TEST_F(FileLockTest, FailedAttemptsLeaveNoReference) {
    ChildProcess holder([](ChildProcess &self) { return HoldUntilTold(self, kGr | kExclusive); });
    ASSERT_EQ(holder.Receive(), "held");

    // An attempt below raises this count from 1 to 2 and has to bring it back to 1 when lock_gr
    // turns out busy. With time-out 1 that happens 21 times, so even a slip of one per attempt
    // would show.
    ASSERT_EQ(VLIBCFileLock(kPw | kShared, 0), 0);
    for (int timeout : {0, 1}) {
        SCOPED_TRACE(timeout);
        // Rows: lock_pw (held, one more reference), lock_gr (busy), lock_host.
        EXPECT_EQ(VLIBCFileLock(kPw | kGr | kHost | kShared, timeout), -1);
        EXPECT_EQ(VLIBCErrGet(), ERR_LOCK);
        EXPECT_EQ(Entry(kPw).refcount, 1);
        EXPECT_EQ(Entry(kGr).fp, nullptr);
        EXPECT_EQ(Entry(kHost).fp, nullptr);
        EXPECT_EQ(Entry(kHost).refcount, 0);
        EXPECT_TRUE(Lockable(kHostLock, LOCK_EX));
        // The one open file is that of lock_pw, locked before the loop.
        EXPECT_EQ(OpenLockFiles(), 1);
    }
    holder.Send("release");
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_EQ(VLIBCFileLock(kPw | kGr | kHost | kShared, 0), 0);
    EXPECT_EQ(Entry(kPw).refcount, 2);
}

TEST_F(FileLockTest, ForkedChildStartsWithNothingHeld) {
    ASSERT_EQ(VLIBCFileLock(kHost | kExclusive, 0), 0);
    ASSERT_EQ(VLIBCFileLock(kHost | kExclusive, 0), 0);
    ASSERT_EQ(VLIBCFileLock(kPw | kShared, 0), 0);
    // Three lock calls but two files: the second lock on lock_host is a further reference to the
    // same stream.
    ASSERT_EQ(OpenLockFiles(), 2);

    // The child's status, 1 to 4, tells which of its checks failed.
    ChildProcess child([](ChildProcess &) {
        for (const FILE_LOCK_ENTRY *e = VLIBCFileLockTableGet(); e->bit != 0; ++e)
            if (e->fp || e->refcount != 0 || e->mode != 0)
                return 1;
        if (OpenLockFiles() != 0)
            return 2;
        // Closing the child's copies left the parent's lock in place.
        if (VLIBCFileLock(kHost | kShared, 0) != -1 || VLIBCErrGet() != ERR_LOCK)
            return 3;
        // The parent's lock on lock_pw is shared, so another shared one fits beside it. A count of
        // 1 shows that the child did not build on the parent's reference.
        if (VLIBCFileLock(kPw | kShared, 0) != 0 || Entry(kPw).refcount != 1)
            return 4;
        return 0;
    });
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(Entry(kHost).refcount, 2);
    // After a fork both processes share the open file, so an explicit LOCK_UN in the child would
    // have ended the parent's lock. Even a shared probe is refused, so that did not happen.
    EXPECT_FALSE(Lockable(kHostLock, LOCK_SH));
}

TEST_F(FileLockTest, CloseAllReleasesEverything) {
    ASSERT_EQ(VLIBCFileLock(kHost | kExclusive, 0), 0);
    // Brings lock_host to 2 references; closing the table must drop the row however high its count
    // is.
    ASSERT_EQ(VLIBCFileLock(kHost | kGr | kExclusive, 0), 0);
    EXPECT_EQ(VLIBIFileLockTableCloseAll(), 0);
    EXPECT_TRUE(NothingHeld());
    EXPECT_EQ(OpenLockFiles(), 0);
    EXPECT_TRUE(Lockable(kHostLock, LOCK_EX));
    EXPECT_TRUE(Lockable(kLockDir + "/lock_gr", LOCK_EX));
}

TEST_F(FileLockTest, ThreadsConflictLikeProcesses) {
    ASSERT_EQ(VLIBCFileLock(kHost | kExclusive, 0), 0);
    std::thread([] {
        // The thread's own table gives it its own open file, and so a real conflict. With a table
        // shared by the process this would be a further reference to an exclusive lock and
        // succeed.
        EXPECT_EQ(VLIBCFileLock(kHost | kShared, 0), -1);
        EXPECT_EQ(VLIBCErrGet(), ERR_LOCK);
        EXPECT_TRUE(NothingHeld());
    }).join();
    EXPECT_EQ(Entry(kHost).refcount, 1);
}

TEST_F(FileLockTest, BadArguments) {
    // Each row names a valid lock file and spoils one other thing. 3 joins the shared and
    // exclusive bits, and -2 is the first value below -1, which means waiting for ever.
    const std::pair<int, int> cases[] = {
        {kHost, 0},                // no operation
        {kHost | 3, 0},            // shared and exclusive
        {kHost | 8 | kShared, 0},  // unknown operation bit
        {kHost | kShared, -2},     // time-out
    };
    for (auto [maskAndOp, timeout] : cases) {
        VLIBCErrSet(0, nullptr, 0);
        EXPECT_EQ(VLIBCFileLock(maskAndOp, timeout), -1) << maskAndOp << " " << timeout;
        EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    }
    EXPECT_TRUE(NothingHeld());
}

TEST(FileLockByFile, CreatesLocksAndTimesOut) {
    // The mode expected below depends on the mask, and an inherited one could give another result.
    umask(022);
    const std::string path = "/tmp/firmware.lock";
    int fd = -1;
    // The calls by path answer 1 for success and 0 for failure, unlike the 0 and -1 of
    // VLIBCFileLock.
    ASSERT_EQ(VLIBCFileLockTimeByFile(path.c_str(), 1, 0, &fd), 1);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);

    for (int exclusive : {1, 0}) {
        ChildProcess child([&](ChildProcess &self) {
            // Starts at -1, so a number of 0 or more was stored by the call.
            int other = -1;
            int rc = 0;
            double seconds = SecondsOf(
                [&] { rc = VLIBCFileLockTimeByFile(path.c_str(), exclusive, 1, &other); });
            // The descriptor stays open for the caller to close.
            bool open_still = other >= 0 && fcntl(other, F_GETFD) >= 0;
            self.Send(std::to_string(rc) + " " + std::to_string(VLIBCErrGet()) + " " +
                      std::to_string(seconds) + " " + (open_still ? "open" : "closed"));
            return 0;
        });
        std::istringstream in(child.Receive());
        int rc = -1;
        uint32_t code = 0;
        double seconds = 0;
        std::string state;
        in >> rc >> code >> seconds >> state;
        EXPECT_EQ(rc, 0) << exclusive;
        EXPECT_EQ(code, ERR_LOCK);
        EXPECT_GE(seconds, 1.0);
        EXPECT_LE(seconds, 2.0);
        EXPECT_EQ(state, "open");
        EXPECT_EQ(child.Wait(), 0);
    }

    // Waiting for ever ends when the holder lets go.
    ChildProcess waiter([&](ChildProcess &self) {
        int other = -1;
        int rc = VLIBCFileLockTimeByFile(path.c_str(), 0, -1, &other);
        self.Send(std::to_string(rc));
        // Keeps the shared lock until the parent writes "done"; the exclusive attempt further down
        // counts on it.
        self.Receive();
        return VLIBCFileUnlockByFile(other) == 1 ? 0 : 1;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(VLIBCFileUnlockByFile(fd), 1);
    // The unlock also closes the descriptor, so the number is no longer valid.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(waiter.Receive(), "1");

    // Shared locks go together; an exclusive one waits for both.
    int shared = -1;
    EXPECT_EQ(VLIBCFileLockTimeByFile(path.c_str(), 0, 0, &shared), 1);
    int exclusive = -1;
    EXPECT_EQ(VLIBCFileLockTimeByFile(path.c_str(), 1, 0, &exclusive), 0);
    // The failed call has stored an open descriptor all the same, and closing it falls to the
    // caller.
    close(exclusive);
    waiter.Send("done");
    EXPECT_EQ(waiter.Wait(), 0);
    EXPECT_EQ(VLIBCFileUnlockByFile(shared), 1);
}

TEST(FileLockByFile, Failures) {
    // Any value other than -1 will do: the check at the end then shows that the call wrote to it.
    int fd = 7;
    const struct {
        const char *path;
        int *pFd;
        int timeout;
        uint32_t code;
    } cases[] = {
        {nullptr, &fd, 0, ERR_BAD_PARAM},
        {"/tmp/x.lock", nullptr, 0, ERR_BAD_PARAM},
        {"/tmp/x.lock", &fd, -2, ERR_BAD_PARAM},
        {"/tmp/no/such/dir/x.lock", &fd, 0, ERR_OPEN},
        {"/tmp", &fd, 0, ERR_OPEN},
    };
    for (const auto &c : cases) {
        VLIBCErrSet(0, nullptr, 0);
        EXPECT_EQ(VLIBCFileLockTimeByFile(c.path, 1, c.timeout, c.pFd), 0) << c.path;
        EXPECT_EQ(VLIBCErrGet(), c.code) << c.path;
    }
    EXPECT_EQ(fd, -1);  // the failed open is stored

    EXPECT_EQ(VLIBCFileUnlockByFile(-1), 0);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    // A number that is not negative but names no open file passes the parameter check and fails at
    // the unlock, hence the other code.
    int closed = open("/tmp", O_RDONLY);
    close(closed);
    EXPECT_EQ(VLIBCFileUnlockByFile(closed), 0);
    EXPECT_EQ(VLIBCErrGet(), ERR_UNLOCK);
}
