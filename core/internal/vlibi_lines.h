// Internal helper: a line reader for lines of any length.
#pragma once

#include <cstdio>
#include <cstdlib>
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

}  // namespace vlibi
