// The core library's internal file helpers, split by concern; this header
// gathers them for code that uses several.
#pragma once

#include "internal/vlibi_fd.h"           // descriptor and stream owners
#include "internal/vlibi_line_format.h"  // caller-given key=value line formats
#include "internal/vlibi_lines.h"        // lines of any length
#include "internal/vlibi_memory.h"       // heap and page-aligned blocks
#include "internal/vlibi_replace.h"      // safe replacement of a file
