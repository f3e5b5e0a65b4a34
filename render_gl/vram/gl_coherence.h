// The two copies of VRAM and how they are kept in step: the CPU copy (the
// software rasteriser's buffer) and the GPU copy (the surfaces). CPU writes
// reach the GPU through a queue of at most 16 rectangles, merged when they
// touch and uploaded before the GPU uses VRAM; what the GPU draws is read
// back into the CPU copy only when the CPU copy is read. In dual raster and
// while a 24-bit display shows, the CPU copy is the authority and nothing
// is read back. The context's thread.
#pragma once
#include <GL/glcorearb.h>

#include "platform/types.h"

// An inclusive VRAM rectangle.
struct VramRect {
    i32 x0, y0, x1, y1;
    i32 valid;
};
// Grows `r` by the rectangle clamped to the VRAM; an empty one is ignored.
void gl_vram_rect_include(VramRect* r, i32 x0, i32 y0, i32 x1, i32 y1);

constexpr i32 GL_CPU_WRITE_QUEUE = 16;

struct GlCoherence {
    bool gpu_newer;          // the GPU copy holds drawing the CPU copy lacks
    VramRect readback_rect;  // ... there (the whole VRAM when not valid)
    VramRect raw_stale_rect; // the raw texture lags the surface there
    VramRect queue[GL_CPU_WRITE_QUEUE];   // CPU-written rectangles not yet uploaded
    i32 queued;
    u64 changed_tiles[32];   // word r: lines 16r..16r+15; bit c: columns 16c..16c+15
    u32 tiles_generation;
    bool display_24bit;      // a 24-bit display shows
    VramRect region_24bit;   // display-sized uploads kept out of the GPU copy meanwhile
    bool dual_raster;
    GLuint upload_pbo;
};
extern GlCoherence gl_coherence;

// Start-up: every flag and rectangle cleared, the whole VRAM queued and
// every tile marked.
void gl_coherence_reset();
// Shutdown: the GL names forgotten (deleted first with a context).
void gl_coherence_release(bool with_context);

// Synthetic drawing (frame generation's in-between frames): while set, the
// draw paths draw into whatever surface is bound in place of the VRAM
// surface and leave the CPU copy, the software path and the tracking of
// what the GPU drew alone.
void gl_set_synthetic_drawing(bool on);
bool gl_synthetic_drawing();

// The CPU copy is the authority (dual raster, the HD-texture mode or a
// 24-bit display): nothing is read back.
bool gl_cpu_authoritative();
// The software rasteriser draws the operation into the CPU copy too.
bool gl_software_draws();

void gl_make_coherent();
void gl_read_back_vram();
void gl_queue_cpu_write_rect(i32 x0, i32 y0, i32 x1, i32 y1);
void gl_queue_cpu_write_block(i32 x, i32 y, i32 w, i32 h);
void gl_upload_cpu_writes();
void gl_flush_cpu_dirty_rect();
void gl_note_24bit_display_region();
// The displayed area in VRAM pixels: a 24-bit pixel takes one and a half.
struct GlDisplayArea {
    i32 x, y;    // wrapped origin
    i32 w24, h;  // at least 8 wide and 1 high
};
GlDisplayArea gl_display_area();
// The GPU drew the rectangle: the raw texture lags there, the CPU copy
// too unless it is the authority, and its tiles changed.
void gl_note_gpu_drawn(i32 x0, i32 y0, i32 x1, i32 y1);
// The changed-tile map over an inclusive rectangle clamped to the VRAM
// (an empty one touches nothing): marking sets its tiles and advances the
// generation, clearing removes them, and the query answers whether any of
// them is set.
void gl_mark_tiles(i32 x0, i32 y0, i32 x1, i32 y1);
void gl_clear_tiles(i32 x0, i32 y0, i32 x1, i32 y1);
bool gl_tiles_changed(i32 x0, i32 y0, i32 x1, i32 y1);
void gl_mark_all_tiles();
