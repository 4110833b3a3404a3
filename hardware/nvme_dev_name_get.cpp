#include <cstdio>
#include <cstring>
#include <string_view>

#include <vlibc/err.h>
#include <vornhw/nvme.h>

int VORNNVMeDevNameGet(const char *szPath, char *szName, int cbDevName) {
    if (!szName || !szPath || cbDevName <= 0) {
        VLIBC_LOG_ERR("Incorrect parameter");
        return -1;
    }
    if (std::strlen(szPath) + 1 > static_cast<size_t>(cbDevName)) {
        VLIBC_LOG_ERR("cbDevName should be longer than string length of szPath");
        return -1;
    }
    std::string_view rest(szPath);
    if (rest.starts_with("/dev/"))
        rest.remove_prefix(5);
    const size_t p = rest.find('p');
    if (p == 0) {
        VLIBC_LOG_ERR("Failed to parse device name from %s", szPath);
        return -1;
    }
    // nvme0n1p2 is on the disk nvme0n1; the path fits, so its part does.
    rest = rest.substr(0, p);
    std::memcpy(szName, rest.data(), rest.size());
    szName[rest.size()] = '\0';
    return 0;
}
