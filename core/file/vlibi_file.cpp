/*
 * Reads text files line by line, replaces files through a temporary sibling, and builds and checks
 * the text of key/value lines. A FileReplacer goes through Begin, writing, Finish and Rename in
 * that order; until Rename succeeds the target keeps its old content, and the destructor removes
 * whatever temporary file is left. Both line readers hand out views into a buffer of their own, so
 * a line lasts until the next call of Next.
 */
#include <fcntl.h>
#include <libgen.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <vlibc/err.h>

#include "internal/vlibi_fd.h"
#include "internal/vlibi_line_format.h"
#include "internal/vlibi_lines.h"
#include "internal/vlibi_replace.h"

namespace vlibi {

// The error is recorded with the caller's file and line, not with this function's. The result is
// null when the file cannot be opened.
UniqueFile OpenForReading(const char *path, const char *file, int line) {
    UniqueFile fp(std::fopen(path, "re"));
    if (!fp)
        VLIBCErrSet(ERR_OPEN, file, line);
    return fp;
}

bool LineReader::Next(std::string_view &line) {
    ssize_t n = ::getline(&buf_, &cap_, fp_);
    if (n < 0)
        return false;
    // The view keeps the trailing newline if the line had one, and any NUL bytes inside it,
    // because its length comes from getline.
    line = std::string_view(buf_, static_cast<size_t>(n));
    return true;
}

BoundedLineReader::BoundedLineReader(FILE *fp, size_t max) : fp_(fp), max_(max) {
    // No line kept by Next exceeds `max`, so later appends need no reallocation.
    line_.reserve(max);
}

bool BoundedLineReader::Fill() {
    pos_ = 0;
    // A read error and the end of the file both give 0 here, and Next treats them alike.
    len_ = std::fread(chunk_, 1, sizeof chunk_, fp_);
    return len_ > 0;
}

// Joins pieces of chunks until a newline or the end of the file. With max 5, the line "abcdefgh"
// yields "abcde" with overlong_ set, and the next call starts after its newline. False means that
// not a single byte was left, so a last line without a newline is still returned.
bool BoundedLineReader::Next(std::string_view &line) {
    line_.clear();
    overlong_ = false;
    bool any = false;
    for (;;) {
        if (pos_ == len_ && !Fill())
            break;
        any = true;
        const char *start = chunk_ + pos_;
        const size_t avail = len_ - pos_;
        const void *lf = std::memchr(start, '\n', avail);
        const size_t take =
            lf ? static_cast<size_t>(static_cast<const char *>(lf) - start) + 1 : avail;
        pos_ += take;
        // Beyond `max` nothing is kept: the rest of the line is only skipped.
        if (line_.size() + take <= max_)
            line_.append(start, take);
        else {
            // The first piece that does not fit fills the line up to exactly max_. From then on
            // any further piece lands in this branch and adds nothing.
            if (!overlong_)
                line_.append(start, max_ - line_.size());
            overlong_ = true;
        }
        if (lf)
            break;
    }
    line = line_;
    return any;
}

// Removes what stands at `path`, then creates a new file there. A link is removed itself, not its
// target, and a directory goes only if it is empty. O_EXCL makes the open fail if something else
// takes the name between the two steps. Returns the descriptor, or -1 with errno set.
int CreateAfresh(const char *path, int flags, mode_t mode) {
    if (::unlink(path) != 0 && errno != ENOENT) {
        if (errno != EISDIR || ::rmdir(path) != 0)
            return -1;
    }
    return ::open(path, (flags & ~O_TRUNC) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

// An abandoned replacement is undone here. After a successful Rename temp_ is empty, so the new
// file stays.
FileReplacer::~FileReplacer() {
    if (fp_)
        std::fclose(fp_);
    if (!temp_.empty())
        ::unlink(temp_.c_str());
}

uint32_t FileReplacer::Begin(const char *path) {
    target_ = path;
    // The temporary file stands in the target's own directory, since rename cannot cross file
    // systems.
    std::string pattern = target_ + ".XXXXXX";
    if (pattern.size() >= 4096)
        return ERR_OPEN;
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return ERR_OPEN;
    // Set before fdopen, so that the destructor removes the file even if fdopen fails.
    temp_ = pattern;
    fp_ = ::fdopen(fd, "w");
    if (!fp_) {
        ::close(fd);
        return ERR_OPEN;
    }
    return 0;
}

bool FileReplacer::SetMode(mode_t mode) {
    return ::fchmod(fileno(fp_), mode) == 0;
}

uint32_t FileReplacer::Finish() {
    bool ok = std::fflush(fp_) == 0;
    ok = ok && ::fsync(fileno(fp_)) == 0;
    // The close comes first in the expression so that it runs even after a failed flush or sync.
    ok = (std::fclose(fp_) == 0) && ok;
    fp_ = nullptr;
    return ok ? 0 : ERR_WRITE;
}

uint32_t FileReplacer::Finish(const struct stat &old) {
    // Owner before mode: changing the owner clears the set-id bits.
    if (::fchown(fileno(fp_), old.st_uid, old.st_gid) != 0 || !SetMode(old.st_mode & 07777))
        return ERR_WRITE;  // the destructor closes and removes the file
    return Finish();
}

uint32_t FileReplacer::Rename() {
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        return ERR_RENAME;
    // The temporary name no longer exists; clearing it keeps the destructor from unlinking it.
    temp_.clear();
    SyncParentDir(target_);
    return 0;
}

// A missing file counts as success: the result is 0, `in` is null and `st` is not filled, so
// callers must test `in` before using either.
uint32_t OpenReplaced(const char *path, UniqueFile &in, struct stat &st) {
    in.reset(std::fopen(path, "re"));
    if (!in)
        return errno == ENOENT ? 0 : ERR_OPEN;
    if (::fstat(fileno(in.get()), &st) != 0)
        return ERR_STAT;
    // Opening a directory for reading succeeds on Linux, so it has to be refused by its type.
    return S_ISDIR(st.st_mode) ? ERR_OPEN : 0;
}

// True means only that stdio took the bytes; a full disk may not show until Finish flushes them.
bool WriteAll(FILE *fp, std::string_view data) {
    return data.empty() || std::fwrite(data.data(), 1, data.size(), fp) == data.size();
}

void SyncParentDir(const std::string &path) {
    // dirname may modify its argument and return a pointer into it, so it works on a copy that
    // must outlive `dir`.
    std::string copy = path;
    const char *dir = ::dirname(copy.data());
    int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Expands a format without handing it to printf. It must hold exactly two %s, first the key and
// then the value; %% gives a percent sign. "%s=%s" with "a" and "1" gives "a=1", while "%d", a
// third %s or a lone % at the end is refused. After a failure `out` may hold part of the text.
bool FormatPair(std::string_view fmt, std::string_view key, std::string_view value,
                std::string &out) {
    out.clear();
    int used = 0;
    for (size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%') {
            out += fmt[i];
            continue;
        }
        if (i + 1 >= fmt.size())
            return false;
        char conv = fmt[++i];
        if (conv == '%') {
            out += '%';
        } else if (conv == 's' && used < 2) {
            out += used++ == 0 ? key : value;
        } else {
            return false;
        }
    }
    return used == 2;
}

bool IsSafeKey(std::string_view key) {
    return key.find_first_of("=\r\n") == key.npos;
}

bool IsSafeValue(std::string_view value) {
    // The length 3 is given explicitly, since the set contains a NUL that would otherwise end it.
    // An '=' is allowed in a value but not in a key.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == value.npos;
}

}  // namespace vlibi
