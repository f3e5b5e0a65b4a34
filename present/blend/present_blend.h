// Temporal frame blending: the game's frames shown at the display's rate
// instead of the guest's. While blending applies, the display and wide
// presents do not draw the picture themselves: they capture it into a
// history texture (present_blend_capture), keep it as the last frame
// (present_store_source) and run the pump, which presents mixes of the
// previous and the newest capture with rising weights at the present ticks
// of the capture interval and then waits out the interval, so the present
// paces the guest. No motion vectors: nothing is reprojected.
//
// The switches are in present/present_setup.h (set_interpolation ...) and
// present/present_frame.h (suspension, the blend mode). The thread holding
// the OpenGL context; the pump's times come from one monotonic clock.
#pragma once
#include <GL/glcorearb.h>

#include "platform/types.h"

// The size at which a source image of w x h pixels is captured or stored:
// w x h, except in high-resolution-window mode, where an output rectangle
// of the window with fewer pixels replaces it (more pixels than the window
// shows would only cost memory).
void present_source_size(i32 w, i32 h, bool fixed_4_3, i32* out_w, i32* out_h);

// Captures the rectangle (VRAM pixels of the framebuffer's surface, at the
// effective scale) into a history texture when blending applies: 1 when
// captured. kind 0 is the display image, 1 a wide image; a change of kind,
// aspect or size starts the history over.
i32 present_blend_capture(GLuint framebuffer, i32 src_x, i32 src_y, i32 w, i32 h, bool linear, bool fixed_4_3,
                          i32 kind);
// Keeps the source image as the last frame, which present_hold_last shows.
void present_store_source(GLuint framebuffer, i32 src_x, i32 src_y, i32 w, i32 h, bool fixed_4_3, bool linear);
// Presents the blended frames of the capture interval the last capture
// started, waiting for each tick and then for the interval's end.
void present_blend_pump();

// The blend present: mixes two equal-sized captures (top row first) with
// `alpha` the weight of the current one; mode 0 a plain mix, 1 the
// motion-safe mix (pixels that changed a lot snap to the nearer frame).
// 1 when it presented; 0 while blending is off or nothing was captured.
i32 present_blend(GLuint prev_texture, GLuint curr_texture, float alpha, i32 mode);

// Blending is switched on (suspended or not): render-thread mode is not
// entered, and is left, while it is.
bool present_blend_enabled();

// Forgets the captures: the next blended present waits for a new one.
void present_blend_reset();
// The pipeline starts or stops: the history is forgotten and the capture
// framebuffer deleted (with_context) or its name dropped.
void present_blend_release(bool with_context);

// The pump's clock: ticks, their frequency and a sleep of microseconds.
// Null entries (or a null table) restore the host's (the performance
// counter and clock_sleep_us).
struct PresentBlendClock {
    u64 (*now)(void);
    u64 (*frequency)(void);
    void (*sleep_us)(u32 us);
};
void present_blend_set_clock(const PresentBlendClock* clock);

// Test seam: called after each blend present of the pump with its weight
// (null: none).
void present_blend_set_observer(void (*presented)(float alpha));

// Totals since start-up: captures and blend presents.
struct PresentBlendCounts {
    u64 captures, presents;
};
PresentBlendCounts present_blend_counts();
