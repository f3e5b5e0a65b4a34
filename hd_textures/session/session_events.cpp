// The VRAM events of the GPU's tracker port, passed to both pack kinds; the
// remembered upload rectangles and the restage after a state load.
#include "hd_textures/session/session_internal.h"

#include "hd_textures/names/vram_hash.h"
#include "hd_textures/packs/yaml_pack.h"
#include "hd_textures/tracking/page_candidates.h"
#include "hd_textures/tracking/vram_tracking.h"

#include <new>

namespace {
// A rectangle of VRAM, columns wrapping at 1024 and rows at 512; empty when
// it cannot be allocated.
std::vector<u16> copy_out(const u16* vram, i32 x, i32 y, i32 w, i32 h) {
    std::vector<u16> out;
    try {
        out.resize((size_t)w * h);
    } catch (const std::bad_alloc&) {
        return {};
    }
    for (i32 r = 0; r < h; ++r) {
        const u16* row = vram + (size_t)((y + r) & 511) * 1024;
        for (i32 c = 0; c < w; ++c) out[(size_t)r * w + c] = row[(x + c) & 1023];
    }
    return out;
}

u64 pack_rect(i32 x, i32 y, i32 w, i32 h) {
    return (u64)(x & 1023) | (u64)(y & 511) << 16 | (u64)w << 32 | (u64)h << 48;
}
u64 rect_area(u64 r) { return (r >> 32 & 0xFFFF) * (r >> 48); }

// Known uploads only, each once; the oldest go past 256 entries or 0x80000
// halfwords, the newest always stays.
void remember_upload(TexturePackSession* s, u64 rect) {
    auto& list = s->upload_rects;
    for (u64 r : list)
        if (r == rect) return;
    list.push_back(rect);
    u64 area = 0;
    for (u64 r : list) area += rect_area(r);
    while (list.size() >= 2 && (list.size() > UPLOAD_RECTS_MAX || area > UPLOAD_RECTS_MAX_AREA)) {
        area -= rect_area(list.front());
        list.erase(list.begin());
    }
}

void on_renderer_reset(u16* vram) {
    hd_set_vram(vram);
    if (TexturePackSession* s = hd_active_session()) hd_reset_tracking(s);
}

bool on_is_active() {
    const TexturePackSession* s = hd_active_session();
    return s && (s->replacements || s->dump);
}

bool on_is_dump_enabled() {
    const TexturePackSession* s = hd_active_session();
    return s && s->dump;
}

// Also the transfer begin. Needs no VRAM: the trackers only forget.
void on_write(i32 x, i32 y, i32 w, i32 h) {
    TexturePackSession* s = hd_active_session();
    if (!s || w <= 0 || h <= 0) return;
    if (w > 1024 || h > 512) {
        hd_reset_tracking(s);
        return;
    }
    hashes_invalidate_rect(s->hashes_pack, x & 1023, y & 511, w, h);
    note_vram_write(s->yaml_pack, x & 1023, y & 511, w, h);
}

// The uploaded halfwords are read back from VRAM, as the guest left them
// (the mask bit included).
void on_upload(i32 x, i32 y, i32 w, i32 h, const u16*) {
    TexturePackSession* s = hd_active_session();
    const u16* vram = hd_vram();
    if (!s || !vram || w < 1 || w > 1024 || h < 1 || h > 512) return;
    if (w == 1024 && h == 512) {
        hd_reset_tracking(s);
        return;
    }
    const std::vector<u16> pixels = copy_out(vram, x, y, w, h);
    if (pixels.empty()) {
        hd_reset_tracking(s);
        return;
    }
    u32 crc = 0;
    hashes_record_upload(s->hashes_pack, x & 1023, y & 511, w, h, pixels.data(), pixels.size(), &crc);
    note_vram_upload(s->yaml_pack, x & 1023, y & 511, w, h, pixels.data());
    if (s->hashes_pack && hashes_knows_texture_crc(s->hashes_pack, crc)) remember_upload(s, pack_rect(x, y, w, h));
}

void on_copy(i32 src_x, i32 src_y, i32 dst_x, i32 dst_y, i32 w, i32 h) {
    TexturePackSession* s = hd_active_session();
    const u16* vram = hd_vram();
    if (!s || !vram) return;
    s->copy_pending = 0;
    if (w < 1 || w > 1024 || h < 1 || h > 512) {
        hd_reset_tracking(s);
        return;
    }
    hashes_invalidate_rect(s->hashes_pack, dst_x & 1023, dst_y & 511, w, h);
    if (note_vram_copy(s->yaml_pack, src_x & 1023, src_y & 511, dst_x & 1023, dst_y & 511, w, h, vram,
                       VRAM_HALFWORDS) > 0)
        s->copy_pending = 1;
    else
        note_vram_write(s->yaml_pack, dst_x & 1023, dst_y & 511, w, h);
}

void on_copy_end() {
    TexturePackSession* s = hd_active_session();
    if (!s || !s->copy_pending) return;
    s->copy_pending = 0;
    finish_vram_copies(s->yaml_pack, hd_vram(), VRAM_HALFWORDS);
}

void on_restage() {
    TexturePackSession* s = hd_active_session();
    if (!s) return;
    hd_reset_tracking(s);
    const u16* vram = hd_vram();
    if (!s->hashes_pack || !vram) return;
    for (u64 r : s->upload_rects) {
        const i32 x = (i32)(r & 0xFFFF), y = (i32)(r >> 16 & 0xFFFF), w = (i32)(r >> 32 & 0xFFFF), h = (i32)(r >> 48);
        const std::vector<u16> pixels = copy_out(vram, x, y, w, h);
        if (pixels.empty()) continue;
        if (hashes_knows_texture_crc(s->hashes_pack, crc32_halfwords(pixels.data(), pixels.size())))
            hashes_record_upload(s->hashes_pack, x, y, w, h, pixels.data(), pixels.size(), nullptr);
    }
}

void on_dump_textured_draw(u32 texpage, u32 clut_x, u32 clut_y, const UvBox* box, u32 window, bool semi) {
    hd_dump_draw(texpage, clut_x, clut_y, box, window, semi ? 1 : 0);
}
}  // namespace

void hd_reset_tracking(TexturePackSession* s) {
    hd_renderer().clear_hd_texture_cache();
    s->compositions.drop();
    s->copy_pending = 0;
    hashes_reset_tracking(s->hashes_pack);
    reset_tracking(s->yaml_pack);
}

void hd_install_tracker_port() {
    HdTrackerPort port{};
    port.renderer_reset = on_renderer_reset;
    port.is_active = on_is_active;
    port.is_dump_enabled = on_is_dump_enabled;
    port.note_vram_write = on_write;
    port.note_vram_upload = on_upload;
    port.note_transfer_begin = on_write;
    port.note_vram_copy = on_copy;
    port.finish_vram_copy = on_copy_end;
    port.dump_textured_draw = on_dump_textured_draw;
    port.restage_after_savestate = on_restage;
    port.lookup_replacement = hd_lookup_replacement;
    port.release_replacement = hd_release_replacement;
    port.count_gl_cache_hit = hd_count_gl_cache_hit;
    port.count_gl_texture_change = hd_count_gl_texture_change;
    port.set_vram = hd_set_vram;
    port.suppress_dumps = hd_suppress_dumps;
    hd_install_port(&port);
}
