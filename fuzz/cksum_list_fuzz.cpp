// Checksum-list reader on arbitrary list texts, against a directory that holds
// a file of each kind, and the comparison on arbitrary tool output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <vlibc/cksum.h>
#include <vlibc/err.h>

namespace {

constexpr const char *kDir = "/tmp/fuzz-cksum";

void Write(const std::string &path, const void *data, size_t size) {
    FILE *fp = std::fopen(path.c_str(), "w");
    if (!fp || std::fwrite(data, 1, size, fp) != size || std::fclose(fp) != 0)
        std::abort();
}

void Write(const std::string &path, const std::string &text) {
    Write(path, text.data(), text.size());
}

// The project's cksum stand-in beside this program takes the appliance's
// tool path, but only inside the throw-away sandbox.
void InstallStandIn() {
    if (::access("/run/appliance-sandbox/active", F_OK) != 0)
        return;
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return;
    std::string standin(self, static_cast<size_t>(n));
    standin = standin.substr(0, standin.rfind('/') + 1) + "cksum-standin";
    FILE *in = std::fopen(standin.c_str(), "r");
    if (!in)
        return;
    std::string program;
    char buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, in)) > 0)
        program.append(buf, got);
    std::fclose(in);
    ::unlink("/usr/bin/cksum");
    Write("/usr/bin/cksum", program);
    ::chmod("/usr/bin/cksum", 0755);
}

bool IsResultCode(int r) {
    switch (static_cast<uint32_t>(r)) {
        case 0:
        case ERR_OPEN:
        case ERR_READ:
        case ERR_WRITE:
        case ERR_LSEEK:
        case ERR_STAT:
        case ERR_BAD_OFFSET:
        case ERR_MISMATCH:
        case ERR_PIPE:
            return true;
        default:
            return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    InstallStandIn();
    const std::string dir = kDir;
    ::mkdir(kDir, 0755);
    ::mkdir((dir + "/sub").c_str(), 0755);
    Write(dir + "/a", "hello world\n");
    Write(dir + "/sub/b", "bbbb");
    Write(dir + "/empty", "");
    ::mkfifo((dir + "/fifo").c_str(), 0644);
    ::symlink("a", (dir + "/link").c_str());
    ::symlink("/etc/passwd", (dir + "/out").c_str());
    Write("/tmp/fuzz-cksum.bak", "sibling");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Write(std::string(kDir) + "/" CKSUM_LIST_NAME, data, size);
    int plain = CksumListVerify(kDir, 0);
    int with_trailer = CksumListVerify(kDir, 1);
    if (!IsResultCode(plain) || !IsResultCode(with_trailer))
        std::abort();
    // A list that passes with its trailer demanded passes without the demand.
    if (with_trailer == 0 && plain != 0)
        std::abort();
    // The same bytes as the tool's output.
    Write("/tmp/cksum.tmp", data, size);
    int compared = CksumOutputCompare("3", "12");
    if (compared != 0 && compared != static_cast<int>(ERR_MISMATCH))
        std::abort();
    return 0;
}
