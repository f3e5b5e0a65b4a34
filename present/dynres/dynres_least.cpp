// Stand-in until the renderer's level switch exists: the OpenGL pipeline
// never starts, so there is no level, no switch is ever made and every
// counter stays 0.
#include "present/dynres/dynres.h"

i32 dynres_get_level(void) { return 0; }
i32 dynres_request_level(i32) { return 0; }

void dynres_get_switch_stats(DynresSwitchStats* out) {
    if (out) *out = DynresSwitchStats{};
}

void dynres_get_present_timing(DynresPresentTiming* out) {
    if (out) *out = DynresPresentTiming{};
}
