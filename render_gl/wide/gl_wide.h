// Native-wide surfaces: in the native-wide widescreen mode the display
// buffer is drawn into a surface wider than its VRAM area, W columns (the
// 4:3 width plus X extra columns per side) by 512 rows at the effective
// scale E. Up to four such surfaces live beside VRAM, one per display
// buffer, keyed by the buffer's VRAM x. The widescreen engine configures
// the width, the window and the target through the backend slots 32-39;
// the draw path replicates each batch drawn into the VRAM surface into the
// current target (at once or through the wide draw queue); the presents
// compose the VRAM picture into the centre and show the surface.
// The context's thread.
#pragma once
#include <GL/glcorearb.h>

#include "platform/types.h"

constexpr i32 GL_WIDE_SLOTS = 4;

struct GlWideSlot {
    GLuint framebuffer, texture, depth_stencil;   // 0 while the slot is free
    i32 key;                                      // display-buffer VRAM x, -1 when free
    i32 level;                                    // the effective scale it was made at
    i32 stencil_x0, stencil_x1, stencil_y0, stencil_y1;   // pending stencil rectangle, 1x surface pixels
    i32 shown_first, shown_end;                   // rows the wide presents have shown
};

struct GlWideState {
    i32 width;    // W, 0: the mode is off in the renderer
    i32 extra;    // X, extra columns per side
    i32 anchor, origin, left_inset, right_inset;   // the window (all 0 without the anchor)
    GlWideSlot slots[GL_WIDE_SLOTS];
    GLuint target;      // framebuffer being drawn, 0: the VRAM surface alone
    i32 target_slot;    // its slot, -1 without a target
    i32 target_key;     // the key of the last begin
    bool limit_reported;
    bool full_width_drawing;   // a full-width flat rectangle is being flushed
};
extern GlWideState gl_wide;

// Start-up and shutdown: no surfaces (deleted first with a context), keys
// -1, width and extra columns 0, no target.
void gl_wide_reset(bool with_context);

// Slots 32 to 39 of the "opengl" table.
void gl_configure_wide_surface(u32 width, u32 extra);
void gl_set_wide_window(bool anchor, i32 origin, i32 left_inset, i32 right_inset);
i32 gl_begin_wide_target(u32 key);
void gl_end_wide_target();
void gl_fill_wide_rows(i32 key, i32 y, i32 h, u16 color);
void gl_fill_wide_columns(i32 key, i32 y, i32 h, u16 color, u32 sides);
// The rows y..y+h of the key's surface as BGRA bytes with alpha 255, W E
// pixels a row at `stride` bytes; the pixel count (0: no surface, none is
// made).
i32 gl_render_wide_display(u32* out, i32 stride, i32 key, i32 y, i32 h);
// The whole surface of a key (whole rows as far as `capacity` pixels hold).
i32 gl_wide_dump_full(u32* out, i32 capacity, u32* width, u32* height, i32 key);

// The framebuffer of the key's surface, made when a slot is free and the
// GPU limit allows it; 0 otherwise (the limit refusal is printed once per
// configured width).
GLuint gl_get_wide_surface(i32 key);
// The slot holding a surface of the key, -1 when none does (nothing made).
i32 gl_find_wide_slot(i32 key);
void gl_destroy_wide_surfaces();
// A native-wide surface at a level: RGBA8 texture (W x level) by (512 x
// level), DEPTH24_STENCIL8 renderbuffer and framebuffer, cleared to
// transparent black and stencil 0. 0 (nothing kept) when the framebuffer
// is incomplete, with the FBO message.
i32 dynres_create_wide_surface(i32 level, GLuint* texture, GLuint* renderbuffer, GLuint* framebuffer);

// Refreshes the centre of a wide surface from the VRAM surface, when the
// fast path shows the centre as VRAM (fast flag on, no split view, no
// world tagging, no window anchor, 2X < W).
void present_compose_wide_surface(GLuint framebuffer, i32 key);

// The fast path of the wide draw queue (on at start); set_wide_fast is in
// render_gl/gl_options.h.
bool gl_wide_fast();
// The fast path may treat the centre as the VRAM picture: the fast flag
// on, no split view, no world tagging and no window anchor.
bool gl_wide_centre_is_vram();

// The draw path may emit native-wide geometry: the pipeline ready, a side
// surface targeted, and none of the HD-texture mode, dual raster and a
// 24-bit display. In render-thread mode off the render thread, the
// emulation thread's mirror of the target answers.
bool gl_is_native_wide_ready();

// ---- The wide draw queue and replication (gl_wide_queue.cpp)

// The class of the primitive being batched (0 world, 1 HUD or flat
// backdrop, 2 textured HUD quad); 0 while the mode is off.
i32 gl_wide_class(bool colour);

// Replication of a batch just drawn into the VRAM surface. `kind` 2 colour
// (vertices of ColorVertex), 1 textured (TexturedVertex); the key is the
// batch's GlColorKey or GlTexturedKey. `line` marks a batch of thin lines.
void gl_wide_replicate_color(const void* key, const void* vertices, i32 count, bool line);
void gl_wide_replicate_textured(const void* key, const void* vertices, i32 count);
// A flat rectangle over the whole canonical width of the target (x at or
// left of the key, reaching its right edge) is drawn across the whole wide
// surface instead of being replicated.
bool gl_wide_full_width_rect(i32 x, i32 w);
// ... that drawing, once the rectangle is flushed into the VRAM surface:
// the queue replayed first, rows y..y+h over the full width.
void gl_wide_draw_full_width_rect(i32 y, i32 h, u16 color, i32 blend);
// Replays the queue into the side surfaces and empties it.
void gl_flush_wide_queue();
i32 gl_wide_queue_entries();   // entries waiting
// Before a colour or textured flush: the check-mask stencil of the target
// brought up to date where the fast path cannot vouch for it.
void gl_wide_stencil_before_flush();
// PSX_GL_WIDE_QUEUE (queueing unless it starts with "0"), read once; the
// test seam forgets the cached answer.
bool gl_wide_queue_enabled();
void gl_wide_forget_switches();

// ---- Pending stencil rectangles (gl_wide_stencil.cpp)

// Adds a rectangle (1x surface pixels, clamped to 0..W and 0..512) to a
// slot's pending rectangle.
void gl_wide_mark_stencil_rect(i32 slot, i32 x0, i32 y0, i32 x1, i32 y1);
// Rebuilds a slot's stencil over its pending rectangle; with margins_only
// and 0 < X < W - X only the side parts, the centre part staying pending.
void gl_wide_flush_stencil_rect(i32 slot, bool margins_only);
// The mask-stencil rebuild of the side surfaces (the main surface's is in
// render_gl/draw/gl_mask_stencil.h).
void gl_wide_rebuild_mask_stencil(bool whole);
// PSX_GL_WIDE_STENCIL_FULL: full rebuilds instead of flush-time ones.
bool gl_wide_stencil_full();
