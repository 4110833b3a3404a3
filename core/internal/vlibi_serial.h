// Internal helper of the serial-number readers.
#pragma once

namespace vlibi {

enum class SerialRead { kDone, kOpenFailed, kReadFailed };

// Reads at most 35 bytes of the serial file `path`, removes one trailing
// newline and copies the text into buf; a text of `size` bytes or more fills
// buf with `size` zero bytes and records ERR_BAD_PARAM (still kDone). The
// caller has checked buf and size.
SerialRead ReadSerialFile(const char *path, char *buf, int size);

}  // namespace vlibi
