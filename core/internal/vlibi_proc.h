// Shared steps of the process functions: the standard streams of a child,
// closing inherited descriptors, waiting for a child, argument vectors.
#pragma once

#include <sys/types.h>

#include <cstdarg>
#include <vector>

namespace vlibi {

// Opens "/dev/null" read-write and puts it on descriptors 0, 1 and 2; a failed
// open leaves them as they are.
void NullStdio();

// Closes every descriptor from 3 up: close_range where the kernel has it,
// else a close of each one below the open-file limit.
void CloseDescriptorsFrom3();

// waitpid for `pid`, repeated while interrupted. 0 with `status` set, or the
// errno of the failed wait.
int WaitChild(pid_t pid, int &status);

// The end of a child: execv of `path`, as the owner of the file when
// `ownerCred` (not run when that switch fails); `failureCode` when the
// program cannot be run.
[[noreturn]] void ExecChild(const char *path, const char *const argv[], bool ownerCred,
                            int failureCode);

// {path, the arguments up to the null pointer, null}.
std::vector<const char *> ArgVector(const char *path, va_list args);

}  // namespace vlibi
