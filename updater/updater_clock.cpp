/*
 * Keeps one replaceable clock in a global pointer; while it is null, time(2) answers.
 */
#include "updater_clock.h"

namespace updt {

namespace {

Clock *g_clock = nullptr;

}  // namespace

Clock *SetClock(Clock *clock) {
    Clock *previous = g_clock;
    g_clock = clock;
    return previous;
}

time_t ClockNow() {
    return g_clock ? g_clock->Now() : ::time(nullptr);
}

}  // namespace updt
