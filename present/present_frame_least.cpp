// Stand-in until the wide present exists: the wide present answers that it
// cannot (the frame pump then presents another way) and the blend settings
// are kept.
#include "present/present_frame.h"

namespace {
struct PresentStandIn {
    bool blend_suspended = false;
    i32 blend = 0;
} s_p;
}  // namespace

i32 present_oversize_wide(i32, i32, i32, i32) { return 0; }
void present_set_blend_suspended(bool suspend) { s_p.blend_suspended = suspend; }
void set_interpolation_blend(i32 blend) { s_p.blend = blend; }
