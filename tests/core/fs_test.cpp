#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <vlibc/err.h>
#include <vlibc/fs.h>
#include <vlibc/list.h>

#include "appliance.h"
#include "list_owner.h"
#include "proc_mounts.h"

using namespace vorn::test;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

// Owns what FSInfoGetAll hands out.
struct Slots {
    FS_INFO **slots = nullptr;
    int count = 0;
    ~Slots() {
        for (int i = 0; slots && i < count; ++i)
            VORNFSInfoFree(slots[i]);
        std::free(slots);
    }
};

// FSInfoGetAll of `paths`: -1, or the count with `slots` filled.
int GetAll(const std::vector<std::string> &paths, Slots &out) {
    OwnedList list;
    for (const std::string &path : paths)
        VLIBCSzListPush(&list.p, path.c_str());
    out.count = list.p->nItem;
    return FSInfoGetAll(list.p, &out.slots);
}

void WriteBytes(const std::string &path, size_t size) {
    WriteFile(path, std::string(size, 'x'));
}

}  // namespace

TEST(FSInfo, RealMounts) {
    MountTmpfs("/volume1", 8 * kMiB, "nr_inodes=100");
    LoopImage ext4("/tmp/img/ext4.img", 32 * kMiB, "ext4");
    ext4.Mount("/volume2", "ext4");
    LoopImage ro("/tmp/img/ro.img", 16 * kMiB, "ext4");
    ro.Mount("/volume3", "ext4", MS_RDONLY);

    Slots all;
    ASSERT_EQ(GetAll({"/volume2", "/volume1/not-a-mount", "/volume1", "/volume3"}, all), 3);
    EXPECT_EQ(all.slots[1], nullptr);

    const FS_INFO *tmp = all.slots[2];
    ASSERT_NE(tmp, nullptr);
    EXPECT_STREQ(tmp->szMountPoint, "/volume1");
    EXPECT_STREQ(tmp->szDevice, "tmpfs");
    EXPECT_EQ(tmp->type, FS_TYPE_EXT3);
    EXPECT_EQ(tmp->rw, FS_INFO_RW);
    EXPECT_EQ(tmp->ullTotalBytes, 8 * kMiB);
    EXPECT_EQ(tmp->ullAvailBytes, 8 * kMiB);
    EXPECT_EQ(tmp->ullTotalInodes, 100u);

    const FS_INFO *e4 = all.slots[0];
    ASSERT_NE(e4, nullptr);
    EXPECT_EQ(std::string(e4->szDevice), ext4.Device());
    EXPECT_EQ(e4->type, FS_TYPE_EXT4);
    EXPECT_EQ(e4->rw, FS_INFO_RW);
    EXPECT_GT(e4->ullTotalBytes, 24 * kMiB);
    EXPECT_LE(e4->ullTotalBytes, 32 * kMiB);
    EXPECT_LE(e4->ullAvailBytes, e4->ullTotalBytes);

    ASSERT_NE(all.slots[3], nullptr);
    EXPECT_EQ(all.slots[3]->rw, FS_INFO_RO);
    EXPECT_EQ(std::string(all.slots[3]->szDevice), ro.Device());

    // Free space and inodes follow what is written, to the byte.
    WriteBytes("/volume1/a", 3 * kMiB);
    FS_INFO *info = nullptr;
    ASSERT_EQ(VORNFSInfoGet("/volume1", &info), 1);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->ullAvailBytes, 5 * kMiB);
    EXPECT_EQ(info->ullFreeInodes, tmp->ullFreeInodes - 1);
    VORNFSInfoFree(info);
    EXPECT_EQ(VORNFSGetFSAvailSize("/volume1"), 5 * kMiB);
    EXPECT_EQ(VORNFSGetFSAvailSize("/volume1/a"), 5 * kMiB);
}

