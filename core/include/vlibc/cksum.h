// Checksum lists: the file "checksum.vorn" of a directory names each of its
// files with the CRC and size that "/usr/bin/cksum -o 3" prints, a spot-sample
// position (plus the size) and the sum of the four bytes there; an optional
// trailer "# Vorncksum N1 N2 N3" holds the totals of sizes, positions and sums.
//
// The functions answer a result code rather than recording it: 0 when the
// directory or the file matches, otherwise one of ERR_OPEN, ERR_READ,
// ERR_WRITE, ERR_LSEEK, ERR_STAT, ERR_EMPTY_PATH, ERR_BAD_OFFSET, ERR_MISMATCH,
// ERR_PIPE (and ERR_BAD_PARAM for a missing pointer argument).
#pragma once

#include <cstdint>

// The name of the list inside the directory it describes.
#define CKSUM_LIST_NAME "checksum.vorn"

// Verifies `dir` against its list; the trailer is optional.
int CksumCheckDir(const char *dir);

// Verifies `dir` against its list; with `needTrailer` a list without a valid
// trailer fails. Stops at the first entry that fails and answers its code.
int CksumListVerify(const char *dir, int needTrailer);

// The spot sample of one file (links not followed). *offset is the list's
// offset field on input (the position plus the file's size; negative: a
// random position) and the sample position on output; *offset, *sum and *size
// are written on success only. Devices, FIFOs and empty files get fixed
// values; a symbolic link's sum is its position and nothing is read.
int CksumFileSample(const char *path, int64_t *offset, int64_t *sum, int64_t *size);

// Compares the first two fields of the scratch file "/tmp/cksum.tmp" (the
// cksum output of the file being checked) with `crc` and `size` as text. Only
// the system's own scratch file is read (a regular file of root's with one
// link); anything else there gives ERR_OPEN.
int CksumOutputCompare(const char *crc, const char *size);
