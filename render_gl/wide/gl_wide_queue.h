// The wide draw queue's entries, for its replay and the benchmark: a batch
// waiting to be drawn into a native-wide surface, with the state it was
// drawn under and where its vertices lie in the float pool.
#pragma once
#include "platform/types.h"
#include "render_gl/draw/gl_batch.h"

enum : u8 { WIDE_ENTRY_TEXTURED = 1, WIDE_ENTRY_COLOR = 2 };

struct WideQueueEntry {
    u8 kind;        // WIDE_ENTRY_*
    u8 blend;       // the blend value or semi state, low 8 bits
    u8 set_mask, check_mask;
    i32 area[4];    // draw area at queue time: left, top, right, bottom
    u64 offset;     // first float of its vertices in the pool
    i32 count;      // vertices
    i32 framebuffer;   // the side surface
    i32 x_offset;   // surface x of VRAM x 0: X + origin - key
    float x_scale, x_centre;
    i32 scissor[4]; // x, y, width, height in 1x surface pixels
    GlColorKey color;         // colour entries
    GlTexturedKey textured;   // textured entries
};

// Test and benchmark seam: while set, replayed and immediate side-surface
// draws go to `stub` (with the vertices) instead of GL.
using GlWideDrawStub = void (*)(const WideQueueEntry& entry, const float* vertices);
void gl_wide_set_draw_stub(GlWideDrawStub stub);
// Start-up and shutdown: the queue and its pool emptied.
void gl_wide_queue_reset();
// The cached PSX_GL_WIDE_STENCIL_FULL answer forgotten.
void gl_wide_forget_stencil_switch();