TEST(FSInfo, TypeByMagicAndMountType) {
    struct Case {
        const char *image_fs;
        const char *mount_type;
        FS_TYPE type;
    };
    const Case cases[] = {
        {"ext2", "ext2", FS_TYPE_EXT3},  // the ext magic, not named "ext4"
        {"ext4", "ext4", FS_TYPE_EXT4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.image_fs);
        LoopImage image(std::string("/tmp/img/") + c.image_fs, 16 * kMiB, c.image_fs);
        image.Mount("/mnt/t", c.mount_type);
        FS_INFO *info = nullptr;
        ASSERT_EQ(VORNFSInfoGet("/mnt/t", &info), 1);
        EXPECT_EQ(info->type, c.type);
        EXPECT_STREQ(VORNFSTypeName[info->type],
                     c.image_fs == std::string("ext2") ? "ext3" : c.image_fs);
        VORNFSInfoFree(info);
        image.Unmount("/mnt/t");
    }
}

TEST(FSInfo, NotAMountPoint) {
    MakeDirs("/mnt/plain");
    FS_INFO *info = reinterpret_cast<FS_INFO *>(&info);  // must be overwritten
    EXPECT_EQ(VORNFSInfoGet("/mnt/plain", &info), 0);
    EXPECT_EQ(info, nullptr);
    info = reinterpret_cast<FS_INFO *>(&info);
    EXPECT_EQ(VORNFSInfoGet("/no/such/path", &info), 0);
    EXPECT_EQ(info, nullptr);
}

