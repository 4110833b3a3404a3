/*
 * Filters the entries of chosen names out of an existing checksum list into a scratch list. A
 * caller creates the scratch list, appends once per name and then closes it; writes are buffered,
 * so entries count as written only when the close succeeds.
 */
#include "updater_cksum_list.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "internal/vlibi_cksum.h"
#include "internal/vlibi_fd.h"
#include "internal/vlibi_lines.h"
#include "internal/vlibi_replace.h"

namespace updt {

bool CksumEntryNames(std::string_view line, std::string_view name) {
    // The trailer of totals is no file's entry.
    if (name.empty() || line.starts_with('#'))
        return false;
    vlibi::CksumFields fields(line);
    std::string_view crc, size, file;
    if (!fields.Next(vlibi::kCksumFieldMax, crc) || !fields.Next(vlibi::kCksumFieldMax, size) ||
        !fields.Next(vlibi::kCksumNameMax, file) || file.size() < name.size() ||
        ::strncasecmp(file.data(), name.data(), name.size()) != 0)
        return false;
    // For the name "boot", "boot/a" matches by its slash and "bootx" does not; shorter names were
    // refused above, so the index stays in range.
    return file.size() == name.size() || file[name.size()] == '/';
}

CksumScratchList::~CksumScratchList() {
    if (out_)
        std::fclose(out_);
}

bool CksumScratchList::Create() {
    if (out_)
        std::fclose(std::exchange(out_, nullptr));
    vlibi::UniqueFd fd(vlibi::CreateAfresh(path_, O_WRONLY, 0644));
    if (fd)
        out_ = ::fdopen(fd.Get(), "w");
    // The stream owns the descriptor from here; without the release it would be closed twice.
    if (out_)
        fd.Release();
    return out_ != nullptr;
}

int CksumScratchList::Append(const char *from, std::string_view name) {
    vlibi::UniqueFile list(std::fopen(from, "re"));
    if (!list || !out_)
        return kCksumEntriesFailed;
    // Over-long lines are no entries; they are skipped in fixed memory.
    vlibi::BoundedLineReader reader(list.get(), vlibi::kCksumLineMax);
    bool found = false;
    for (std::string_view line; reader.Next(line);) {
        if (reader.Overlong() || !CksumEntryNames(line, name))
            continue;
        found = true;
        // A last line without a newline gets one, or the next appended entry would run into it.
        if (!vlibi::WriteAll(out_, line) || (line.back() != '\n' && !vlibi::WriteAll(out_, "\n")))
            return kCksumEntriesFailed;
    }
    if (reader.Failed())
        return kCksumEntriesFailed;
    return found ? kCksumEntriesAppended : kCksumEntriesNone;
}

bool CksumScratchList::Close() {
    // The pointer is cleared even when the close fails, so the destructor cannot close the stream
    // again.
    return out_ && std::fclose(std::exchange(out_, nullptr)) == 0;
}

}  // namespace updt
