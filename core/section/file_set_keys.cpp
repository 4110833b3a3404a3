#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/hash.h>

#include "internal/vlibi_fd.h"
#include "internal/vlibi_keyvalue.h"
#include "internal/vlibi_line_format.h"
#include "internal/vlibi_lines.h"
#include "internal/vlibi_pairs.h"
#include "internal/vlibi_replace.h"

namespace {

// The key of a line as the multi-key writer sees it: the line is trimmed
// first, comments, empty lines and lines of "=" only have none.
bool LineKey(std::string_view line, std::string &key) {
    const std::string_view trimmed = vlibi::TrimSpace(vlibi::UpToNul(line));
    const size_t start = trimmed.find_first_not_of('=');
    if (vlibi::IsCommentLine(trimmed) || start == trimmed.npos)
        return false;
    const size_t equals = trimmed.find('=', start);
    key.assign(vlibi::TrimSpace(trimmed.substr(start, equals - start)));
    return true;
}

// One line of the old file: dropped when its key is to be removed, written
// with the new value when its key is to be set, else copied. Each key leaves
// its hash when used, so only its first line changes. 1 when the line
// counted, 0 when copied, -1 when the write failed.
int VLIBILineKeyMoveHash2File(FILE *out, std::string_view line, SZ_HASH *set, SZ_HASH *remove,
                              const char *fmt) {
    std::string key;
    std::string formatted;
    int result = 0;
    bool written = true;
    if (!LineKey(line, key)) {
        written = vlibi::WriteAll(out, line);
    } else if (remove && VLIBCSzHashRemoveKey(remove, key.c_str())) {
        result = 1;
    } else if (const char *value = VLIBCSzHashGetValue(set, key.c_str())) {
        vlibi::FormatPair(fmt, key, value, formatted);
        written = vlibi::WriteAll(out, formatted);
        VLIBCSzHashRemoveKey(set, key.c_str());
        result = 1;
    } else {
        written = vlibi::WriteAll(out, line);
    }
    if (written)
        return result;
    // The key only: the line's value may be a password.
    VLIBC_LOG_ERR("VLIBILineKeyMoveHash2File() failed! szKey=%s, szFormat=%s", key.c_str(), fmt);
    return -1;
}

// Appends the keys of `set` that no line had, in slot order; they leave the
// hash. The number appended, or -1 when a write failed.
int AppendRemaining(FILE *out, SZ_HASH *set, const char *fmt, bool needs_line_feed) {
    int count = 0;
    std::string line;
    for (int i = 0; i < set->nSlots; ++i) {
        const SZ_HASH_SLOT &slot = set->slot[i];
        if (!slot.key || slot.key[0] == '\0')
            continue;
        vlibi::FormatPair(fmt, slot.key, slot.value, line);
        // No old line may be joined with the first new one.
        if (needs_line_feed)
            line.insert(line.begin(), '\n');
        needs_line_feed = false;
        if (!vlibi::WriteAll(out, line))
            return -1;
        VLIBCSzHashRemoveKey(set, slot.key);
        ++count;
    }
    return count;
}

}  // namespace

int VLIBCFileSetKeys(const char *path, SZ_HASH *set, SZ_HASH *remove, const char *fmt) {
    if (!fmt)
        fmt = vlibi::kDefaultLineFormat;
    if (!path || !set || !VLIBCFileCheckFormat(fmt) || !vlibi::PairsWritable(set)) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    vlibi::UniqueFile in;
    struct stat st {};
    if (uint32_t err = vlibi::OpenReplaced(path, in, st)) {
        VLIBC_ERR_SET(err);
        return -1;
    }
    if (!in) {
        st.st_mode = 0644;
        st.st_uid = ::getuid();
        st.st_gid = ::getgid();
    }
    vlibi::FileReplacer out;
    if (uint32_t err = out.Begin(path)) {
        VLIBC_ERR_SET(err);
        return -1;
    }

    int count = 0;
    bool ends_with_line_feed = true;
    if (in) {
        vlibi::LineReader reader(in.get());
        std::string_view line;
        while (reader.Next(line)) {
            ends_with_line_feed = line.back() == '\n';
            const int used = VLIBILineKeyMoveHash2File(out.Stream(), line, set, remove, fmt);
            if (used < 0) {
                VLIBC_ERR_SET(ERR_WRITE);
                return -1;
            }
            count += used;
        }
        if (reader.Failed()) {
            VLIBC_ERR_SET(ERR_WRITE);
            return -1;
        }
    }
    const int appended = AppendRemaining(out.Stream(), set, fmt, !ends_with_line_feed);
    if (appended < 0) {
        VLIBC_ERR_SET(ERR_WRITE);
        return -1;
    }
    count += appended;
    if (uint32_t err = out.Finish(st)) {
        VLIBC_ERR_SET(err);
        return -1;
    }
    if (out.Rename() != 0) {
        const int error = errno;
        VLIBC_LOG_ERR("file set keys rename fail %d [%m]", error);
        VLIBC_ERR_SET(ERR_RENAME);
        return -1;
    }
    return count;
}
