// The pre-check mode: the checks alone, with user-facing reasons.
#pragma once

// 0 when the upgrade may go on, 62 when a check blocks it or warns.
int UPDTPrecheck();