// Entries of the mount table as a test writes them, against real mounts:
// /mnt/a and /mnt/b are tmpfs, /mnt/plain a directory on the root overlay
// (whose magic has no type), /mnt/missing does not exist.
TEST(FSInfo, UnusualMountEntries) {
    MountTmpfs("/mnt/a", 4 * kMiB);
    MountTmpfs("/mnt/b", 2 * kMiB);
    MountTmpfs("/mnt/with space", 1 * kMiB);
    MakeDirs("/mnt/plain");
    struct Slot {
        const char *device;  // null: the slot stays empty
        FS_TYPE type;
        int rw;
    };
    struct Case {
        const char *name;
        const char *table;
        std::vector<std::string> paths;
        int count;
        std::vector<Slot> slots;
    };
    const Case cases[] = {
        {"first entry of a path wins",
         "d1 /mnt/a tmpfs rw 0 0\nd2 /mnt/a ext4 ro 0 0\n",
         {"/mnt/a"},
         1,
         {{"d1", FS_TYPE_EXT3, FS_INFO_RW}}},
        {"type name decided per entry",
         "n /mnt/a fuse.ntfs rw 0 0\ne /mnt/b ext3 rw,relatime 0 0\n",
         {"/mnt/a", "/mnt/b"},
         2,
         {{"n", FS_TYPE_NTFS, FS_INFO_RW}, {"e", FS_TYPE_EXT3, FS_INFO_RW}}},
        {"names that decide the type",
         "g /mnt/a fuse.glusterfs rw 0 0\nv /mnt/b fuse.gvfsd-fuse rw 0 0\n"
         "c /mnt/with\\040space fuse.vorncaskvfs rw 0 0\n",
         {"/mnt/a", "/mnt/b", "/mnt/with space"},
         3,
         {{"g", FS_TYPE_GLUSTERFS, FS_INFO_RW},
          {"v", FS_TYPE_GVFS, FS_INFO_RW},
          {"c", FS_TYPE_CASKVFS, FS_INFO_RW}}},
        {"more names",
         "n /mnt/a fuseblk.ntfs rw 0 0\nd /mnt/b fuse.vorndedup-fused rw 0 0\n",
         {"/mnt/b", "/mnt/a"},
         2,
         {{"d", FS_TYPE_DEDUP, FS_INFO_RW}, {"n", FS_TYPE_NTFS, FS_INFO_RW}}},
        {"ext4 by name on another magic",
         "x /mnt/a ext4 rw 0 0\n",
         {"/mnt/a"},
         1,
         {{"x", FS_TYPE_EXT4, FS_INFO_RW}}},
        {"read-only and corrupt options",
         "r /mnt/a tmpfs ro,relatime 0 0\nc /mnt/b ext4 rw,errors=corrupt 0 0\n",
         {"/mnt/a", "/mnt/b"},
         2,
         {{"r", FS_TYPE_EXT3, FS_INFO_RO}, {"c", FS_TYPE_EXT4, FS_INFO_RO}}},
        {"aufs entries are passed over",
         "u /mnt/a aufs ro 0 0\nt /mnt/a tmpfs rw 0 0\n",
         {"/mnt/a"},
         1,
         {{"t", FS_TYPE_EXT3, FS_INFO_RW}}},
        {"blanks, tabs and a missing line feed",
         "  t\t/mnt/a \t tmpfs   rw\t0 0",
         {"/mnt/a"},
         1,
         {{"t", FS_TYPE_EXT3, FS_INFO_RW}}},
        {"lines that are no entries",
         "\n# t /mnt/a tmpfs rw 0 0\nshort /mnt/a tmpfs\n\t\nt /mnt/b tmpfs rw 0 0\n",
         {"/mnt/a", "/mnt/b"},
         1,
         {{nullptr, 0, 0}, {"t", FS_TYPE_EXT3, FS_INFO_RW}}},
        {"escaped device and space",
         "my\\040dev /mnt/with\\040space tmpfs rw 0 0\n",
         {"/mnt/with space"},
         1,
         {{"my dev", FS_TYPE_EXT3, FS_INFO_RW}}},
        {"unknown magic and statfs failure leave the slot empty",
         "p /mnt/plain overlay rw 0 0\nm /mnt/missing tmpfs rw 0 0\nt /mnt/a tmpfs rw 0 0\n",
         {"/mnt/plain", "/mnt/missing", "/mnt/a"},
         1,
         {{nullptr, 0, 0}, {nullptr, 0, 0}, {"t", FS_TYPE_EXT3, FS_INFO_RW}}},
        {"only exact paths match",
         "t /mnt/a tmpfs rw 0 0\n",
         {"/mnt/a/", "/mnt"},
         0,
         {{nullptr, 0, 0}, {nullptr, 0, 0}}},
        {"one slot per asked path, in list order",
         "a /mnt/a tmpfs rw 0 0\nb /mnt/b tmpfs rw 0 0\na2 /mnt/a tmpfs rw 0 0\n",
         {"/mnt/b", "/mnt/a", "/mnt/a"},
         3,
         {{"b", FS_TYPE_EXT3, FS_INFO_RW},
          {"a", FS_TYPE_EXT3, FS_INFO_RW},
          {"a2", FS_TYPE_EXT3, FS_INFO_RW}}},
        {"empty table", "", {"/mnt/a"}, 0, {{nullptr, 0, 0}}},
    };
    FakeMountTable table("");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        table.Set(c.table);
        Slots all;
        ASSERT_EQ(GetAll(c.paths, all), c.count);
        ASSERT_NE(all.slots, nullptr);
        for (size_t i = 0; i < c.slots.size(); ++i) {
            SCOPED_TRACE(c.paths[i]);
            const Slot &want = c.slots[i];
            const FS_INFO *got = all.slots[i];
            if (!want.device) {
                EXPECT_EQ(got, nullptr);
                continue;
            }
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got->szDevice, want.device);
            EXPECT_EQ(got->szMountPoint, c.paths[i]);
            EXPECT_EQ(got->type, want.type);
            EXPECT_EQ(got->rw, want.rw);
        }
    }
}

