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
