#include "system_partition.h"

namespace vorn::test {

namespace {

// Where the test mounts the partition for itself, never where the code under
// test mounts it.
const std::string kTestMount = "/run/test-sysroot";

}  // namespace

SystemPartition::SystemPartition(uint64_t bytes, const std::string &node)
    : image_("/work/sysroot.img", bytes, "ext4") {
    image_.Alias(node);
}

void SystemPartition::Put(const std::string &dir, const FileMap &files) {
    image_.Mount(kTestMount, "ext4");
    for (const auto &[name, content] : files)
        WriteFile(kTestMount + dir + "/" + name, content);
    image_.Unmount(kTestMount);
}

FileMap SystemPartition::Files(const std::string &dir) {
    image_.Mount(kTestMount, "ext4");
    FileMap files = FilesUnder(kTestMount + dir);
    image_.Unmount(kTestMount);
    return files;
}

void SystemPartition::PutSystem(const std::string &unique, const std::string &buildnumber,
                                const std::string &major) {
    Put("/etc.defaults", {{"vorninfo.conf", "unique=\"" + unique + "\"\n"},
                          {"VERSION", "majorversion=\"" + major +
                                          "\"\nminorversion=\"2\"\nbuildphase=\"3\"\n"
                                          "productversion=\"6.2.4\"\nbuildnumber=\"" +
                                          buildnumber + "\"\n"}});
}

}  // namespace vorn::test
