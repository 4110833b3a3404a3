#include <unistd.h>

#include <cstdio>
#include <string_view>

#include <vornha/ha.h>

#include "ha_log.h"
#include "internal/vlibi_file.h"

namespace {

// Program names of the storage web-API workers, compared over exactly these
// lengths (26 and 27 bytes).
constexpr std::string_view kStorageCgi = "vornscgi_VORN.Storage.CGI.";
constexpr std::string_view kCoreStorage = "vornscgi_VORN.Core.Storage.";
static_assert(kStorageCgi.size() == 26 && kCoreStorage.size() == 27);

}  // namespace

int HACheckIfChangePriority() {
    if (!HAIsRunning())
        return 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/cmdline", static_cast<int>(::getpid()));
    vlibi::UniqueFile fp(std::fopen(path, "re"));
    if (!fp) {
        HA_LOG_ERR("Failed to open %s", path);
        return 0;
    }
    // The arguments are separated by NUL bytes: the line starts with the
    // program name.
    char line[1024] = {};
    if (!std::fgets(line, sizeof line, fp.get())) {
        HA_LOG_ERR("Failed to get cmdline");
        return 0;
    }
    const std::string_view text(line, sizeof line - 1);
    return text.starts_with(kStorageCgi) || text.starts_with(kCoreStorage) ? 1 : 0;
}
