// Key=value configuration files.
#pragma once

// 1 when `line` is a key line whose trimmed key part equals `key`, else 0.
// Cuts `line` at the "=" that ends its key part (callers pass a copy).
int VLIBCFileLineKeyMatch(char *line, const char *key);

// The value of `key` (first match; last match with flags bit 0): its length
// plus one, 0 when absent, -1 on failure. buf null with cb 0 is a size query.
int VLIBCFileGetKeyValue(const char *path, const char *key, char *buf, int cb, int flags);

// 1 when the value equals `expected` ignoring ASCII case, 0 when it differs or
// cannot be read, `dflt` when the key is absent.
int VLIBCFileCheckKeyValue(const char *path, const char *key, const char *expected, int dflt);

// 1 when `path` (links followed) is a regular file.
int VLIBCFileIsRegular(const char *path);

// Sets `key` to `value` by replacing the file safely; `fmt` takes the key and
// the value as two "%s" (null: "%s=%s\n"). 1 on success, -1 on failure.
int VLIBCFileSetKeyValue(const char *path, const char *key, const char *value, const char *fmt);

// Makes `path` an empty regular file when it is not one yet; an existing
// regular file is left untouched (not truncated, times kept). Creating follows
// no link and does not wait on a FIFO. 0 when `path` is a regular file
// afterwards, -1 otherwise.
int VLIBCFileTouch(const char *path);

// 1 when the absolute `path` (links followed) is a directory; 0 otherwise,
// also for "/" and relative paths (ERR_BAD_PARAM) and for a missing path
// (nothing recorded).
int VLIBCFileCheckDir(const char *path);

// Flags of VLIBCFileEnumDir; the match flags also serve VLIBCFileLineMatch.
inline constexpr int VLIBC_MATCH_PREFIX = 0x2;    // the word must begin the text
inline constexpr int VLIBC_MATCH_SUFFIX = 0x4;    // the word must end the text (before its last LF)
inline constexpr int VLIBC_ENUM_DIRS = 0x40;      // list directories
inline constexpr int VLIBC_ENUM_FILES = 0x80;     // list regular files
inline constexpr int VLIBC_MATCH_NOCASE = 0x400;  // compare Unicode upper case

struct SZ_LIST;

// Pushes onto *pp the names of the entries of `dir` that are directories or
// regular files (links followed) as `flags` chooses (neither flag: both) and,
// with a pattern, whose names VLIBCFileLineMatch accepts with `flags`. The
// list's item count afterwards (earlier items included), or -1.
int VLIBCFileEnumDir(const char *dir, const char *pattern, SZ_LIST **pp, int flags);

// Pushes every line of the file onto *pp with its line feed; a line longer
// than 1023 bytes arrives in pieces of 1023. 0, or -1.
int VLIBCFileReadLines(const char *path, SZ_LIST **pp);

// 1 when `line` matches `word`: as a prefix (VLIBC_MATCH_PREFIX), right before
// the line's last line feed or end (VLIBC_MATCH_SUFFIX), else anywhere; with
// VLIBC_MATCH_NOCASE in any letter case. A line that begins with ";" or "#"
// never matches. 0 otherwise and on failure.
int VLIBCFileLineMatch(const char *line, const char *word, int flags);
