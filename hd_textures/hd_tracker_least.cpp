// Stand-in for the texture-replacement tracker until texture packs exist:
// no session is ever open, so no event is produced and nothing is dumped.
#include "hd_textures/hd_tracker.h"

void hd_renderer_reset(u16*) {}
bool hd_is_active() { return false; }
bool hd_is_dump_enabled() { return false; }
void hd_note_vram_write(i32, i32, i32, i32) {}
void hd_note_vram_upload(i32, i32, i32, i32, const u16*) {}
void hd_note_transfer_begin(i32, i32, i32, i32) {}
void hd_note_vram_copy(i32, i32, i32, i32, i32, i32) {}
void hd_finish_vram_copy() {}
void hd_dump_textured_draw(u32, u32, u32, const UvBox*, u32, bool) {}
