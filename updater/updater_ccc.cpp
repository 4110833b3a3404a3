#define VORN_SOURCE_FILE "updater.cpp"
#include <vlibc/err.h>

#include "updater_ccc.h"

int UPDTCCCPrepareExitCode(int result) {
    switch (result) {
        case 0:
        case 1:  // already under an incompatible upgrade: nothing left to prepare
            return 0;
        case 2:
            return 56;
        case 3:
            return 58;
        default:
            return 57;
    }
}
