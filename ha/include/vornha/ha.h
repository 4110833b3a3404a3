// The high-availability pair.
#pragma once

// 1 when the high-availability pair runs on this box, else 0.
int HAIsRunning();
