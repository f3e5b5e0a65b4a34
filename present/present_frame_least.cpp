// Stand-in until the display presents, frame generation and the present
// probes exist: the display presents draw nothing (a run that converts its
// frames on the CPU shows them through present), the switches are kept and
// the probes count nothing.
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
void frame_generation_method(i32 method) { s_p.framegen_method = method == 1 ? 1 : 0; }
void framegen_set_rates(double display_hz, double guest_hz) {
    s_p.display_hz = display_hz;
    if (guest_hz > 1.0) s_p.guest_hz = guest_hz;
}

i32 present_oversize(i32, i32, i32, i32, i32, bool) { return 0; }
i32 present_oversize_wide(i32, i32, i32, i32) { return 0; }
void present_set_blend_suspended(bool suspend) { s_p.blend_suspended = suspend; }
void set_interpolation_blend(i32 blend) { s_p.blend = blend; }

void present_probe_reset() {}
void present_probe_take(PresentProbeCounters* out) {
    if (out) *out = PresentProbeCounters{0, 0, 0, 0};
}
bool present_rect_dirty(i32, i32, i32, i32) { return false; }
