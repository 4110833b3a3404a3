// What the driver tells the rest of the appliance while it runs: the progress
// file that the user interface polls, the message file with one user-facing
// sentence, and the appended update log.
#pragma once

inline constexpr const char *UPDT_PROGRESS_FILE = "/tmp/update.progress";
inline constexpr const char *UPDT_MESSAGE_FILE = "/tmp/update.message";
inline constexpr const char *UPDT_LOG_FILE = "/var/log/vornupdate.log";

// Writes "<stage>:<value>:" and six blanks over the start of the progress file
// (values above 100 become 100). A line that cannot be written is lost.
void UPDTSetProgress(char stage, int value);

// Writes `text` over the start of `path` under an exclusive whole-file lock,
// without truncating it and without following a symbolic link at `path`. With
// `wait` a busy lock is tried 20 more times, 337 microseconds apart.
// 0 written, -1 the file cannot be opened, -2 the lock stays busy, -3 the write failed.
int UPDTWriteFileLocked(const char *path, const char *text, int wait);

// Appends "<local time>\t<text>" to the update log; failures are silent.
void UPDTLog(const char *text);

// Sets the key "extramsg" of the message file to `text` (quoted) through the
// safe key=value replacement, never following a link at the path. 1, or -1
// with the error record set (callers log the failure and go on).
int UPDTWriteMessage(const char *text);
