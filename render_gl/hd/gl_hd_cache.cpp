// The cache of replacement textures. An image is uploaded once per (key,
// generation) and reused by every later primitive that the texture packs
// answer with the same pair; what does not fit the entries or the budget
// pushes out the least recently used textures, and only an actual
// deletion draws the pending batches first.
#include "render_gl/hd/gl_hd_cache.h"

#include "gpu/renderer/hd_port.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/hd/gl_hd_textures.h"
#include "render_gl/ring/gl_rt_mode.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/wide/gl_wide.h"

namespace {
struct HdTextureCacheEntry {
    u64 generation, key;
    u64 stamp;          // of the last hit or upload
    GLuint texture;     // 0: free
    u64 bytes;
    i32 width, height;
};
HdTextureCacheEntry s_entries[GL_HD_CACHE_ENTRIES];
u64 s_total = 0, s_clock = 0, s_budget = 0;

u64 budget() { return s_budget ? s_budget : GL_HD_CACHE_BUDGET; }

HdTextureCacheEntry* find(u64 key, u64 generation) {
    for (HdTextureCacheEntry& e : s_entries)
        if (e.texture && e.key == key && e.generation == generation) return &e;
    return nullptr;
}

HdTextureCacheEntry* free_entry() {
    for (HdTextureCacheEntry& e : s_entries)
        if (!e.texture) return &e;
    return nullptr;
}

HdTextureCacheEntry* least_recent() {
    HdTextureCacheEntry* old = nullptr;
    for (HdTextureCacheEntry& e : s_entries)
        if (e.texture && (!old || e.stamp < old->stamp)) old = &e;
    return old;
}

void evict(HdTextureCacheEntry* e) {
    gl_flush_batches();   // a batch may still sample it
    gl_flush_wide_queue();
    gl.DeleteTextures(1, &e->texture);
    s_total -= e->bytes;
    *e = HdTextureCacheEntry{};
    hd_port_count_gl_texture_change(1);
}

// An image the GPU can hold, in the layout the upload reads.
bool uploadable(const HdReplacement& r) {
    if (!r.pixels || r.width < 1 || r.height < 1) return false;
    const i32 limit = gl_scale.gpu_max_dim;
    if (limit > 0 && (r.width > limit || r.height > limit)) return false;
    if ((s64)r.row_bytes != (s64)r.width * 4) return false;
    return (u64)r.height * (u64)r.row_bytes <= budget();
}

GLuint upload(const HdReplacement& r) {
    gl_drain_errors();
    gl.ActiveTexture(GL_TEXTURE2);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    GLuint t = gl_create_texture(GL_RGBA8, r.width, r.height, GL_RGBA, GL_UNSIGNED_BYTE, r.pixels);
    gl.BindTexture(GL_TEXTURE_2D, 0);
    gl.ActiveTexture(GL_TEXTURE0);
    if (gl_drain_errors()) {
        gl.DeleteTextures(1, &t);
        return 0;
    }
    return t;
}

// The cached texture of the answer, uploading it when it is new; null
// when it cannot be held.
HdTextureCacheEntry* texture_for(const HdReplacement& r) {
    if (HdTextureCacheEntry* e = find(r.key, r.generation)) {
        e->stamp = ++s_clock;
        hd_port_count_gl_cache_hit();
        return e;
    }
    if (!uploadable(r)) return nullptr;
    const u64 bytes = (u64)r.height * (u64)r.row_bytes;
    while (!free_entry() || s_total + bytes > budget()) {
        HdTextureCacheEntry* old = least_recent();
        if (!old) break;
        evict(old);
    }
    HdTextureCacheEntry* e = free_entry();
    if (!e) return nullptr;
    const GLuint t = upload(r);
    if (!t) return nullptr;
    *e = HdTextureCacheEntry{r.generation, r.key, ++s_clock, t, bytes, r.width, r.height};
    s_total += bytes;
    hd_port_count_gl_texture_change(0);
    return e;
}
}  // namespace

void gl_hd_replacement(u32 page, u32 clut_x, u32 clut_y, const i32* box, bool semi, GlHdDraw* out) {
    *out = GlHdDraw{};
    const GlDrawState& d = gl_draw;
    const UvBox uv = {(u32)box[0], (u32)box[1], box[2], box[3]};
    const u32 window = (u32)(d.window_mask_x | d.window_mask_y << 5 | d.window_offset_x << 10 | d.window_offset_y << 15);
    HdReplacement r{};
    if (hd_port_lookup_replacement(page, clut_x, clut_y, &uv, window, semi ? 1 : 0, &r)) {
        if (const HdTextureCacheEntry* e = texture_for(r)) {
            out->texture = e->texture;
            out->source[0] = r.map_u0, out->source[1] = r.map_v0;
            out->source[2] = r.map_width, out->source[3] = r.map_height;
            out->mode = r.kind;
        }
    }
    hd_port_release_replacement(&r);
}

int gl_find_hd_texture(u64 key, u64 generation, i32* width, i32* height) {
    const HdTextureCacheEntry* e = find(key, generation);
    if (!e) return 0;
    if (width) *width = e->width;
    if (height) *height = e->height;
    return 1;
}

void clear_hd_texture_cache() {
    gl_full_sync_internal("clear_hd_texture_cache");
    if (gl_pipeline_ready()) {
        gl_flush_batches();
        gl_flush_wide_queue();
    }
    gl_hd_cache_release(gl_has_context());
}

GlHdCacheStats gl_hd_cache_stats() {
    GlHdCacheStats s{0, s_total};
    for (const HdTextureCacheEntry& e : s_entries) s.entries += e.texture != 0;
    return s;
}

void gl_hd_cache_set_budget(u64 bytes) { s_budget = bytes; }

void gl_hd_cache_release(bool with_context) {
    for (HdTextureCacheEntry& e : s_entries) {
        if (e.texture && with_context) gl.DeleteTextures(1, &e.texture);
        e = HdTextureCacheEntry{};
    }
    s_total = 0;
}
