// Checksum lists for test fixtures, written as the patch's build writes them,
// with the cksum tool at "/usr/bin/cksum" (InstallStandInCksum) and a sample
// computed here, independently of the library.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::test {

// The entry of the regular file `name` (relative to `dir`): the tool's "CRC
// size", the name, the size plus a sample position in the middle of the file
// and the sum of the four bytes there.
std::string CksumListEntry(const std::string &dir, const std::string &name);

// Writes "<dir>/checksum.vorn" with the entries of `names`, in this order,
// followed by the trailer of their totals when `trailer` is set.
void WriteCksumList(const std::string &dir, const std::vector<std::string> &names,
                    bool trailer = true);

// Whether `line` is a valid entry of the file `name` in `dir` as this side
// reads the format: the tool's "CRC size", the name, then a sample position
// anywhere a four-byte sample fits (0 for smaller files), counted from the
// size, and the sum of the bytes there (2767 for an empty file).
testing::AssertionResult IsListEntry(const std::string &dir, const std::string &name,
                                     const std::string &line);

}  // namespace vorn::test
