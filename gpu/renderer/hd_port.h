// The texture-replacement tracker as the renderer thunks see it: VRAM-write
// events and textured-draw boxes for dumping. Emulation thread only. The
// texture packs sit above the machine: they install their port at
// start-up. Until they do (or for entries left null) no session is ever
// open, so no event is produced and nothing is dumped.
#pragma once
#include "platform/types.h"

// Texel box of a textured draw, inclusive, each value 0..255.
struct UvBox {
    u32 u_min, v_min;
    i32 u_max, v_max;
};

struct HdTrackerPort {
    void (*renderer_reset)(u16* vram);
    bool (*is_active)();
    bool (*is_dump_enabled)();
    void (*note_vram_write)(i32 x, i32 y, i32 w, i32 h);
    void (*note_vram_upload)(i32 x, i32 y, i32 w, i32 h, const u16* pixels);
    void (*note_transfer_begin)(i32 x, i32 y, i32 w, i32 h);
    void (*note_vram_copy)(i32 src_x, i32 src_y, i32 dst_x, i32 dst_y, i32 w, i32 h);
    void (*finish_vram_copy)();
    void (*dump_textured_draw)(u32 texpage, u32 clut_x, u32 clut_y, const UvBox* box, u32 texture_window, bool semi);
    void (*restage_after_savestate)();
};
void hd_install_port(const HdTrackerPort* port);   // null: none

void hd_renderer_reset(u16* vram);   // the renderer was reset: drop upload tracking
bool hd_is_active();                 // a session with replacement or dumping is open
bool hd_is_dump_enabled();
void hd_note_vram_write(i32 x, i32 y, i32 w, i32 h);
void hd_note_vram_upload(i32 x, i32 y, i32 w, i32 h, const u16* pixels);  // packed at width w
void hd_note_transfer_begin(i32 x, i32 y, i32 w, i32 h);
void hd_note_vram_copy(i32 src_x, i32 src_y, i32 dst_x, i32 dst_y, i32 w, i32 h);
void hd_finish_vram_copy();
// After a state load replaced VRAM: the pack session drops its compositions
// and tracking and replays the recorded uploads from the current VRAM.
void hd_restage_after_savestate();
void hd_dump_textured_draw(u32 texpage, u32 clut_x, u32 clut_y, const UvBox* box,
                           u32 texture_window, bool semi);
