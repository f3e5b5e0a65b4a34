// Stand-in until frame generation and temporal blending exist: the
// switches are kept.
#include "present/present_frame.h"

namespace {
struct PresentStandIn {
    bool framegen = false;
    i32 framegen_method = 0;
    double display_hz = 0.0, guest_hz = 59.94;
    bool blend_suspended = false;
    i32 blend = 0;
} s_p;
}  // namespace

void frame_generation(bool on) { s_p.framegen = on; }
// Any value other than 1 is stored as 0, so 2 and -1 both give 0.
void frame_generation_method(i32 method) { s_p.framegen_method = method == 1 ? 1 : 0; }
void framegen_set_rates(double display_hz, double guest_hz) {
    s_p.display_hz = display_hz;
    // A NaN fails this test too and keeps the stored rate, which is 59.94 until one is accepted;
    // the display rate is stored unchecked.
    if (guest_hz > 1.0) s_p.guest_hz = guest_hz;
}

void present_set_blend_suspended(bool suspend) { s_p.blend_suspended = suspend; }
void set_interpolation_blend(i32 blend) { s_p.blend = blend; }
