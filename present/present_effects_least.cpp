// Stand-in until temporal blending exists: the values are kept for it;
// nothing blends, so no present is ever blended.
#include "present/present_setup.h"

namespace {
i32 s_interp_mode = 0, s_interp_blend = 0, s_interp_source = 0;
double s_interp_rate = 0.0;
}  // namespace

void set_interpolation(i32 mode, double, double frame_rate, double, i32 blend) {
    s_interp_mode = mode;
    s_interp_rate = frame_rate;
    s_interp_blend = blend;
}
void set_interpolation_source(i32 source) { s_interp_source = source; }
bool present_blend_active(void) { return false; }
