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

struct ReplacementHolder;

// The answer of a draw-time replacement lookup: an RGBA8 image mapped onto
// the page's texel coordinates, keyed for the renderer's texture cache by
// (key, generation). Its kind (1..4) is the rule the textured program
// draws it with.
struct HdReplacement {
    const u8* pixels;   // RGBA8, rows top to bottom; null when the renderer's cache holds it
    i32 width, height;
    i32 row_bytes;      // width x 4
    u64 key;
    u64 generation;
    // Page texel (after the texture window) of the image's top-left corner,
    // and how many texel columns and rows the whole image covers.
    i32 map_u0, map_v0;
    i32 map_width, map_height;
    i32 kind;
    ReplacementHolder* holder;   // what the answer keeps alive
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
    // What the OpenGL renderer asks and tells at draw time.
    int (*lookup_replacement)(u32 texpage, u32 clut_x, u32 clut_y, const UvBox* box, u32 window, int semi,
                              HdReplacement* out);
    void (*release_replacement)(HdReplacement* out);
    void (*count_gl_cache_hit)();
    void (*count_gl_texture_change)(int evicted);
    void (*set_vram)(u16* vram);
    // Frame generation redraws journalled frames: no dumps meanwhile.
    void (*suppress_dumps)(int on);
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

// The OpenGL renderer's side. A lookup answers 1 with `out` filled when a
// replacement applies (release it with hd_port_release_replacement, hit
// or not); without a texture pack it answers 0.
int hd_port_lookup_replacement(u32 texpage, u32 clut_x, u32 clut_y, const UvBox* box, u32 window, int semi,
                               HdReplacement* out);
void hd_port_release_replacement(HdReplacement* out);
bool hd_port_has_lookup();   // a texture pack answers lookups
void hd_port_count_gl_cache_hit();
void hd_port_count_gl_texture_change(int evicted);   // 0 upload, 1 eviction
// The VRAM buffer that is current for the renderer (it changes with the
// render thread's copy).
void hd_port_set_vram(u16* vram);
// Texture dumping held off (1) or allowed again (0); nothing without a pack.
void hd_port_suppress_dumps(int on);
