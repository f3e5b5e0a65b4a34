// State shared by the renderer thunks and their event helpers (gpu/ only).
#pragma once
#include "gpu/renderer/renderer.h"
#include "gpu/renderer/renderer_tracker.h"

extern const RendererBackend* g_renderer;   // the active table
extern const RendererTracker* g_tracker;
extern i32 g_renderer_type;

// What the thunks remember of the draw state (cleared by renderer_init).
struct RendererMemory {
    i32 offset_x, offset_y;
    u32 texture_window;
    bool semi;
    bool weights_valid;
};
extern RendererMemory g_renderer_memory;

// A VRAM-write event to the backend's notify slot or straight to the tracker;
// only while the tracker is active. `pixels` belongs to kind 1.
void renderer_event(i32 kind, i32 a, i32 b, i32 c, i32 d, i32 e, i32 f,
                    const u16* pixels = nullptr);
// Event kind 0 for an inclusive box clipped to the backend's drawing area.
void renderer_drawn_area(i32 x_min, i32 y_min, i32 x_max, i32 y_max);
// Texel boxes of textured draws, for the tracker's dumping.
void renderer_dump_triangle(const i32* xs, const i32* ys, const u32* us, const u32* vs,
                            u32 clut_x, u32 clut_y, u32 texpage);
void renderer_dump_rect(i32 u0, i32 v0, i32 u1, i32 v1, u32 clut_x, u32 clut_y, u32 texpage);
