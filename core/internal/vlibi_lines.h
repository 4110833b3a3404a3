// Internal helpers: line readers, for lines of any length and bounded ones.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vlibi {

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

}  // namespace vlibi
