/*
 * Recognises volume paths by their text alone, without a look at the file system.
 * VORNVolumePathParse gives a kind and a number, and lets the number scan fail as long as the
 * value is not out of range. VORNVolumeRootPathParse is stricter: it rebuilds the root directory
 * of the volume and drops what follows it. It tries Pattern chains from top to bottom, and the
 * first one that read all its values fills the result and returns.
 */
#include <algorithm>
#include <cstdio>
#include <string_view>

#include <vlibc/err.h>
#include <vlibc/fs.h>

#include "internal/vlibi_scan.h"

namespace {

struct Prefix {
    std::string_view text;
    int kind;
};

// "/volume" comes last: it begins every other prefix.
constexpr Prefix kPrefixes[] = {
    {"/volumeX", VOL_KIND_EUNIT},   {"/volumeUSB", VOL_KIND_USB},
    {"/volumeSATA", VOL_KIND_SATA}, {"/volumeGluster", VOL_KIND_GLUSTER},
    {"/volume", VOL_KIND_INTERNAL},
};

// True for an empty text too, so "/volume" and "/volume/x" pass the digit test in
// VORNVolumePathParse.
bool AllDigits(std::string_view text) {
    return text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Matches a path against a pattern step by step, as a scan format would: each
// step runs only while every earlier one matched, and Count() tells how many
// values were read before the first step that failed.
class Pattern {
  public:
    explicit Pattern(std::string_view text) : rest_(text) {}

    Pattern &Text(std::string_view literal) {
        if (ok_ && rest_.starts_with(literal))
            rest_.remove_prefix(literal.size());
        else
            ok_ = false;
        return *this;
    }
    Pattern &Number(int &value) {
        if (ok_ && vlibi::ScanInt(rest_, value) == vlibi::ScanResult::kOk)
            ++count_;
        else
            ok_ = false;
        return *this;
    }
    // One or more characters up to the next "/" or the end.
    Pattern &Name(std::string_view &name) {
        // Without a slash find gives npos, which min turns into the length of the rest. After a
        // failed step the length is 0, so this step fails as well.
        size_t n = ok_ ? std::min(rest_.find('/'), rest_.size()) : 0;
        if (n == 0) {
            ok_ = false;
            return *this;
        }
        name = rest_.substr(0, n);
        rest_.remove_prefix(name.size());
        ++count_;
        return *this;
    }
    int Count() const { return count_; }

  private:
    std::string_view rest_;
    bool ok_ = true;
    int count_ = 0;
};

// Longer roots are cut to the field.
#define SET_ROOT(root, kind_value, ...)                                           \
    do {                                                                          \
        std::snprintf((root)->szRootPath, sizeof(root)->szRootPath, __VA_ARGS__); \
        (root)->kind = (kind_value);                                              \
        return 0;                                                                 \
    } while (0)

// The "%.*s" precision is an int, so the size is capped before the cast; a huge one could turn
// negative and lift the limit.
int NameLength(std::string_view name) {
    return static_cast<int>(std::min<size_t>(name.size(), sizeof(VOL_ROOT_PATH::szRootPath)));
}

}  // namespace

// Returns 1 for a known prefix, 0 for another path and -1 for a null argument. *pInfo is written
// only when the result is 1.
int VORNVolumePathParse(const char *szPath, VOL_PATH_INFO *pInfo) {
    if (!szPath || !pInfo) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    const std::string_view path = szPath;
    for (const Prefix &prefix : kPrefixes) {
        if (!path.starts_with(prefix.text))
            continue;
        std::string_view rest = path.substr(prefix.text.size());
        // Keeps other names that begin with "/volume" out: "/volumeABC" leaves "ABC", so the loop
        // ends and the result is 0, while "/volume12/x" leaves "12" and goes on.
        if ((prefix.kind == VOL_KIND_INTERNAL || prefix.kind == VOL_KIND_EUNIT) &&
            !AllDigits(rest.substr(0, rest.find('/'))))
            break;
        int num = 0;
        if (vlibi::ScanInt(rest, num) == vlibi::ScanResult::kOutOfRange)
            break;  // no number of a volume
        pInfo->num = num;
        pInfo->kind = prefix.kind;
        return 1;
    }
    VLIBC_LOG(LOG_DEBUG, "NOT supported volume path: %s", szPath);
    return 0;
}

// Returns 0 on a match, unlike the 1 of VORNVolumePathParse, and -1 for a null argument or when no
// pattern fits.
int VORNVolumeRootPathParse(const char *szPath, VOL_ROOT_PATH *pRoot) {
    if (!szPath || !pRoot) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    const std::string_view path = szPath;
    int a = 0, b = 0, c = 0;
    std::string_view name;
    // Must come before the plain number, which also matches "/volume1.snap_2" and would cut it to
    // "/volume1".
    if (Pattern(path).Text("/volume").Number(a).Text(".snap_").Number(b).Count() == 2)
        SET_ROOT(pRoot, VOL_KIND_INTERNAL, "%s%d.snap_%d", "/volume", a, b);
    // The end of the path is not checked, so "/volume3/share/x" gives "/volume3".
    if (Pattern(path).Text("/volume").Number(a).Count() == 1)
        SET_ROOT(pRoot, VOL_KIND_INTERNAL, "%s%d", "/volume", a);
    if (Pattern(path).Text("/volumeGluster").Number(a).Count() == 1)
        SET_ROOT(pRoot, VOL_KIND_GLUSTER, "%s%d", "/volumeGluster", a);
    if (Pattern(path).Text("/volumeX").Number(a).Count() == 1)
        SET_ROOT(pRoot, VOL_KIND_EUNIT, "%s%d", "/volumeX", a);
    if (Pattern(path)
            .Text("/volumeUSB")
            .Number(a)
            .Text("/usbshare")
            .Number(b)
            .Text("-")
            .Number(c)
            .Count() == 3)
        SET_ROOT(pRoot, VOL_KIND_USB, "%s%d/%s%d-%d", "/volumeUSB", a, "usbshare", b, c);
    // Takes share names that lack the full number pair: "/volumeUSB1/usbshare/a" gives
    // "/volumeUSB1/usbshare". The name is a view into szPath with no terminator of its own, hence
    // the explicit length.
    if (Pattern(path).Text("/volumeUSB").Number(a).Text("/").Name(name).Count() == 2 &&
        name.starts_with("usbshare"))
        SET_ROOT(pRoot, VOL_KIND_USB, "%s%d/%.*s", "/volumeUSB", a, NameLength(name), name.data());
    if (Pattern(path)
            .Text("/volumeSATA")
            .Number(a)
            .Text("/satashare")
            .Number(b)
            .Text("-")
            .Number(c)
            .Count() == 3)
        SET_ROOT(pRoot, VOL_KIND_SATA, "%s%d/%s%d-%d", "/volumeSATA", a, "satashare", b, c);
    // The whole name has to match here, so "/volumeSATA1/satashare2" fits no pattern and gives -1.
    if (Pattern(path).Text("/volumeSATA").Number(a).Text("/").Name(name).Count() == 2 &&
        name == "satashare")
        SET_ROOT(pRoot, VOL_KIND_SATA, "%s%d/%s", "/volumeSATA", a, "satashare");
    // Tried before the bare prefix below, which would match "/volumeSATA/satashare1-2" too and
    // lose the numbers.
    if (Pattern(path).Text("/volumeSATA/satashare").Number(a).Text("-").Number(b).Count() == 2)
        SET_ROOT(pRoot, VOL_KIND_SATA, "%s/%s%d-%d", "/volumeSATA", "satashare", a, b);
    if (path.starts_with("/volumeSATA/satashare"))
        SET_ROOT(pRoot, VOL_KIND_SATA, "%s/%s", "/volumeSATA", "satashare");
    return -1;
}
