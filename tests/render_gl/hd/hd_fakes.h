// Recording fakes of the texture packs' draw-time services and of the mod
// runtime's texture banks, installed through the GPU's ports.
#pragma once
#include <thread>
#include <vector>

#include "gpu/commands/gpu.h"
#include "gpu/renderer/hd_port.h"
#include "gpu/renderer/modrt_port.h"
#include "render_gl/context/gl_backend.h"
#include "render_gl/gl_frame.h"
#include "render_gl/hd/gl_hd_cache.h"
#include "render_gl/hd/gl_hd_textures.h"
#include "tests/render_gl/gl_compare.h"

namespace gl_test {

struct HdCall {
    i32 kind;   // VRAM events: 0 write, 1 upload, 2 begin, 3 copy, 4 copy end
    i32 x, y, w, h, sx, sy;
    std::thread::id thread;
};

// One replacement image the lookup answers with while `answer` is set.
struct HdFake {
    bool answer = false;
    std::vector<u8> image;   // RGBA8
    i32 width = 0, height = 0, row_bytes = 0;
    u64 key = 1, generation = 1;
    i32 map[4] = {0, 0, 0, 0};
    i32 kind = 1;
    // What the lookups and the counters saw.
    i32 lookups = 0, releases = 0, hits = 0, uploads = 0, evictions = 0;
    std::vector<u16> vram_at_lookup;   // the page area (64 x 64 at the page origin) at the last lookup
    UvBox last_box{};
    std::vector<HdCall> events;
};
inline HdFake g_hd;

inline int fake_lookup(u32 texpage, u32, u32, const UvBox* box, u32, int, HdReplacement* out) {
    ++g_hd.lookups;
    g_hd.last_box = *box;
    const u16* vram = gl_current_vram() ? gl_current_vram() : gpu_get_vram();
    const i32 px = (i32)(texpage & 15) * 64, py = texpage & 16 ? 256 : 0;
    g_hd.vram_at_lookup.clear();
    for (i32 y = 0; y < 64; ++y)
        for (i32 x = 0; x < 64; ++x) g_hd.vram_at_lookup.push_back(vram[(size_t)(py + y) * 1024 + px + x]);
    if (!g_hd.answer) return 0;
    *out = HdReplacement{};
    out->pixels = g_hd.image.empty() ? nullptr : g_hd.image.data();
    out->width = g_hd.width, out->height = g_hd.height, out->row_bytes = g_hd.row_bytes;
    out->key = g_hd.key, out->generation = g_hd.generation;
    out->map_u0 = g_hd.map[0], out->map_v0 = g_hd.map[1], out->map_width = g_hd.map[2], out->map_height = g_hd.map[3];
    out->kind = g_hd.kind;
    return 1;
}
inline void fake_release(HdReplacement* r) {
    ++g_hd.releases;
    *r = HdReplacement{};
}
inline void note(i32 kind, i32 x, i32 y, i32 w, i32 h, i32 sx, i32 sy) {
    g_hd.events.push_back({kind, x, y, w, h, sx, sy, std::this_thread::get_id()});
}

inline void install_hd_fake() {
    g_hd = HdFake{};
    HdTrackerPort p{};
    p.is_active = [] { return true; };
    p.is_dump_enabled = [] { return false; };
    p.note_vram_write = [](i32 x, i32 y, i32 w, i32 h) { note(0, x, y, w, h, 0, 0); };
    p.note_vram_upload = [](i32 x, i32 y, i32 w, i32 h, const u16*) { note(1, x, y, w, h, 0, 0); };
    p.note_transfer_begin = [](i32 x, i32 y, i32 w, i32 h) { note(2, x, y, w, h, 0, 0); };
    p.note_vram_copy = [](i32 sx, i32 sy, i32 x, i32 y, i32 w, i32 h) { note(3, x, y, w, h, sx, sy); };
    p.finish_vram_copy = [] { note(4, 0, 0, 0, 0, 0, 0); };
    p.lookup_replacement = fake_lookup;
    p.release_replacement = fake_release;
    p.count_gl_cache_hit = [] { ++g_hd.hits; };
    p.count_gl_texture_change = [](int evicted) { ++(evicted ? g_hd.evictions : g_hd.uploads); };
    hd_install_port(&p);
}

// The image answered: width x height, `pixel(i, j)` as 0xAABBGGRR.
template <class Pixel>
void hd_image(i32 width, i32 height, Pixel pixel) {
    g_hd.width = width, g_hd.height = height, g_hd.row_bytes = width * 4;
    g_hd.image.assign((size_t)width * height * 4, 0);
    for (i32 j = 0; j < height; ++j)
        for (i32 i = 0; i < width; ++i) {
            const u32 c = pixel(i, j);
            for (i32 k = 0; k < 4; ++k) g_hd.image[((size_t)j * width + i) * 4 + k] = (u8)(c >> (8 * k));
        }
}

// Banks: one per id below 16, `width` x `height` texels of `texel(i, j)`;
// ids without texels answer none.
struct BankFake {
    std::vector<u16> texels[16];
    i32 width[16] = {}, height[16] = {};
    i32 asked = 0;
    bool applies = false;   // the bank batching rule
    u32 packet_bank = 0;    // the bank of every 9-word packet command
};
inline BankFake g_banks;

inline void install_bank_fake() {
    g_banks = BankFake{};
    ModRuntimeGpuPort p{};
    p.select_texture_bank = [](u32 id, i32* w, i32* h) -> const u16* {
        ++g_banks.asked;
        const u32 i = id & 0xFFFFu;
        if (i >= 16 || g_banks.texels[i].empty()) return nullptr;
        *w = g_banks.width[i], *h = g_banks.height[i];
        return g_banks.texels[i].data();
    };
    p.texture_bank_applies = [](bool active, bool check, i32 mode) {
        return g_banks.applies && active && !check && (mode == 0 || mode == 1 || mode == 3);
    };
    p.packet_texture_bank_id = [](u32, const u32*, u32) { return g_banks.packet_bank; };
    modrt_install_gpu_port(&p);
}

template <class Texel>
void bank(u32 id, i32 width, i32 height, Texel texel) {
    g_banks.width[id] = width, g_banks.height[id] = height;
    g_banks.texels[id].assign((size_t)width * height, 0);
    for (i32 j = 0; j < height; ++j)
        for (i32 i = 0; i < width; ++i) g_banks.texels[id][(size_t)j * width + i] = texel(i, j);
}

inline void remove_fakes() {
    hd_install_port(nullptr);
    modrt_install_gpu_port(nullptr);
}

// The comparison fixture with the texture-pack fake installed and the GL
// port in place; it ends with the HD-texture mode off and the standard
// cache budget.
class GlHdFixture : public GlCompareFixture {
  protected:
    void SetUp() override {
        GlCompareFixture::SetUp();
        install_hd_fake();
        gl_install_renderer_port();
    }
    void TearDown() override {
        gl_leave_render_thread_mode();
        gl_hd_cache_set_budget(0);
        set_hd_texture_mode(0);
        remove_fakes();
        GlCompareFixture::TearDown();
    }
};

}  // namespace gl_test
