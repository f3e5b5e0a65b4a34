// Least form until the frame diagnostics are built: no report, no
// performance diagnostics and no readout; the totals are not kept.
#include "app/frame_diag.h"

void host_frame_diagnostics() {}
bool host_perf_diag_enabled() { return false; }
void host_perf_diag_add(int, u64) {}
void host_perf_diag_frame_end() {}