TEST(FSInfo, StatfsFailureIsLogged) {
    FakeMountTable table("m /mnt/missing tmpfs rw 0 0\n");
    SyslogCapture log;
    FS_INFO *info = nullptr;
    EXPECT_EQ(VORNFSInfoGet("/mnt/missing", &info), 0);
    EXPECT_EQ(info, nullptr);
    EXPECT_TRUE(log.Contains(R"(^fs_info_get\.cpp:\d+ Failed to statfs /mnt/missing$)"));
}

TEST(FSInfo, BadArguments) {
    SyslogCapture log;
    FS_INFO *info = nullptr;
    FS_INFO **slots = reinterpret_cast<FS_INFO **>(&slots);
    OwnedList list;
    EXPECT_EQ(VORNFSInfoGet(nullptr, &info), -1);
    EXPECT_EQ(VORNFSInfoGet("/", nullptr), -1);
    EXPECT_EQ(FSInfoGetAll(nullptr, &slots), -1);
    EXPECT_EQ(FSInfoGetAll(list.p, nullptr), -1);
    EXPECT_EQ(VORNFSGetFSAvailSize(nullptr), 0u);
    EXPECT_EQ(VORNFSGetFSAvailSize("/no/such/path"), 0u);
    std::vector<std::string> lines = log.Messages();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(log.Contains(R"(^fs_info_get\.cpp:\d+ bad parameter$)"));
    EXPECT_TRUE(log.Contains(R"(^fs_info_get\.cpp:\d+ null input found in FSInfoGetAll\(\)$)"));
    EXPECT_TRUE(log.Contains(R"(^fs_get_fs_avail_size\.cpp\(\d+\)bad parameter$)"));
}

TEST(FSInfo, EmptyListGivesAnEmptyArray) {
    OwnedList list;
    FS_INFO **slots = nullptr;
    EXPECT_EQ(FSInfoGetAll(list.p, &slots), 0);
    EXPECT_NE(slots, nullptr);
    std::free(slots);
}

TEST(FSPathEnum, FiltersOnTableText) {
    FakeMountTable table(
        "a / ext4 rw 0 0\n"
        "b /volume1 ext4 rw,relatime 0 0\n"
        "c /volume2 btrfs ro,relatime 0 0\n"
        "d /volume3 ext4 rw,errors=corrupt 0 0\n"
        "e /volumeUSB1/usbshare ext4 rw 0 0\n"
        "f /volume4 aufs rw 0 0\n"
        "g /volume\\0405 tmpfs rw 0 0\n"
        "h /tmp tmpfs rw 0 0\n");
    struct Case {
        const char *name;
        bool filter;
        const char *prefix;
        int flags;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"no filter",
         false,
         nullptr,
         0,
         {"/", "/volume1", "/volume2", "/volume3", "/volumeUSB1/usbshare", "/volume 5", "/tmp"}},
        {"prefix only",
         true,
         "/volume",
         0,
         {"/volume1", "/volume2", "/volume3", "/volumeUSB1/usbshare", "/volume 5"}},
        {"read-write, corrupt included",
         true,
         "/volume",
         FS_PATH_RW,
         {"/volume1", "/volume3", "/volumeUSB1/usbshare", "/volume 5"}},
        {"read-only", true, "/volume", FS_PATH_RO, {"/volume2"}},
        {"both",
         true,
         "/volume",
         FS_PATH_RW | FS_PATH_RO,
         {"/volume1", "/volume2", "/volume3", "/volumeUSB1/usbshare", "/volume 5"}},
        {"flags without prefix", true, nullptr, FS_PATH_RO, {"/volume2"}},
        {"prefix of nothing", true, "/nowhere", 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OwnedList list;
        const FS_PATH_FILTER filter = {c.prefix, c.flags};
        ASSERT_EQ(VORNFSPathEnum(c.filter ? &filter : nullptr, &list.p), 0);
        EXPECT_EQ(list.Items(), c.paths);
    }
}

