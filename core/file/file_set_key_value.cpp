#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include <vlibc/err.h>
#include <vlibc/file.h>

#include "internal/vlibi_fd.h"
#include "internal/vlibi_keyvalue.h"
#include "internal/vlibi_line_format.h"
#include "internal/vlibi_lines.h"
#include "internal/vlibi_replace.h"

namespace {

// The file does not exist yet: it is written directly. A failed write removes
// what was created, so that a cut line is never read back as a value.
int CreateWithPair(const char *path, const std::string &line) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        VLIBC_ERR_SET(ERR_OPEN);
        return -1;
    }
    FILE *fp = ::fdopen(fd, "w");
    if (!fp) {
        ::close(fd);
        ::unlink(path);
        VLIBC_ERR_SET(ERR_OPEN);
        return -1;
    }
    bool ok = vlibi::WriteAll(fp, line) && std::fflush(fp) == 0 && ::fsync(fd) == 0;
    ok = (std::fclose(fp) == 0) && ok;
    if (!ok) {
        ::unlink(path);
        VLIBC_ERR_SET(ERR_WRITE);
        return -1;
    }
    vlibi::SyncParentDir(path);
    return 1;
}

// The key text of a matching line as the file has it, for the replacement line.
std::string_view OwnKeyText(const vlibi::KeyLine &parts) {
    std::string_view text = parts.key_text;
    if (parts.has_equals)
        return text;
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    return text;
}

}  // namespace

int VLIBCFileSetKeyValue(const char *path, const char *key, const char *value, const char *fmt) {
    if (!path || !key || !value) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    if (!fmt)
        fmt = vlibi::kDefaultLineFormat;
    // A value or key that could start a line of its own would add keys to the file.
    std::string line;
    if (!vlibi::IsSafeKey(key) || !vlibi::IsSafeValue(value) ||
        !vlibi::FormatPair(fmt, key, value, line)) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }

    vlibi::UniqueFile in;
    struct stat st;
    if (uint32_t err = vlibi::OpenReplaced(path, in, st)) {
        VLIBC_ERR_SET(err);
        return -1;
    }
    if (!in)
        return CreateWithPair(path, line);
    vlibi::FileReplacer out;
    if (uint32_t err = out.Begin(path)) {
        VLIBC_ERR_SET(err);
        return -1;
    }

    const std::string_view wanted(key);
    vlibi::LineReader reader(in.get());
    std::string_view text;
    bool replaced = false;
    bool ends_with_newline = true;
    bool empty = true;
    while (reader.Next(text)) {
        empty = false;
        ends_with_newline = text.back() == '\n';
        vlibi::KeyLine parts;
        if (!vlibi::SplitKeyLine(text, parts) || parts.key != wanted) {
            if (!vlibi::WriteAll(out.Stream(), text)) {
                VLIBC_ERR_SET(ERR_WRITE);
                return -1;
            }
            continue;
        }
        if (replaced)
            continue;  // later duplicates are dropped
        replaced = true;
        vlibi::FormatPair(fmt, OwnKeyText(parts), value, line);
        if (!vlibi::WriteAll(out.Stream(), line)) {
            VLIBC_ERR_SET(ERR_WRITE);
            return -1;
        }
    }
    if (reader.Failed()) {
        VLIBC_ERR_SET(ERR_WRITE);
        return -1;
    }
    if (!replaced) {
        vlibi::FormatPair(fmt, key, value, line);
        if (!empty && !ends_with_newline)
            line = "\n" + line;
        if (!vlibi::WriteAll(out.Stream(), line)) {
            VLIBC_ERR_SET(ERR_WRITE);
            return -1;
        }
    }
    if (uint32_t err = out.Finish(st)) {
        VLIBC_ERR_SET(err);
        return -1;
    }
    if (uint32_t err = out.Rename()) {
        VLIBC_ERR_SET(err);
        return -1;
    }
    return 1;
}
