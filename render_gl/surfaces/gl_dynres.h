// Dynamic resolution inside the renderer: the level is the surface scale
// (the VRAM surface is 1024 L by 512 L), changed while the game runs
// between 1 and the ceiling, the scale start-up chose. A switch carries the
// picture over: the VRAM image reduced to one texel per console pixel and
// spread over the new surface, and what is on screen (the display area and
// the drawing area) rescaled from the old high-resolution image. The
// context's thread, except where a function says otherwise. The host's
// face of it is present/dynres/dynres.h.
#pragma once
#include <GL/glcorearb.h>

#include "platform/types.h"

struct DynresSwitchStats {
    i32 level;      // current level; 0 when the pipeline is not ready
    i32 ceiling;    // highest level; 0 while dynamic resolution is off
    i32 pending;    // level switched to after the next display present; 0 none
    u64 steps;      // completed switches
    u64 refused;    // requests that did nothing
    u32 last_from, last_to;
    double last_ms, last_prep_ms, last_seed_ms, last_rects_ms, last_wide_ms;
    i32 rects;
    u64 hr_reallocs;
    u64 wide_reallocs;
};

// The present-cost counters: running totals, only added to while dynamic
// resolution is on. The host counts a frame's busy time as its wall time
// minus these waits and extra presents. Performance-counter ticks.
struct DynresPresentTiming {
    u64 first_wait_ticks;    // waits for a temporal-blend deadline
    u64 second_wait_ticks;   // the presenter's second wait total
    u64 present_ticks;       // blend presents, without their swaps
    u64 presents;            // blend presents
    u64 swap_ticks;          // buffer swaps
};

struct GlDynres {
    i32 enabled;   // switched on; gates the present-cost counters and the reported ceiling
    i32 pending;   // level to switch to after the next display present, 0 none
    i32 timing;    // PSX_DYNRES_TIMING: -1 until the first switch attempt reads it
};
extern GlDynres gl_dynres;
// The ceiling (also the number of levels) is gl_scale.dynres_levels: 0
// while dynamic resolution is unavailable.

// The switch's programs and its 1x texture with its framebuffer, each made
// once and kept; 1 when all exist.
i32 dynres_init_resources();
// Start-up, on a ready pipeline: enables the levels when dynamic resolution
// was asked for and the surfaces allow it, with its status line.
void gl_dynres_startup();
// Shutdown: the resources are forgotten (deleted first with a context),
// the ceiling and the pending level cleared.
void gl_dynres_release(bool with_context);

// Switches to the level (clamped to 1..ceiling): 1 when it is in force
// afterwards (also when it already was), 0 when nothing was done.
i32 dynres_switch_level(i32 level);
// After a display present: the pending level, if any, is switched to,
// provided the caller holds the context.
void gl_dynres_apply_pending();

// A VRAM surface at a level: colour texture, depth-stencil and framebuffer,
// stencil 0 and depth 1, colour undefined. 0 (all three zeroed) on failure.
i32 dynres_create_vram_surface(i32 level, GLuint* texture, GLuint* renderbuffer, GLuint* framebuffer);
// Draws the VRAM rectangle (x, y, w, h) into the target at the new level
// from the source texture, whose texels for it start at (source x, source
// y) at the old level: each console pixel's old block is mapped nearest
// onto its new block.
void dynres_rescale_rect(GLuint source, i32 source_x, i32 source_y, i32 old_level, GLuint target_fbo, i32 x, i32 y,
                         i32 w, i32 h, i32 new_level);

// The display state a switch carries on the render thread: the one
// recorded with its request (null withdraws it; then the GPU's is read).
struct GlDynresDisplay {
    i32 disabled, x, y, width, height;
};
void gl_dynres_set_display_snapshot(const GlDynresDisplay* display);

// Any thread: the counters and times of the switches (fields from `steps`
// on), copied under their lock; the first three fields are left alone.
void gl_dynres_copy_counters(DynresSwitchStats* out);
// Any thread: the present-cost counters, and the swap adder of the present
// path (nothing while dynamic resolution is off).
DynresPresentTiming gl_dynres_present_timing();
void gl_dynres_add_swap(u64 ticks);
// The temporal-blend adders: a wait for a blend deadline, and one blend
// present's time without its swap (nothing while dynamic resolution is off).
void gl_dynres_add_blend_wait(u64 ticks);
void gl_dynres_add_blend_present(u64 ticks);

// Test seam: creating a VRAM surface at this level or above fails (0: none).
void gl_dynres_set_fail_from_level(i32 level);
