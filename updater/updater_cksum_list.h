// Checksum lists that the driver assembles from the patch's own list
// "checksum.vorn": the entries of the files it copies, gathered in a scratch
// file under /tmp and then copied beside the files.
#pragma once

#include <cstdio>
#include <string_view>

namespace updt {

// True when the entry `line` of a checksum list is the entry of `name`, or of
// a file under the directory `name`, ignoring case. Only the name field
// counts: a name inside another file's name is another file.
bool CksumEntryNames(std::string_view line, std::string_view name);

// What Append found, as a search tool answers.
inline constexpr int kCksumEntriesAppended = 0;
inline constexpr int kCksumEntriesNone = 1;
inline constexpr int kCksumEntriesFailed = 2;

// A list being assembled at a fixed path under /tmp. Any user can put a link
// at a name there: the list is made afresh, never through a link, and
// written through the descriptor it was created with.
class CksumScratchList {
  public:
    explicit CksumScratchList(const char *path) : path_(path) {}
    ~CksumScratchList();
    CksumScratchList(const CksumScratchList &) = delete;
    CksumScratchList &operator=(const CksumScratchList &) = delete;

    // Removes whatever stands at the path and creates the list empty. False
    // when that fails.
    bool Create();

    // Appends the entries of `name` (CksumEntryNames) from the list file
    // `from`: kCksumEntriesAppended, kCksumEntriesNone when it has none, or
    // kCksumEntriesFailed when a list cannot be read or written.
    int Append(const char *from, std::string_view name);

    // Flushes and closes the list: false when that fails or it was not made.
    bool Close();

    const char *Path() const { return path_; }

  private:
    const char *path_;
    FILE *out_ = nullptr;
};

}  // namespace updt
