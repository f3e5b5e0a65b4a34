// The tracker operations the renderer thunks call, as a table so that tests
// can observe the events. The default table is the hd_ tracker.
#pragma once
#include "gpu/renderer/hd_port.h"

struct RendererTracker {
    void (*renderer_reset)(u16* vram);
    bool (*is_active)();
    bool (*is_dump_enabled)();
    void (*note_vram_write)(i32 x, i32 y, i32 w, i32 h);
    void (*note_vram_upload)(i32 x, i32 y, i32 w, i32 h, const u16* pixels);
    void (*note_transfer_begin)(i32 x, i32 y, i32 w, i32 h);
    void (*note_vram_copy)(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h);
    void (*finish_vram_copy)();
    void (*dump_textured_draw)(u32 texpage, u32 clut_x, u32 clut_y, const UvBox* box,
                               u32 window, bool semi);
};

// null restores the hd_ tracker.
void renderer_set_tracker(const RendererTracker* tracker);
