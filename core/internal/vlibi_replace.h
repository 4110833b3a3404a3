// Internal helpers for writing files: the safe replacement of a file, whole
// writes and the durable rename.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "internal/vlibi_fd.h"

namespace vlibi {

// Replaces a file safely: the new content goes to "<path>.XXXXXX" beside it,
// which is flushed, synced, given the old owner and mode and renamed over the
// target; the directory is synced after the rename. Until Commit succeeds the
// target is untouched, and the temporary file is removed on every way out.
class FileReplacer {
  public:
    FileReplacer() = default;
    FileReplacer(const FileReplacer &) = delete;
    FileReplacer &operator=(const FileReplacer &) = delete;
    ~FileReplacer();

    // 0, or ERR_OPEN when the temporary file or its stream cannot be made.
    uint32_t Begin(const char *path);
    FILE *Stream() const { return fp_; }
    // Gives the temporary file its final mode (it starts as 0600); false on failure.
    bool SetMode(mode_t mode);
    // Flush, fsync, close: 0 or ERR_WRITE.
    uint32_t Finish();
    // The same, after giving the file the owner and mode of `old`.
    uint32_t Finish(const struct stat &old);
    // Rename over the target and sync its directory: 0 or ERR_RENAME.
    uint32_t Rename();

  private:
    std::string target_;
    std::string temp_;
    FILE *fp_ = nullptr;
};

// Opens the file that a FileReplacer is to replace, for reading: 0 with `in`
// open and `st` its status; 0 with `in` null when the file does not exist;
// else ERR_STAT, or ERR_OPEN (it cannot be read, or it is a directory).
uint32_t OpenReplaced(const char *path, UniqueFile &in, struct stat &st);

// Writes `data` whole; false on a short write.
bool WriteAll(FILE *fp, std::string_view data);

// Syncs the directory that holds `path`, so that a rename in it is durable.
void SyncParentDir(const std::string &path);

}  // namespace vlibi
