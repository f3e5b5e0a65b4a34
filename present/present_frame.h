// What the host's frame pump and VBlank hook ask of the OpenGL presenter
// each frame: the present calls (a CPU image, the renderer's own image at
// its internal scale, a blank frame), the present-thread and frame
// generation switches, temporal-blend suspension and the present probe
// counters. Emulation thread.
#pragma once
#include "platform/types.h"

// Present thread: on/off and its slot count (below 3 gives 2, above 4
// gives 4); takes effect when the render thread starts.
void present_set_thread_config(bool on, i32 slots);
// Frame generation ("Smooth motion"): on/off, its method (1 reprojection,
// anything else redraw) and the rates it targets (a guest rate of 1 or
// less keeps the previous one).
void frame_generation(bool on);
void frame_generation_method(i32 method);
void framegen_set_rates(double display_hz, double guest_hz);

// Presents. `filter` is the texture filter setting, `keep_43` shows the
// image at 4:3 whatever the display aspect. present_oversize shows the
// displayed VRAM rectangle straight from the renderer's surface at its
// scale, and skips a present whose picture cannot have changed.
i32 present_oversize(i32 x, i32 y, i32 width, i32 height, i32 filter, bool keep_43);
i32 present_oversize_wide(i32 x, i32 y, i32 height, i32 filter);   // 0: cannot
void present(const u32* pixels, i32 width, i32 height, i32 filter, bool keep_43, i32 crop);
void present_blank();
// Presents the last image again with the host overlays over it (a modal
// menu holds the guest); 1 when a frame was shown, 0 when there was
// nothing to show.
i32 present_hold_last();
i32 present_d24(bool depth24);          // the next present shows a 24-bit display; answers it
void set_fmv_filter(i32 setting);       // 0..3; other values are ignored
// Narrows a wide aspect to what the OpenGL surface can show for a view
// `view_width` pixels wide; 1 when it narrowed it.
i32 present_clamp_aspect_to_gl_limit(i32 view_width, i32* aspect_w, i32* aspect_h);
// Temporal blending: suspended for frames that must not blend (a change
// forgets the captures; recorded in order with the presents in
// render-thread mode), and the blend mode alone (0..2; the captures stay).
void present_set_blend_suspended(bool suspend);
void set_interpolation_blend(i32 blend);

// Present probes: counters since the last take, and whether a VRAM
// rectangle overlaps the present dirty map.
struct PresentProbeCounters {
    u64 skip, swap, dirty_marks;
    i32 force;
};
void present_probe_reset();
void present_probe_take(PresentProbeCounters* out);   // read and zero
bool present_rect_dirty(i32 x, i32 y, i32 width, i32 height);
