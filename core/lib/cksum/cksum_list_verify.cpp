#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <vlibc/cksum.h>
#include <vlibc/err.h>
#include <vlibc/proc.h>

#include "internal/vlibi_cksum.h"
#include "internal/vlibi_file.h"
#include "internal/vlibi_path.h"

namespace {

constexpr const char *kCksumTool = "/usr/bin/cksum";

constexpr int Code(uint32_t code) {
    return static_cast<int>(code);
}

// Running totals that the trailer must repeat: the sizes as checked, the
// offset fields as listed and the byte sums.
struct Totals {
    int64_t sizes = 0;
    int64_t offsets = 0;
    int64_t sums = 0;
};

// Adds to a total; a list whose totals overflow cannot match.
bool Add(int64_t &total, int64_t value) {
    return !__builtin_add_overflow(total, value, &total);
}

// 0 when the line after the "#" is "Vorncksum" and the three totals.
int CheckTrailer(std::string_view rest, const Totals &totals) {
    vlibi::CksumFields fields(rest);
    std::string_view word;
    if (!fields.Next(vlibi::kCksumFieldMax, word) || word != "Vorncksum")
        return Code(ERR_MISMATCH);
    for (int64_t expected : {totals.sizes, totals.offsets, totals.sums}) {
        std::string_view text;
        int64_t value = 0;
        if (!fields.Next(vlibi::kCksumFieldMax, text) || !vlibi::CksumNumber(text, value) ||
            value != expected)
            return Code(ERR_MISMATCH);
    }
    return 0;
}

// True when `path` resolves inside the resolved `dir`: to the directory
// itself or below it, never to a sibling that merely shares its prefix.
bool Contained(const char *dir, const std::string &path) {
    char real_dir[PATH_MAX];
    char real_path[PATH_MAX];
    if (!::realpath(dir, real_dir) || !::realpath(path.c_str(), real_path)) {
        VLIBC_LOG_ERR("Failed to get realpath" VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return false;
    }
    std::string_view d(real_dir);
    std::string_view p(real_path);
    if (d == "/" || p == d || (p.starts_with(d) && p[d.size()] == '/'))
        return true;
    VLIBC_LOG_ERR("Realpath is not compatible with input path");
    return false;
}

// The stream of a running cksum; closed (and the child reaped) on every way out.
class ToolStream {
  public:
    explicit ToolStream(const char *path)
        : fp_(VLIBCPopen(kCksumTool, "re", "-o", "3", path, static_cast<char *>(nullptr))) {}
    ToolStream(const ToolStream &) = delete;
    ToolStream &operator=(const ToolStream &) = delete;
    ~ToolStream() { Close(); }

    FILE *Get() const { return fp_; }
    // The child's wait status, or -1.
    int Close() {
        int status = fp_ ? VLIBCPclose(fp_) : -1;
        fp_ = nullptr;
        return status;
    }

  private:
    FILE *fp_;
};

// Copies the tool's output for `path` into the scratch stream.
int CopyToolOutput(const char *path, FILE *out) {
    ToolStream tool(path);
    if (!tool.Get())
        return Code(ERR_PIPE);
    char buf[vlibi::kCksumLineMax + 1];
    while (VLIBCProcFgets(buf, sizeof buf, tool.Get())) {
        if (!vlibi::WriteAll(out, buf))
            return Code(ERR_WRITE);
    }
    return tool.Close() == 0 ? 0 : Code(ERR_PIPE);
}

// Fills a fresh scratch file with what the list's crc and size fields must
// match: the tool's output for content, fixed text for what has none. The
// comparison reads it back through `scratch`, the descriptor that wrote it,
// so that nothing put at its name meanwhile is what is compared.
int FillScratch(const char *path, const struct stat &st, vlibi::UniqueFd &scratch) {
    scratch = vlibi::CksumCreateScratch();
    const int copy = scratch ? ::dup(scratch.Get()) : -1;
    vlibi::UniqueFile out(copy >= 0 ? ::fdopen(copy, "w") : nullptr);
    if (!out) {
        if (copy >= 0)
            ::close(copy);
        return Code(ERR_PIPE);
    }
    int result = 0;
    uint32_t write_error = ERR_PIPE;
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        result = vlibi::WriteAll(out.get(), "0 0\n") ? 0 : Code(ERR_PIPE);
    } else if (S_ISLNK(st.st_mode)) {
        result = std::fprintf(out.get(), "0 %ld\n", static_cast<long>(st.st_size)) > 0
                     ? 0
                     : Code(ERR_PIPE);
    } else {
        result = CopyToolOutput(path, out.get());
        write_error = ERR_WRITE;
    }
    // What stdio still holds reaches the file only here.
    if (std::fclose(out.release()) != 0 && result == 0)
        result = Code(write_error);
    return result;
}

// The entry's fields, read and checked for form.
struct Entry {
    std::string_view crc;
    std::string_view size_text;
    int64_t size = 0;
    int64_t offset = 0;
    int64_t sum = 0;
};

int CheckEntry(const char *dir, std::string_view line, Totals &totals) {
    vlibi::CksumFields fields(line);
    Entry e;
    std::string_view name;
    if (!fields.Next(vlibi::kCksumFieldMax, e.crc) ||
        !fields.Next(vlibi::kCksumFieldMax, e.size_text) ||
        !fields.Next(vlibi::kCksumNameMax, name))
        return Code(ERR_MISMATCH);
    std::string path = vlibi::JoinPath(dir, name);
    if (path.size() > vlibi::kCksumNameMax || !Contained(dir, path))
        return Code(ERR_MISMATCH);
    std::string_view offset_text;
    std::string_view sum_text;
    if (!fields.Next(vlibi::kCksumFieldMax, offset_text) ||
        !fields.Next(vlibi::kCksumFieldMax, sum_text) || !vlibi::CksumNumber(e.size_text, e.size) ||
        !vlibi::CksumNumber(offset_text, e.offset) || !vlibi::CksumNumber(sum_text, e.sum))
        return Code(ERR_MISMATCH);

    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return Code(ERR_STAT);
    vlibi::UniqueFd scratch;
    if (int r = FillScratch(path.c_str(), st, scratch))
        return r;
    if (!Add(totals.offsets, e.offset))
        return Code(ERR_MISMATCH);
    int64_t position = e.offset;
    int64_t sum = 0;
    int64_t size = 0;
    if (int r = CksumFileSample(path.c_str(), &position, &sum, &size))
        return r;
    if (e.sum != sum || e.size != size || !Add(totals.sums, sum))
        return Code(ERR_MISMATCH);
    if (int r = vlibi::CksumScratchCompare(scratch.Get(), e.crc, e.size_text))
        return r;
    return Add(totals.sizes, size) ? 0 : Code(ERR_MISMATCH);
}

}  // namespace

