#include "boot_device.h"

#include <sys/ipc.h>
#include <sys/sem.h>

#include <filesystem>

namespace vorn::test {

namespace {

constexpr key_t kBootSemKey = 0x9335808;
const std::string kLook = "/run/boot-device-look";

}  // namespace

BootDevice::BootDevice(uint64_t partitionBytes) {
    SetKernelEntry("vorn_install_flag", "");
    factory_ = std::make_unique<LoopImage>("/tmp/vornboot1.img", partitionBytes, "ext2");
    boot_ = std::make_unique<LoopImage>("/tmp/vornboot2.img", partitionBytes, "ext2");
    factory_->Alias("/dev/vornboot1");
    boot_->Alias("/dev/vornboot2");
    With(kFactory, [](const std::string &dir) { MakeDirs(dir + "/EFI/boot"); });
}

LoopImage &BootDevice::Image(Partition partition) {
    return partition == kBoot ? *boot_ : *factory_;
}

void BootDevice::With(Partition partition,
                      const std::function<void(const std::string &dir)> &work) {
    LoopImage &image = Image(partition);
    image.Mount(kLook, "ext2");
    try {
        work(kLook);
    } catch (...) {
        image.Unmount(kLook);
        throw;
    }
    image.Unmount(kLook);
}

void BootDevice::Put(Partition partition, const FileMap &files) {
    With(partition, [&](const std::string &dir) {
        for (const auto &[name, content] : files)
            WriteFile(JoinPath(dir, name), content);
    });
}

FileMap BootDevice::Files(Partition partition) {
    FileMap files;
    With(partition, [&](const std::string &dir) { files = FilesUnder(dir); });
    return files;
}

FileMap FilesUnder(const std::string &dir) {
    FileMap files;
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (it->is_regular_file() && !it->is_symlink())
            files[fs::relative(it->path(), dir).string()] = ReadFile(it->path().string());
    }
    return files;
}

bool BootLockFree() {
    const int id = semget(kBootSemKey, 1, 0);
    return id < 0 || semctl(id, 0, GETVAL) == 1;
}

}  // namespace vorn::test
