#include "updater_main.h"

#include <signal.h>

int main(int argc, char *argv[]) {
    // The upgrade tooling may start the program with SIGCHLD ignored, which
    // exec keeps: the kernel would reap every child, and no stage could see
    // how its programs ended.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, nullptr);
    return UPDTMain(argc, argv);
}
