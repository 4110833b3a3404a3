/*
 * Keeps an ext4 image under a device name and reaches its content through short mounts. Put and
 * Files both go through With, which mounts the image, runs the callback and unmounts it again, so
 * the partition is free between calls.
 */
#include "system_partition.h"

#include "updater_box.h"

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

void SystemPartition::With(const std::function<void(const std::string &dir)> &work) {
    image_.Mount(kTestMount, "ext4");
    try {
        work(kTestMount);
    } catch (...) {
        // An exception from the callback must not leave the image mounted, or the next With would
        // find the directory in use.
        image_.Unmount(kTestMount);
        throw;
    }
    image_.Unmount(kTestMount);
}

void SystemPartition::Put(const std::string &dir, const FileMap &files) {
    With([&](const std::string &top) {
        // The directory is given with its leading slash: "/etc.defaults" and "VERSION" become
        // "/run/test-sysroot/etc.defaults/VERSION".
        for (const auto &[name, content] : files)
            WriteFile(top + dir + "/" + name, content);
    });
}

FileMap SystemPartition::Files(const std::string &dir) {
    FileMap files;
    With([&](const std::string &top) { files = FilesUnder(top + dir); });
    return files;
}

void SystemPartition::PutSystem(const std::string &unique, const std::string &buildnumber,
                                const std::string &major) {
    // Fields not named here keep the BoxFacts defaults, so another major still comes with product
    // version 6.2.4.
    Put("/etc.defaults",
        {{"vorninfo.conf", "unique=\"" + unique + "\"\n"},
         {"VERSION", SystemVersionText({.major = major, .buildnumber = buildnumber})}});
}

}  // namespace vorn::test
