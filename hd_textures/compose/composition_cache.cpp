// Composition keys, the cache search and the lookup's order of asking.
#include "hd_textures/compose/composition.h"

#include "hd_textures/names/texture_name.h"
#include "hd_textures/names/vram_hash.h"
#include "hd_textures/packs/yaml_pack.h"

#include <algorithm>

// Answers a draw with a composition, trying the cheapest way first. compose_candidates makes the
// key, and a cached entry in which all candidates took part ends the search before any image is
// requested. Otherwise it requests and fetches the images, and builds from those that are ready.
// An entry made from fewer images has the same key but a smaller mask, so it does not satisfy the
// first search once more images arrive.
std::vector<u64> make_composition_key(const TextureQuery& q, const PageCandidate* candidates, size_t count,
                                      bool linear_filter, u16* palette) {
    const u32 s = texture_mode_shift(q.mode);
    std::vector<u64> key;
    key.reserve(5 + 10 * count);
    key.push_back((u64)q.mode << 32 | (u64)q.page_y << 16 | q.page_x);
    key.push_back((u64)q.u_min | (u64)q.v_min << 8 | (u64)q.u_max << 16 | (u64)q.v_max << 24);
    // The hash covers whole halfwords, not texels: with a shift of 2, u from 6 to 13 touches
    // halfwords 1 to 3, so w is 3.
    const u32 x = q.page_x + ((u32)q.u_min >> s), y = (u32)q.page_y + q.v_min;
    const u32 w = ((u32)q.u_max >> s) - ((u32)q.u_min >> s) + 1, h = (u32)q.v_max - q.v_min + 1;
    key.push_back(hash_vram_rect(q.vram, q.vram_halfwords, (u16)x, (u16)y, (u16)w, (u16)h));
    const u32 entries = q.mode == TEXTURE_MODE_P4 ? 16 : q.mode == TEXTURE_MODE_P8 ? 256 : 0;
    const u16* row = q.vram + (size_t)(q.clut_y & 511) * 1024;
    // The palette wraps within its VRAM row: from column 1020, entry 4 is read from column 0.
    for (u32 i = 0; i < entries; ++i) palette[i] = row[(q.clut_x + i) & 1023];
    key.push_back(hash_vram_words(palette, entries));
    key.push_back(linear_filter ? 1 : 0);
    for (size_t k = 0; k < count; ++k) {
        const PageCandidate& c = candidates[k];
        const u64 values[10] = {c.order,
                                (u64)(s64)c.origin_u,
                                (u64)(s64)c.origin_v,
                                c.width,
                                c.height,
                                (u64)(s64)c.cover_u,
                                (u64)(s64)c.cover_v,
                                (u64)(s64)c.cover_width,
                                (u64)(s64)c.cover_height,
                                c.name.semi_transparent ? 1u : 0u};
        key.insert(key.end(), values, values + 10);
    }
    return key;
}

CompositionRef find_cached_composition(CompositionCache* cache, const std::vector<u64>& key, u64 mask) {
    for (const CompositionRef& c : cache->entries) {
        if (c->mask != mask || c->key != key) continue;
        ++cache->hits;
        // The new stamp makes this the most recently used entry, the last one eviction would
        // choose.
        c->stamp = ++cache->clock;
        return c;
    }
    return nullptr;
}

CompositionRef compose_candidates(CompositionCache* cache, YamlTexturePack* pack, const TextureQuery& query,
                                  const PageCandidate* candidates, size_t count) {
    // The cap protects the views array, which has PAGE_CANDIDATES_MAX places.
    count = std::min<size_t>(count, PAGE_CANDIDATES_MAX);
    if (count == 0) return nullptr;
    const bool linear = replacement_scale_linear_filter(pack);
    u16 palette[256] = {};
    const std::vector<u64> key = make_composition_key(query, candidates, count, linear, palette);
    // One bit per candidate, so 3 candidates give 7; 64 is handled apart because shifting a u64 by
    // 64 is undefined.
    const u64 all = count >= 64 ? ~0ull : (1ull << count) - 1;
    if (CompositionRef hit = find_cached_composition(cache, key, all)) return hit;

    ReplacementImageView views[PAGE_CANDIDATES_MAX] = {};
    bool any = false;
    for (size_t k = 0; k < count; ++k) {
        // Requested even when other images are ready, so a missing one can join a later
        // composition.
        request_replacement_decode(pack, candidates[k].order);
        if (fetch_replacement_image(pack, candidates[k].order, &views[k]) == 1) any = true;
    }
    CompositionRef built;
    try {
        if (any) built = build_composition(cache, query, candidates, views, count, key, palette, linear);
    } catch (...) {
        // The views must be held until the build has read their pixels, then released on both
        // paths, including when an allocation throws.
        for (ReplacementImageView& v : views) release_replacement_image(&v);
        throw;
    }
    for (ReplacementImageView& v : views) release_replacement_image(&v);
    return built;
}
