#include <cstdio>
#include <memory>

#include <vlibc/cred.h>
#include <vlibc/err.h>
#include <vlibc/proc.h>
#include <vornhw/nvme.h>

namespace {

constexpr int kPathBuf = 4096;

// Closes the tool's pipe; its exit status does not count, only the bytes read.
struct PipeCloser {
    void operator()(FILE *fp) const {
        if (fp)
            VLIBCPclose(fp);
    }
};

}  // namespace

int VORNNVMeCmdRawBinaryGet(const char *szDevice, const char *szSubcmd, void *pBuf, int size) {
    if (!szDevice || !szSubcmd || !pBuf || size <= 0) {
        VLIBC_LOG_ERR("Incorrect parameter");
        return -1;
    }
    char path[kPathBuf];
    if (VORNNVMeDevPrefixAdd(szDevice, path, sizeof path) != 0) {
        VLIBC_LOG_ERR("Failed to concatenate \"/dev/\"");
        return -1;
    }
    const char *const argv[] = {"nvme", szSubcmd, "--raw-binary", path, nullptr};
    FILE *started = nullptr;
    {
        ENTERCriticalSection;
        started = VLIBCPopenv(VORN_NVME_TOOL, "r", argv);
        LEAVECriticalSection;
    }
    std::unique_ptr<FILE, PipeCloser> fp(started);
    if (!fp) {
        VLIBC_LOG_ERR("Fail to exec: %s %s %s %s", argv[0], argv[1], argv[2], argv[3]);
        return -1;
    }
    if (std::fread(pBuf, static_cast<size_t>(size), 1, fp.get()) != 1) {
        VLIBC_LOG_ERR("fread failed");
        return -1;
    }
    return 0;
}
