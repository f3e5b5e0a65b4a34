// Frame diagnostics and the frame-rate readout, as the frame pump drives
// them: the per-frame step (frame report, performance diagnostics with the
// bench window and cadence line, the window title), the time totals the
// pump feeds, and the end-of-frame stamp. Emulation thread only.
#pragma once
#include "platform/types.h"

enum FrameDiagTotal : int {
    FRAME_DIAG_PACER_WAIT = 0,
    FRAME_DIAG_AUTOCAPTURE = 1,
    FRAME_DIAG_AUTOCOMPILE_POLL = 2,
};

void host_frame_diagnostics();
bool host_perf_diag_enabled();
void host_perf_diag_add(int total, u64 ns);
void host_perf_diag_frame_end();
