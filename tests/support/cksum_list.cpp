#include "cksum_list.h"

#include <cstdint>
#include <sstream>
#include <stdexcept>

#include "appliance.h"

namespace vorn::test {

namespace {

struct Sample {
    std::string line;
    int64_t size = 0;
    int64_t offset = 0;
    int64_t sum = 0;
};

Sample Sampled(const std::string &dir, const std::string &name) {
    RunOptions in_dir;
    in_dir.cwd = dir;
    RunResult tool = RunProgram({"/usr/bin/cksum", "-o", "3", name}, in_dir);
    if (tool.status != 0 || tool.out.empty() || tool.out.back() != '\n')
        throw std::runtime_error("cksum " + dir + "/" + name + " failed: " + tool.err);
    const std::string content = ReadFile(JoinPath(dir, name));
    Sample s;
    s.size = static_cast<int64_t>(content.size());
    // The middle when four bytes fit there; small files are sampled from 0.
    size_t position = content.size() / 2;
    if (position + 3 >= content.size())
        position = 0;
    if (content.empty()) {
        s.sum = 2767;
    } else {
        for (size_t i = position; i < position + 4 && i < content.size(); ++i)
            s.sum += static_cast<unsigned char>(content[i]);
    }
    s.offset = s.size + static_cast<int64_t>(position);
    s.line = tool.out.substr(0, tool.out.size() - 1) + " " + std::to_string(s.offset) + " " +
             std::to_string(s.sum) + "\n";
    return s;
}

}  // namespace

std::string CksumListEntry(const std::string &dir, const std::string &name) {
    return Sampled(dir, name).line;
}

void WriteCksumList(const std::string &dir, const std::vector<std::string> &names, bool trailer) {
    std::string list;
    int64_t sizes = 0, offsets = 0, sums = 0;
    for (const std::string &name : names) {
        Sample s = Sampled(dir, name);
        list += s.line;
        sizes += s.size;
        offsets += s.offset;
        sums += s.sum;
    }
    if (trailer)
        list += "# Vorncksum " + std::to_string(sizes) + " " + std::to_string(offsets) + " " +
                std::to_string(sums) + "\n";
    WriteFile(dir + "/checksum.vorn", list);
}

testing::AssertionResult IsListEntry(const std::string &dir, const std::string &name,
                                     const std::string &line) {
    const Sample s = Sampled(dir, name);
    const std::string tool = s.line.substr(0, s.line.find(' ' + name + ' ') + name.size() + 1);
    if (line.rfind(tool + ' ', 0) != 0 || line.empty() || line.back() != '\n')
        return testing::AssertionFailure() << "not \"" << tool << " ...\\n\": " << line;
    std::istringstream rest(line.substr(tool.size()));
    int64_t offset = -1, sum = -1;
    std::string more;
    if (!(rest >> offset >> sum) || (rest >> more))
        return testing::AssertionFailure() << "not two numbers after the name: " << line;
    const std::string content = ReadFile(JoinPath(dir, name));
    const int64_t position = offset - s.size;
    const bool fits = content.size() < 4 ? position == 0 : position >= 0 && position + 4 <= s.size;
    if (!fits)
        return testing::AssertionFailure() << "sample position " << position << " outside " << name
                                           << " of " << s.size << " bytes: " << line;
    int64_t expected = content.empty() ? 2767 : 0;
    const size_t at = static_cast<size_t>(position);
    for (size_t i = at; i < at + 4 && i < content.size(); ++i)
        expected += static_cast<unsigned char>(content[i]);
    if (sum != expected)
        return testing::AssertionFailure() << "sum " << sum << ", the bytes at " << position
                                           << " sum to " << expected << ": " << line;
    return testing::AssertionSuccess();
}

}  // namespace vorn::test
