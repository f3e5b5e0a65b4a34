// The CPU picture of the guest's display as the frame pump builds it before
// a present: the 24-bit (movie) conversion with its blackout after a movie
// starts and its black right margin, the optional 60 FPS smoothing of
// repeated frames, and the optional blend of consecutive frames
// (PSX_FRAME_BLEND). Pixels are 0xAARRGGBB. Emulation thread only.
#pragma once
#include "platform/types.h"

#include <cstddef>

struct GpuDisplayInfo;

// The 24-bit blackout check, once per shown frame: when the MDEC starts
// decoding while a 24-bit display is up, two frames are blacked out, once
// per movie (re-armed after 30 units of MDEC silence or a 15-bit display).
void host_display_24bit_transition(bool depth24);
// Converts the 24-bit display into `buffer` (width x frame lines).
void host_convert_24bit_display(const GpuDisplayInfo* info, u32* buffer, i32 width);
// After a state replacement: no blackout pending, no movie seen, and the
// check armed unless a 24-bit picture is already up.
void host_display24_reset(bool depth24_now);
i32 host_display24_blackout_left();
void host_display24_clear_blackout();

// 60 FPS smoothing (PSX_SMOOTH_60FPS through the run options): a frame that
// follows a repeated one is shown as the average of the two, unless it is
// a scene cut. True when `pixels` was replaced by the average. A frame that
// is not eligible drops the stored one.
bool host_smooth_60fps(u32* pixels, i32 width, i32 height, bool eligible);
void host_smooth_forget();
// PSX_FRAME_BLEND (the switch record): each frame shown as the average with
// the previous one of the same size (at most 327,680 pixels).
bool host_frame_blend_enabled();
void host_frame_blend(u32* pixels, size_t count);

// Per-pixel average of two pixels, opaque.
inline u32 host_pixel_average(u32 a, u32 b) {
    return (((a >> 1) & 0x7F7F7Fu) + ((b >> 1) & 0x7F7F7Fu)) | 0xFF000000u;
}
// Back to the start of a run (all three).
void host_present_image_reset();
