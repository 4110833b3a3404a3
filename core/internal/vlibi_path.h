// Internal helpers for paths: whether something stands at a path, and a path
// joined from a directory and a name. One of each for the core library, its
// sibling libraries, the program and the tests.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace vlibi {

// True when lstat finds something at `path`: a link counts as itself, even one
// that leads nowhere, so that what stands in the way of a new file is seen.
inline bool PathExists(const char *path) {
    struct stat st;
    return path && ::lstat(path, &st) == 0;
}
inline bool PathExists(const std::string &path) {
    return PathExists(path.c_str());
}

// "dir/name".
inline std::string JoinPath(std::string_view dir, std::string_view name) {
    std::string path;
    path.reserve(dir.size() + 1 + name.size());
    path += dir;
    path += '/';
    path += name;
    return path;
}

}  // namespace vlibi
