// The rollback self-check's per-frame steps that the host's VBlank hook and
// frame pump run, and the window query the mouse capture and the low-latency
// input re-poll consult.
#pragma once

void rollback_selfcheck_on_present(void);    // every VBlank, after the pump: a wanted reload
void rollback_selfcheck_tick(bool hold);     // every frame, after pad input; hold keeps a window from opening
bool rollback_selfcheck_in_window(void);     // a self-check window is in progress
