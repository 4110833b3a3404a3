// Key=value configuration files.
#pragma once

#include <sys/types.h>

#include <cstdio>

// 1 when `line` is a key line whose trimmed key part equals `key`, else 0.
// Cuts `line` at the "=" that ends its key part (callers pass a copy).
int VLIBCFileLineKeyMatch(char *line, const char *key);

// The value of `key` (first match; last match with flags bit 0): its length
// plus one, 0 when absent, -1 on failure (also when the file cannot be read
// to the deciding line). buf null with cb 0 is a size query.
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

// --- sections and multi-key files --------------------------------------------
// A section line begins with "[" and has only white space after its last "]";
// its name is the text between, unchanged. A section runs to the next line
// that begins with "[". Line formats take the key and then the value as the
// only two conversions, "%s"; "%%" is a percent sign; null means "%s=%s\n".

struct SZ_HASH;

// Pushes the name of every section line onto *pp in file order. The list's
// item count afterwards (earlier items included), or -1 (also for a section
// line longer than 1023 bytes).
int VLIBCFileEnumSection(const char *path, SZ_LIST **pp);

// Stores the pairs of the first section named `section` into *pp (a later
// line of a key replaces an earlier one). The hash's key count afterwards, or
// -1; an absent section leaves the count as it was.
int VLIBCFileGetSection(const char *path, const char *section, SZ_HASH **pp);

// Copies the value of `key` in the first section `section` into `value`, cut
// to cbValue-1 bytes. 0, or -1 (ERR_NO_SECTION: absent or empty section;
// ERR_NOT_FOUND: absent key).
int VLIBCFileGetSectionValue(const char *path, const char *section, const char *key, char *value,
                             int cbValue);

// Stores every key=value line of the file into *pp (later lines win). The
// hash's key count afterwards, or -1.
int VLIBCFileGetPair(const char *path, SZ_HASH **pp);

// Stores the pairs of the file split at the first character of `sep` that
// follows a key: all of them (later lines win) or, with a non-empty `wanted`
// list, only the first line of each listed key. The key count afterwards, or -1.
int VLIBCFileGetKeys(const char *path, SZ_LIST *wanted, SZ_HASH **pp, const char *sep);

// Rewrites the file safely: the first line of each key of `remove` is
// dropped, the first line of each key of `set` gets its new value, and the
// keys of `set` not in the file are appended; the keys used leave their
// hashes. A missing file is created with mode 0644. The number of lines
// replaced, dropped or appended, or -1 with the file unchanged.
int VLIBCFileSetKeys(const char *path, SZ_HASH *set, SZ_HASH *remove, const char *fmt);

// Overwrites the file with one line per pair of `hash`. 0, or -1; a write,
// flush, sync or close that fails is ERR_WRITE.
int VLIBCFileSetPair(const char *path, SZ_HASH *hash, const char *fmt);

// Writes "[section]\n" when a section is given, then one line per pair in
// slot order. 0, or -1 (nothing written for a refused format or pair).
int VLIBCSzHash2File(FILE *fp, const char *section, SZ_HASH *hash, const char *fmt);

// 1 when `fmt` is a line format as above with "%s", "=", "%s" and a line feed
// in this order; else 0 with ERR_FORMAT.
int VLIBCFileCheckFormat(const char *fmt);

// 1 when the first `len` bytes of `line` are "[" name "]" and white space; 0
// when not; -1 with ERR_BAD_PARAM for a null line or name.
int VLIBCFileMatchSection(const char *line, int len, const char *name);

// Steps of the section reader, open for the code that reads sections itself.
// 1 for a section line within the first `len` bytes of `line`, else 0.
int VLIBIFileIsSectionLine(const char *line, int len);
// For a line that begins with "[": the name's start and length, 1; 0 when
// there is no "]" or something other than white space follows the last one.
int VLIBIFileSectionNameFind(const char *line, int len, const char **start, int *length);
// Copies the name of a section line into out: 1, or 0 when it is no section
// line or the name does not fit with its NUL.
int VLIBIFileSectionNameGet(const char *line, int len, char *out, int cbOut);

// State in a place that any local user can write (such as "/tmp") counts only
// when it is the system's own. 1 when lstat shows a regular file owned by
// root (no link followed), else 0.
int VLIBCFileIsTrusted(const char *path);

// 1 when lstat shows a real directory owned by root (not a link), else 0.
int VLIBCDirIsTrusted(const char *path);

// Opens `path` to write the system's own file there: a regular file owned by
// root is opened as it is (O_NOFOLLOW; `flags` such as O_WRONLY, O_RDWR,
// O_APPEND, O_TRUNC apply); anything else that stands there (a link, another
// user's file, a FIFO) is removed and the file created afresh with
// O_CREAT|O_EXCL|O_NOFOLLOW and `mode`. O_CLOEXEC always. The descriptor, or
// -1 with errno set.
int VLIBCFileOpenOwn(const char *path, int flags, mode_t mode);
