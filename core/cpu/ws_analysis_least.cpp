// Least form until the code-pattern analyses exist: no pattern is ever
// recognised, so the automatic modes leave interpreted code as it is.
#include "core/cpu/ws_analysis.h"

void cpu_ws_backdrop_site(u32, u8* kind, s16* step) {
    *kind = 0;
    *step = 0;
}
bool cpu_ws_auto_bltz_site(u32) { return false; }
bool cpu_ws_auto_bound_site(u32) { return false; }
