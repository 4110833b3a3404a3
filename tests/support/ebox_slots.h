// The operation slots of an expansion-unit handle as the tests compare them:
// each filled slot by name with the function it holds.
#pragma once

#include <map>
#include <string>

#include <vornhw/ebox.h>

namespace vorn::test {

// An operation's address, comparable across the slots' different types.
template <class Op>
const void *Addr(Op op) {
    return reinterpret_cast<const void *>(op);
}

// The filled slots of a handle, by name.
std::map<std::string, const void *> FilledSlots(const EBOX_HANDLE &h);

}  // namespace vorn::test
