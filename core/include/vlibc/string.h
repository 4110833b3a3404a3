// String functions.
#pragma once

// Trims blanks and one pair of enclosing double quotes from `src` into `dst`
// (in place when dst is null or src). The new length, or -1.
int VLIBCStringTrimSpace(char *src, char *dst);
