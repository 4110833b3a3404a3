#include "system_partition.h"

#include <sys/stat.h>

#include <fstream>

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

void SystemPartition::Put(const std::string &dir, const SystemFiles &files) {
    image_.Mount(kTestMount, "ext4");
    for (const auto &[name, content] : files)
        WriteFile(kTestMount + dir + "/" + name, content);
    image_.Unmount(kTestMount);
}

SystemFiles SystemPartition::Files(const std::string &dir) {
    image_.Mount(kTestMount, "ext4");
    SystemFiles files = RegularFilesUnder(kTestMount + dir);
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

SystemFiles RegularFilesUnder(const std::string &dir) {
    SystemFiles files;
    if (!Exists(dir))
        return files;
    for (const std::string &name : ListDir(dir)) {
        const std::string path = dir + "/" + name;
        struct stat st {};
        ::lstat(path.c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            for (auto &[below, content] : RegularFilesUnder(path))
                files[name + "/" + below] = std::move(content);
        } else if (S_ISREG(st.st_mode)) {
            files[name] = ReadFile(path);
        }
    }
    return files;
}

bool MountedAt(const std::string &dir) {
    std::ifstream mounts("/proc/mounts");
    for (std::string device, at, rest; mounts >> device >> at && std::getline(mounts, rest);) {
        if (at == dir)
            return true;
    }
    return false;
}

}  // namespace vorn::test
