// Stand-in until the renderer's level switch exists: the OpenGL pipeline
// never starts, so there is no level, no switch is ever made and every
// counter stays 0. The render-cost timing switch is kept.
#include "present/dynres/dynres.h"

static i32 s_cost_timing = 0;

i32 dynres_get_level(void) { return 0; }
i32 dynres_request_level(i32) { return 0; }

void dynres_get_switch_stats(DynresSwitchStats* out) {
    if (out) *out = DynresSwitchStats{};
}

void dynres_get_present_timing(DynresPresentTiming* out) {
    if (out) *out = DynresPresentTiming{};
}

i32 dynres_set_cost_timing(i32 on) {
    const i32 previous = s_cost_timing;
    s_cost_timing = on != 0;
    return previous;
}

void dynres_get_cost_stats(RenderCostStats* out) {
    if (out) *out = RenderCostStats{};
}
