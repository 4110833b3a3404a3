// The pre-check mode: the checks alone, with user-facing reasons.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

// 0 when the upgrade may go on, 62 when a check blocks it or warns. The
// verdict goes to "/tmp/customized_reason".
int UPDTPrecheck();

// The warning phase, entered when no blocking check fired: 0 or 62.
int UPDTPrecheckWarn();

// A text of the strings file at `strings` (at most `size` - 1 bytes); empty,
// logged, when it cannot be read.
std::string UPDTPrecheckString(const std::string &strings, const char *key, size_t size);
// One key of the result file "/tmp/customized_reason" (a write failure is
// logged): what another user put at its name is replaced, never merged into.
void UPDTPrecheckResultSet(const char *key, const std::string &value);

// "/bin/mv -f from to": 0, or -1.
int UPDTMove(const char *from, const char *to);

// A text of the patch's strings file with `values` in its placeholders: each
// "%s" takes the next value (the empty text beyond them) and "%%" gives "%";
// any other "%" stays, and a text without "%s" is copied unchanged. The
// patch's texts are never a printf format. Cut to `size` - 1 bytes.
std::string UPDTPrecheckText(std::string_view text, std::initializer_list<std::string_view> values,
                             size_t size);
