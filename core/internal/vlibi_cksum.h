// Internal helpers of the checksum-list functions: the list's field syntax,
// shared by the list reader and the comparison with the tool's output, and the
// scratch file that receives that output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/vlibi_fd.h"

namespace vlibi {

// Receives the cksum output of the file being checked; one verification at a
// time on the machine.
inline constexpr const char *kCksumScratchPath = "/tmp/cksum.tmp";
// Longest line of a list or of the tool's output, line feed included.
inline constexpr size_t kCksumLineMax = 511;
// Longest field, and longest name and joined path.
inline constexpr size_t kCksumFieldMax = 15;
inline constexpr size_t kCksumNameMax = 255;

// The fields of one line: separated by blanks (space, tab), ending at a blank,
// the line feed or the end of the text (a NUL ends the text too).
class CksumFields {
  public:
    explicit CksumFields(std::string_view line);
    // The next field, of at most `max` characters. False when the line has no
    // further field or the field is longer: the rest of a field never becomes
    // the next one.
    bool Next(size_t max, std::string_view &field);

  private:
    std::string_view rest_;
};

// A decimal number of the list: an optional sign and digits, nothing else.
bool CksumNumber(std::string_view text, int64_t &value);

// The scratch file of one entry, created afresh (mode 0600, root's): what
// stood at its name (another user's file, a link, a FIFO, an empty
// directory) is removed first, never opened. Invalid when that fails.
UniqueFd CksumCreateScratch();

// Opens the scratch file for reading, only when it is the system's own: a
// regular file owned by root with one link (never a link, nor anything a
// reader could wait on). Invalid otherwise.
UniqueFd CksumOpenScratch();

// Compares the first two fields of the scratch file open at `fd` (read from
// its start) with the given texts: 0, ERR_MISMATCH, or ERR_OPEN when it
// cannot be read.
int CksumScratchCompare(int fd, std::string_view crc, std::string_view size);

}  // namespace vlibi
