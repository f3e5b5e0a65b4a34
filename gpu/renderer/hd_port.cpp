/*
 * Passes VRAM events, draw-time lookups and cache counts to the installed texture-replacement
 * tracker, through one table of function pointers. The forwarders test their entry first: with a
 * null one, notifications do nothing and queries answer false or 0. Arguments go through
 * unchanged, and no state is kept here besides the table.
 */
#include "gpu/renderer/hd_port.h"

namespace {
HdTrackerPort s_port;
}  // namespace

// The whole table is replaced, not merged: an entry left null in the new one drops the function
// installed before. A null port empties the table.
void hd_install_port(const HdTrackerPort* port) { s_port = port ? *port : HdTrackerPort{}; }

void hd_renderer_reset(u16* vram) {
    if (s_port.renderer_reset) s_port.renderer_reset(vram);
}
// The null test comes first, so an empty table reads as inactive without a call.
bool hd_is_active() { return s_port.is_active && s_port.is_active(); }
bool hd_is_dump_enabled() { return s_port.is_dump_enabled && s_port.is_dump_enabled(); }
void hd_note_vram_write(i32 x, i32 y, i32 w, i32 h) {
    if (s_port.note_vram_write) s_port.note_vram_write(x, y, w, h);
}
void hd_note_vram_upload(i32 x, i32 y, i32 w, i32 h, const u16* pixels) {
    if (s_port.note_vram_upload) s_port.note_vram_upload(x, y, w, h, pixels);
}
void hd_note_transfer_begin(i32 x, i32 y, i32 w, i32 h) {
    if (s_port.note_transfer_begin) s_port.note_transfer_begin(x, y, w, h);
}
void hd_note_vram_copy(i32 src_x, i32 src_y, i32 dst_x, i32 dst_y, i32 w, i32 h) {
    if (s_port.note_vram_copy) s_port.note_vram_copy(src_x, src_y, dst_x, dst_y, w, h);
}
void hd_finish_vram_copy() {
    if (s_port.finish_vram_copy) s_port.finish_vram_copy();
}
void hd_dump_textured_draw(u32 texpage, u32 clut_x, u32 clut_y, const UvBox* box, u32 texture_window, bool semi) {
    if (s_port.dump_textured_draw) s_port.dump_textured_draw(texpage, clut_x, clut_y, box, texture_window, semi);
}
void hd_restage_after_savestate() {
    if (s_port.restage_after_savestate) s_port.restage_after_savestate();
}

int hd_port_lookup_replacement(u32 texpage, u32 clut_x, u32 clut_y, const UvBox* box, u32 window, int semi,
                               HdReplacement* out) {
    // With no lookup installed, out is left untouched, so its fields mean nothing after this 0.
    return s_port.lookup_replacement ? s_port.lookup_replacement(texpage, clut_x, clut_y, box, window, semi, out) : 0;
}
void hd_port_release_replacement(HdReplacement* out) {
    if (s_port.release_replacement) s_port.release_replacement(out);
}
// Tells only that the entry is set; it does not ask the tracker whether a session is open, as
// hd_is_active does.
bool hd_port_has_lookup() { return s_port.lookup_replacement != nullptr; }
void hd_port_count_gl_cache_hit() {
    if (s_port.count_gl_cache_hit) s_port.count_gl_cache_hit();
}
void hd_port_count_gl_texture_change(int evicted) {
    if (s_port.count_gl_texture_change) s_port.count_gl_texture_change(evicted);
}
void hd_port_suppress_dumps(int on) {
    if (s_port.suppress_dumps) s_port.suppress_dumps(on);
}
void hd_port_set_vram(u16* vram) {
    if (s_port.set_vram) s_port.set_vram(vram);
}
