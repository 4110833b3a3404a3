// The pair library's log line: "[HA-<level>] <source base name>:<line>: ".
#pragma once

#include <syslog.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include <vlibc/err.h>
#include <vornha/ha.h>

namespace vornha {

constexpr const char *BaseName(const char *path) {
    const std::string_view text(path);
    const size_t slash = text.rfind('/');
    return slash == std::string_view::npos ? path : path + slash + 1;
}

}  // namespace vornha

#define HA_LOG(prio, word, fmt, ...)                                                 \
    HALog((prio), "[HA-%s] %s:%d: " fmt, (word), vornha::BaseName(VORN_SOURCE_FILE), \
          __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define HA_LOG_ERR(fmt, ...) HA_LOG(LOG_ERR, "ERROR", fmt __VA_OPT__(, ) __VA_ARGS__)
#define HA_LOG_WARN(fmt, ...) HA_LOG(LOG_WARNING, "WARN", fmt __VA_OPT__(, ) __VA_ARGS__)
#define HA_LOG_NOTICE(fmt, ...) HA_LOG(LOG_NOTICE, "NOTICE", fmt __VA_OPT__(, ) __VA_ARGS__)
#define HA_LOG_INFO(fmt, ...) HA_LOG(LOG_INFO, "INFO", fmt __VA_OPT__(, ) __VA_ARGS__)
#define HA_LOG_DEBUG(fmt, ...) HA_LOG(LOG_DEBUG, "DEBUG", fmt __VA_OPT__(, ) __VA_ARGS__)
// A bad argument: the system's text for EINVAL.
#define HA_LOG_EINVAL() HA_LOG_ERR("%s", std::strerror(EINVAL))
