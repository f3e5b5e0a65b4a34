// The draw-time front: a textured draw's texture area as a query, its dump
// request, and the replacement answer of whichever pack kind is loaded.
#include "hd_textures/session/session_internal.h"

#include "hd_textures/names/texture_name.h"
#include "hd_textures/tracking/dump_requests.h"
#include "hd_textures/tracking/page_candidates.h"
#include "hd_textures/tracking/texture_query.h"

#include <cstring>
#include <new>

static_assert(sizeof(HdReplacement) == 72, "the renderer's answer record is 72 bytes");

namespace {
bool make_query(u32 texpage, u32 clut_x, u32 clut_y, const UvBox* box, u32 window, TextureQuery* q) {
    const u16* vram = hd_vram();
    return vram && texture_query_from_draw(texpage, clut_x, clut_y, box, window, vram, q);
}

void request_dump(TexturePackSession* s, const TextureQuery& q, int semi) {
    if (s->dump != 1 || s->dump_failed || hd_dumps_suppressed()) return;
    char message[256] = {};
    if (request_draw_dump(s->yaml_pack, &q, semi, message, sizeof message) < 0) {
        s->dump_failed = 1;
        s->last_message = message;
    }
}

bool covers(const PageCandidate& c, const TextureQuery& q) {
    return q.u_min >= c.cover_u && q.v_min >= c.cover_v && q.u_max < c.cover_u + c.cover_width &&
           q.v_max < c.cover_v + c.cover_height;
}

bool answer_hashes(TexturePackSession* s, const TextureQuery& q, ReplacementHolder* holder, HdReplacement* out) {
    HashesLookupResult found{};
    if (hashes_lookup(s->hashes_pack, &q, &found) != 1) return false;
    ++s->diag.matches;
    hashes_request_decode(s->hashes_pack, found.texture_crc, found.palette_crc);
    if (hashes_get_decoded(s->hashes_pack, found.texture_crc, found.palette_crc, &holder->hashes_view) != 1)
        return false;
    const DecodedView& v = holder->hashes_view;
    const i32 m = 4 >> q.mode;
    out->pixels = v.rgba;
    out->width = v.width;
    out->height = v.height;
    out->row_bytes = v.row_bytes;
    out->map_width = m * found.upload_width;
    out->map_height = found.upload_height;
    out->map_u0 = q.u_min / m * m - m * found.src_x;
    out->map_v0 = (i32)q.v_min - found.src_y;
    out->key = (u64)found.texture_crc << 32 | found.palette_crc;
    out->kind = HD_KIND_HASHES;
    return true;
}

bool answer_single(TexturePackSession* s, const PageCandidate& c, ReplacementHolder* holder, HdReplacement* out) {
    i32 w = 0, h = 0;
    if (hd_renderer().gl_find_hd_texture(c.order, hd_generation(), &w, &h)) {
        out->width = w;
        out->height = h;
        out->row_bytes = w * 4;
    } else {
        request_replacement_decode(s->yaml_pack, c.order);
        if (fetch_replacement_image(s->yaml_pack, c.order, &holder->yaml_view) != 1) return false;
        out->pixels = holder->yaml_view.rgba;
        out->width = holder->yaml_view.width;
        out->height = holder->yaml_view.height;
        out->row_bytes = holder->yaml_view.row_bytes;
    }
    out->map_u0 = c.origin_u;
    out->map_v0 = c.origin_v;
    out->map_width = c.width;
    out->map_height = c.height;
    out->key = c.order;
    out->kind = c.name.semi_transparent ? HD_KIND_YAML_SEMI : HD_KIND_YAML;
    return true;
}

bool answer_yaml(TexturePackSession* s, const TextureQuery& q, int semi, ReplacementHolder* holder,
                 HdReplacement* out) {
    PageCandidate candidates[PAGE_CANDIDATES_MAX];
    size_t count = 0;
    try {
        if (find_page_candidates(s->yaml_pack, &q, semi, candidates, PAGE_CANDIDATES_MAX, &count) != 1 || !count)
            return false;
    } catch (...) {
        return false;
    }
    ++s->diag.matches;
    if (count == 1 && covers(candidates[0], q)) return answer_single(s, candidates[0], holder, out);
    try {
        holder->composition = compose_candidates(&s->compositions, s->yaml_pack, q, candidates, count);
    } catch (...) {
        return false;
    }
    const Composition* c = holder->composition.get();
    if (!c) return false;
    out->pixels = c->pixels.data();
    out->width = c->width;
    out->height = c->height;
    out->row_bytes = c->width * 4;
    out->map_u0 = q.u_min;
    out->map_v0 = q.v_min;
    out->map_width = q.u_max - q.u_min + 1;
    out->map_height = q.v_max - q.v_min + 1;
    out->key = c->identity;
    out->kind = HD_KIND_COMPOSITION;
    return true;
}

void free_holder(ReplacementHolder* holder) {
    if (!holder) return;
    hashes_release_view(&holder->hashes_view);
    release_replacement_image(&holder->yaml_view);
    delete holder;
}
}  // namespace

int hd_lookup_replacement(u32 texpage, u32 clut_x, u32 clut_y, const UvBox* uv_box, u32 window, int semi,
                          HdReplacement* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    TexturePackSession* s = hd_active_session();
    if (!s) return 0;
    ++s->diag.lookups;
    TextureQuery q{};
    if (!make_query(texpage, clut_x, clut_y, uv_box, window, &q)) return 0;
    request_dump(s, q, semi);
    if (s->replacements != 1) return 0;
    auto* holder = new (std::nothrow) ReplacementHolder;
    if (!holder) return 0;
    const bool found = s->hashes_pack ? answer_hashes(s, q, holder, out) : answer_yaml(s, q, semi, holder, out);
    if (!found) {
        free_holder(holder);
        std::memset(out, 0, sizeof *out);
        return 0;
    }
    out->generation = hd_generation();
    out->holder = holder;
    ++s->diag.replacements_served;
    return 1;
}

void hd_release_replacement(HdReplacement* out) {
    if (!out) return;
    free_holder(out->holder);
    std::memset(out, 0, sizeof *out);
}

void hd_dump_draw(u32 texpage, u32 clut_x, u32 clut_y, const UvBox* box, u32 window, int semi) {
    TexturePackSession* s = hd_active_session();
    if (!s || s->dump != 1 || s->dump_failed) return;
    TextureQuery q{};
    if (!make_query(texpage, clut_x, clut_y, box, window, &q)) return;
    ++s->diag.lookups;
    request_dump(s, q, semi);
}
