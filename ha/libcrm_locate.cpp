// Where the cluster runs a resource: part of the cluster tools' source.
#define VORN_SOURCE_FILE "libcrm.cpp"

#include <sys/wait.h>

#include <set>
#include <string>
#include <string_view>

#include <vlibc/err.h>
#include <vlibc/proc.h>
#include <vlibc/string.h>
#include <vornha/ha.h>

#include "ha_log.h"
#include "internal/vlibi_file.h"

namespace {

constexpr char kCrmResource[] = "/var/packages/HighAvailability/target/usr/bin/crm_resource";
// crm_resource's answer for a resource that runs nowhere.
constexpr int kRunsNowhere = 234;

// The node a "--locate" line names: after its first ":" and one more
// character, up to the next blank. Empty when it names none.
std::string_view NodeOfLine(std::string_view line) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon + 2 > line.size())
        return {};
    const std::string_view rest = line.substr(colon + 2);
    return rest.substr(0, rest.find_first_of(" \t"));
}

// The nodes that run `resource`; false when the tool's answer cannot be had.
bool LocateResource(const char *resource, std::set<std::string, std::less<>> &nodes) {
    FILE *stream = VLIBCPopen(kCrmResource, "r", "--resource", resource, "--locate", nullptr);
    if (!stream)
        return false;
    bool readFailed = false;
    {
        vlibi::LineReader reader(stream);
        std::string_view line;
        while (reader.Next(line)) {
            if (VLIBCStringTrimSpace(reader.Data(), nullptr) <= 0)
                continue;
            const std::string_view node = NodeOfLine(reader.Data());
            if (!node.empty())
                nodes.emplace(node);
        }
        readFailed = reader.Failed();
    }
    const int status = VLIBCPclose(stream);
    if (readFailed || status < 0 || !WIFEXITED(status))
        return false;
    if (WEXITSTATUS(status) == kRunsNowhere) {
        nodes.clear();
        return true;
    }
    return WEXITSTATUS(status) == 0;
}

}  // namespace

int HACrmResourceIsOnNode(const char *node, const char *resource) {
    if (!resource) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return 0;
    }
    if (!HAClusterDaemonsAlive())
        return 0;
    std::set<std::string, std::less<>> nodes;
    if (!LocateResource(resource, nodes)) {
        HA_LOG_ERR("Failed to get resource location of %s", resource);
        return 0;
    }
    if (!node)
        return nodes.empty() ? 0 : 1;
    return nodes.contains(std::string_view(node)) ? 1 : 0;
}

int HACrmResourceIsRunning(const char *resource) {
    return HACrmResourceIsOnNode(nullptr, resource);
}
