#include <string>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/list.h>

#include "internal/vlibi_fd.h"
#include "internal/vlibi_lines.h"
#include "internal/vlibi_pairs.h"

int VLIBCFileEnumSection(const char *path, SZ_LIST **pp) {
    if (!path || !pp || !*pp) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    vlibi::UniqueFile fp = vlibi::OpenForReading(path, VORN_SOURCE_FILE, __LINE__);
    if (!fp)
        return -1;
    vlibi::LineReader reader(fp.get());
    std::string_view line;
    std::string name;
    while (reader.Next(line)) {
        line = vlibi::UpToNul(line);
        const char *start = nullptr;
        int length = 0;
        if (!VLIBIFileSectionNameFind(line.data(), static_cast<int>(line.size()), &start, &length))
            continue;
        if (line.size() > 1023)
            return -1;  // section lines are limited to 1023 bytes
        name.assign(start, static_cast<size_t>(length));
        if (VLIBCSzListPush(pp, name.c_str()) < 0)
            return -1;
    }
    if (reader.Failed()) {
        VLIBC_ERR_SET(ERR_READ);
        return -1;
    }
    return (*pp)->nItem;
}