TEST(FSPathEnum, AppendsToTheListAndChecksArguments) {
    FakeMountTable table("b /volume1 ext4 rw 0 0\n");
    OwnedList list;
    VLIBCSzListPush(&list.p, "kept");
    const FS_PATH_FILTER filter = {"/volume", FS_PATH_RW};
    ASSERT_EQ(VORNFSPathEnum(&filter, &list.p), 0);
    EXPECT_EQ(list.Items(), (std::vector<std::string>{"kept", "/volume1"}));

    SyslogCapture log;
    SZ_LIST *none = nullptr;
    EXPECT_EQ(VORNFSPathEnum(&filter, nullptr), -1);
    EXPECT_EQ(VORNFSPathEnum(&filter, &none), -1);
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_EQ(log.Lines()[0].priority & LOG_PRIMASK, LOG_DEBUG);
    EXPECT_TRUE(log.Contains(R"(^fs_path_enum\.cpp:\d+ bad parameter$)"));
}

TEST(FSPathEnum, RealTable) {
    MountTmpfs("/volume7", kMiB);
    OwnedList list;
    const FS_PATH_FILTER filter = {"/volume7", FS_PATH_RW};
    ASSERT_EQ(VORNFSPathEnum(&filter, &list.p), 0);
    EXPECT_EQ(list.Items(), (std::vector<std::string>{"/volume7"}));
}

