// Stand-in until temporal blending exists: the blend settings are kept.
#include "present/present_frame.h"

namespace {
struct PresentStandIn {
    bool blend_suspended = false;
    i32 blend = 0;
} s_p;
}  // namespace

void present_set_blend_suspended(bool suspend) { s_p.blend_suspended = suspend; }
void set_interpolation_blend(i32 blend) { s_p.blend = blend; }
