// Internal helpers of the core library for files: owners of descriptors and
// streams, a line reader for lines of any length, the safe replacement of a
// file, and the substitution of caller-given line formats.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace vlibi {

struct FileCloser {
    void operator()(FILE *fp) const {
        if (fp)
            std::fclose(fp);
    }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// A heap block for large reads, aligned to the page: the kernel copies into
// it several times faster than into a block that starts inside a page.
struct BlockFree {
    void operator()(unsigned char *block) const { std::free(block); }
};
using IoBlock = std::unique_ptr<unsigned char[], BlockFree>;
inline IoBlock NewIoBlock(size_t size) {
    constexpr size_t kPage = 4096;
    const size_t rounded = (size + kPage - 1) / kPage * kPage;
    return IoBlock(static_cast<unsigned char *>(std::aligned_alloc(kPage, rounded)));
}

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.Release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept {
        Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

// Reads a stream line by line; each line keeps its line feed (the last one may
// lack it). The view stays valid until the next call.
class LineReader {
  public:
    explicit LineReader(FILE *fp) : fp_(fp) {}
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;
    ~LineReader() { std::free(buf_); }

    bool Next(std::string_view &line);
    // True when reading stopped on an error rather than at the end of the file.
    bool Failed() const { return std::ferror(fp_) != 0; }
    // A NUL-terminated copy of the last line, for functions that write into it.
    char *Data() { return buf_; }

  private:
    FILE *fp_;
    char *buf_ = nullptr;
    size_t cap_ = 0;
};

// Reads a stream in lines of at most `max` bytes, line feed included, with a
// fixed amount of memory whatever the lines' lengths: of a longer line only
// the first `max` bytes are given, the rest is skipped, and Overlong() says
// so. The view stays valid until the next call.
class BoundedLineReader {
  public:
    BoundedLineReader(FILE *fp, size_t max);
    BoundedLineReader(const BoundedLineReader &) = delete;
    BoundedLineReader &operator=(const BoundedLineReader &) = delete;

    bool Next(std::string_view &line);
    // True when the last line was longer than `max`.
    bool Overlong() const { return overlong_; }
    bool Failed() const { return std::ferror(fp_) != 0; }

  private:
    // Refills the chunk; false at the end of the stream or on an error.
    bool Fill();

    FILE *fp_;
    size_t max_;
    std::string line_;
    char chunk_[4096];
    size_t pos_ = 0;
    size_t len_ = 0;
    bool overlong_ = false;
};

// Removes what stands at `path` (a file, a link, an empty directory) and
// creates the file afresh with O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, so that
// nothing another user put there is written to or followed. The descriptor,
// or -1 with errno set (also when something there cannot be removed).
int CreateAfresh(const char *path, int flags, mode_t mode);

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

// Expands a caller's line format that takes a key and a value: exactly two
// "%s" (key first) and "%%" are allowed; anything else is refused (false), so
// that a caller's format never reaches the printf family.
bool FormatPair(std::string_view fmt, std::string_view key, std::string_view value,
                std::string &out);

// True when a text can be written as a key (no "=", CR or LF) or a value (no
// CR or LF): otherwise it could add lines to the file.
bool IsSafeKey(std::string_view key);
bool IsSafeValue(std::string_view value);

}  // namespace vlibi