namespace {

mode_t ModeOf(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

}  // namespace

TEST(FSMkdirP, CreatesTheMissingComponents) {
    const mode_t old = umask(022);
    struct Case {
        const char *path;
        int mode;
        mode_t want;
        const char *check;  // the deepest directory made
    };
    const Case cases[] = {
        {"/tmp/m1/a/b/c", -1, 0755, "/tmp/m1/a/b/c"},
        {"/tmp/m2/a", 0777, 0777, "/tmp/m2/a"},  // exact, despite the umask
        {"/tmp/m3//a///b/", 0700, 0700, "/tmp/m3/a/b"},
        {"/tmp/m4/x", 01770, 01770, "/tmp/m4/x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const char *fail = nullptr;
        ASSERT_EQ(VORNFSMkdirP(c.path, &fail, 0, -1, -1, c.mode), 0);
        EXPECT_EQ(fail, c.path + std::string(c.path).size());
        EXPECT_TRUE(IsDirectory(c.check));
        EXPECT_EQ(ModeOf(c.check), c.want);
    }
    EXPECT_EQ(umask(old), 022);  // given back
    // Existing components, links to directories among them, are kept.
    MakeDirs("/tmp/real/dir", 0711);
    ASSERT_EQ(symlink("/tmp/real", "/tmp/link"), 0);
    ASSERT_EQ(VORNFSMkdirP("/tmp/link/dir/new", nullptr, 0, -1, -1, 0750), 0);
    EXPECT_TRUE(IsDirectory("/tmp/real/dir/new"));
    EXPECT_EQ(ModeOf("/tmp/real/dir"), 0711u);
    EXPECT_EQ(VORNFSMkdirP("/tmp/real/dir", nullptr, 0, -1, -1, 0700), 0);
    EXPECT_EQ(ModeOf("/tmp/real/dir"), 0711u);
}

TEST(FSMkdirP, NonDirectoriesOnThePath) {
    struct Case {
        const char *name;
        const char *path;
        size_t fail_at;  // length of the component that failed
        uint32_t code;
        int err;
    };
    const Case cases[] = {
        {"inner file", "/tmp/f/file/c", std::string("/tmp/f/file").size(), ERR_NOT_DIR, ENOTDIR},
        {"last file", "/tmp/f/file", std::string("/tmp/f/file").size(), ERR_EXIST, EEXIST},
        {"last file, trailing slash", "/tmp/f/file/", std::string("/tmp/f/file").size(), ERR_EXIST,
         EEXIST},
        {"dangling link inside", "/tmp/f/dangling/c", std::string("/tmp/f/dangling").size(),
         ERR_NOT_DIR, ENOTDIR},
        {"link to a file last", "/tmp/f/filelink", std::string("/tmp/f/filelink").size(), ERR_EXIST,
         EEXIST},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RemoveTree("/tmp/f");
        WriteFile("/tmp/f/file", "content");
        ASSERT_EQ(symlink("/tmp/f/nowhere", "/tmp/f/dangling"), 0);
        ASSERT_EQ(symlink("/tmp/f/file", "/tmp/f/filelink"), 0);

        const char *fail = nullptr;
        errno = 0;
        EXPECT_EQ(VORNFSMkdirP(c.path, &fail, 0, -1, -1, -1), -1);
        EXPECT_EQ(VLIBCErrGet(), c.code);
        EXPECT_EQ(errno, c.err);
        EXPECT_EQ(fail, c.path + c.fail_at);
        EXPECT_EQ(ReadFile("/tmp/f/file"), "content");  // nothing replaced

        // Replacing: the thing in the way becomes a directory, what a link
        // pointed to stays.
        ASSERT_EQ(VORNFSMkdirP(c.path, &fail, 1, -1, -1, 0755), 0);
        EXPECT_TRUE(IsDirectory(std::string(c.path, c.fail_at)));
        EXPECT_EQ(fail, c.path + std::string(c.path).size());
        if (std::string(c.path).find("link") != std::string::npos) {
            EXPECT_EQ(ReadFile("/tmp/f/file"), "content");
        }
    }
}

TEST(FSMkdirP, OwnerOfCreatedDirectories) {
    MakeDirs("/tmp/own");
    ASSERT_EQ(chown("/tmp/own", 7, 8), 0);
    ASSERT_EQ(VORNFSMkdirP("/tmp/own/a/b", nullptr, 0, 1234, -1, 0755), 0);
    struct stat st;
    for (const char *dir : {"/tmp/own/a", "/tmp/own/a/b"}) {
        ASSERT_EQ(stat(dir, &st), 0);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, getegid());
    }
    ASSERT_EQ(stat("/tmp/own", &st), 0);
    EXPECT_EQ(st.st_uid, 7u);  // existing directories keep their owner
    EXPECT_EQ(st.st_gid, 8u);

    ASSERT_EQ(VORNFSMkdirP("/tmp/own/c", nullptr, 0, -1, 99, 0755), 0);
    ASSERT_EQ(stat("/tmp/own/c", &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_gid, 99u);
    ASSERT_EQ(VORNFSMkdirP("/tmp/own/d", nullptr, 0, -1, -1, 0755), 0);
    ASSERT_EQ(stat("/tmp/own/d", &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
}

TEST(FSMkdirP, CreationFailure) {
    LoopImage ro("/tmp/img/ro.img", 16 * kMiB, "ext4");
    ro.Mount("/mnt/ro", "ext4", MS_RDONLY);
    const char *path = "/mnt/ro/a/b";
    const char *fail = nullptr;
    EXPECT_EQ(VORNFSMkdirP(path, &fail, 0, -1, -1, -1), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_MKDIR);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(fail, path + std::string("/mnt/ro/a").size());
}

TEST(FSMkdirP, BadArguments) {
    SyslogCapture log;
    const char *fail = nullptr;
    EXPECT_EQ(VORNFSMkdirP(nullptr, &fail, 0, -1, -1, -1), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_EQ(VORNFSMkdirP("", &fail, 0, -1, -1, -1), -1);
    EXPECT_EQ(fail, nullptr);
    const std::vector<std::string> lines = log.Messages();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(log.Contains(
        R"(^fs_mkdir_p\.cpp:\d+ Invaild Argument \(\(\(void \*\)0\) != szPath\)=\[0\]\n$)"));
    EXPECT_TRUE(
        log.Contains(R"(^fs_mkdir_p\.cpp:\d+ Invaild Argument \(0 != \*szPath\)=\[0\]\n$)"));
}
