// String functions and Unicode (UTF-8) case mapping and comparison.
#pragma once

#include <vlibc/list.h>

struct UCollator;

// Trims blanks and one pair of enclosing double quotes from `src` into `dst`
// (in place when dst is null or src). The new length, or -1.
int VLIBCStringTrimSpace(char *src, char *dst);

// Trims every leading and trailing character of `chars` (null: " \t\n\r") from
// `src` into `dst` (in place when dst is null or src). The new length, or -1.
int VLIBCStringTrim(char *src, char *dst, const char *chars);

// Pushes the tokens of `text` between runs of `delims` (empty ones skipped).
// The number pushed, or -1.
int VLIBCStringTok(const char *text, const char *delims, SZ_LIST **pp);
// Pushes every field of `text`: n delimiters give n+1 fields, empty ones too.
// The number pushed, or -1.
int VLIBCStringSep(const char *text, const char *delims, SZ_LIST **pp);
// Pushes the trimmed key and value of one "key=value" text: 0, or -1 (no "=",
// or an empty key: nothing pushed).
int VLIBCStringSepPair(const char *text, SZ_LIST **pp);
// Cuts the next non-empty piece off *cursor at the first of `delims`, as strsep
// does; null when the text is used up.
char *VLIBIStringSepNonEmpty(char **cursor, const char *delims);

// Replaces the first `old` in `src` by `new_text` into `dst` (in place in src
// when dst is null) of capacity cb: 1 replaced, 0 absent, -1 failure. The size
// check does not depend on whether `old` occurs.
int VLIBCStringReplace(const char *src, const char *old, const char *new_text, char *dst, int cb);

// Copies `src` with ASCII capitals lowered into `dst` (in place when null).
// Returns dst (or src), or null.
char *VLIBCStringCaseLower(const char *src, char *dst, int cb);

// The root-locale collator, opened on first use and kept; null when it
// cannot be opened.
UCollator *VLIBCUnicodeOpenCollator();

// Upper-cases the NUL-terminated UTF-16 `src` into the heap buffer *pbuf of
// `cap` units, growing it with realloc when the result and its NUL do not
// fit. The length in units, or -1.
int VLIBCUnicodeUtf16StrUpper(const char16_t *src, char16_t **pbuf, int cap);

// Upper-cases UTF-8 `src` into dst of cb bytes; dst null with cb 0 asks for
// the length. Returns the result's length in bytes, also when it did not fit
// (dst is then the empty string), or -1.
int VLIBCUnicodeUtf8StrUpper(const char *src, char *dst, int cb);

// Case-insensitive order of UTF-8 texts: the root collation of their upper
// case. -1, 0 or 1; -2 on error (malformed UTF-8 among them).
int VLIBCUnicodeUtf8StrCaseCmp(const char *a, const char *b);