int CksumListVerify(const char *dir, int needTrailer) {
    if (!dir || dir[0] == '\0')
        return Code(ERR_EMPTY_PATH);
    const std::string list = vlibi::JoinPath(dir, CKSUM_LIST_NAME);
    if (list.size() > vlibi::kCksumNameMax)
        return Code(ERR_OPEN);
    vlibi::UniqueFile fp(std::fopen(list.c_str(), "re"));
    if (!fp)
        return Code(ERR_OPEN);
    // Bounded: a list of one endless line costs no more memory than any other.
    vlibi::BoundedLineReader reader(fp.get(), vlibi::kCksumLineMax);
    Totals totals;
    bool checked = false;
    std::string_view line;
    while (reader.Next(line)) {
        // A line cut short by a read error is never trusted.
        if (reader.Failed())
            return Code(ERR_READ);
        if (reader.Overlong() || line[0] == '\n' || line[0] == '\0')
            return Code(ERR_MISMATCH);
        if (line[0] == '#') {
            if (int r = CheckTrailer(line.substr(1), totals))
                return r;
            return checked ? 0 : Code(ERR_MISMATCH);
        }
        if (int r = CheckEntry(dir, line, totals))
            return r;
        checked = true;
    }
    if (reader.Failed())
        return Code(ERR_READ);
    return checked && !needTrailer ? 0 : Code(ERR_MISMATCH);
}
