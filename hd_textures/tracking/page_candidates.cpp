/*
 * Finds the replacements for a draw by asking the memo first, then the tracked uploads, then
 * hashes of page rectangles. Both searches fill one Gather, whose counters and over flag stop the
 * lookup when a budget runs out; what is left is de-duplicated, sorted and memoized under the
 * query and its blend flag. Stored answers and hashes describe VRAM as it was, so a write has to
 * go through forget_written_lookups before the next lookup. After a VRAM copy, finish_vram_copies
 * turns the prepared carries into fresh snapshots.
 */
#include "hd_textures/tracking/page_candidates.h"

#include "hd_textures/names/vram_hash.h"
#include "hd_textures/packs/yaml_pack.h"
#include "hd_textures/tracking/texture_query.h"
#include "hd_textures/tracking/tracking_internal.h"
#include "hd_textures/tracking/vram_tracking.h"

#include <algorithm>
#include <exception>

namespace {
// What one lookup has gathered and spent.
struct Gather {
    // Counted before the palette and clipping tests, so entries that fail those still use up
    // budget.
    u32 indexes = 0;
    u32 rects = 0;
    u64 hash_bytes = 0;
    // Once set, both searches unwind and the partial list is thrown away; the draw gets -1 rather
    // than some of its candidates.
    bool over = false;
    std::vector<PageCandidate> list;
};

// A nonzero semi becomes 1, so calls with 1 and 2 share one memo entry and key.semi compares
// directly with a name's blend mark.
LookupKey key_of(const TextureQuery& q, i32 semi) {
    return LookupKey{q.page_x, q.page_y, q.mode,   q.u_min,  q.u_max, q.v_min,
                     q.v_max,  semi ? (u8)1 : (u8)0, q.clut_x, q.clut_y, q.vram};
}

// The palette in VRAM against the entry's palette hash. A range other than
// the whole palette hashes its length from entry 0 (as the dumps name it).
bool palette_matches(const TextureQuery& q, const TextureName& n) {
    // Direct colour has no palette, so just the entries named with palette hash 0 can match.
    if (q.mode == TEXTURE_MODE_C16) return n.palette_hash == 0;
    const u32 first = n.palette_first, last = n.palette_last;
    const u32 full_last = q.mode == TEXTURE_MODE_P4 ? 15 : 255;
    if (first > last || last > full_last) return false;
    if (q.clut_x > 1023 || q.clut_x % 16 != 0 || q.clut_y > 511) return false;
    // Near the right edge a whole palette is shorter: P8 at clut_x 960 hashes 64 halfwords, the
    // same cut a PaletteRecord makes.
    u32 count = palette_span(q.mode, q.clut_x);
    // A range of 16 to 31 hashes 16 halfwords starting at clut_x itself. The column check still
    // uses last, so clut_x 1008 is refused because 1008 + 31 is past 1023.
    if (first != 0 || last != full_last) {
        count = last - first + 1;
        if (q.clut_x + last > 1023) return false;
    }
    return hash_vram_words(q.vram + (size_t)q.clut_y * 1024 + q.clut_x, count) == n.palette_hash;
}

// One candidate from entry `index`, its texel (0, 0) at page texel (ou, ov),
// clipped to the bounding rectangle b and to the draw's window.
void add_candidate(const YamlTexturePack* pack, const TextureQuery& q, u32 index, i32 ou, i32 ov, const VramRect& b,
                   Gather* g) {
    // Tested before the palette, so with 256 candidates in the list one more attempt ends the
    // lookup, even if that entry would not have matched.
    if (g->list.size() >= LOOKUP_MAX_GATHERED) {
        g->over = true;
        return;
    }
    const ReplacementEntry& e = pack->entries[index];
    if (!palette_matches(q, e.name)) return;
    const i32 tpp = 1 << texture_mode_shift(q.mode);
    const i32 w = e.name.width, h = e.name.height;
    // All four edges are in page texels, right and bottom exclusive. For P4 with page_x 64, b.x
    // 66, ou 4 and u_min 10, left is max(4 * 2, 4, 10) = 10. Signed arithmetic is needed because b
    // or the origin may lie left of or above the page.
    const i32 left = std::max({tpp * ((i32)b.x - q.page_x), ou, (i32)q.u_min});
    const i32 right = std::min({tpp * ((i32)(b.x + b.width) - q.page_x), ou + w, (i32)q.u_max + 1});
    const i32 top = std::max({(i32)b.y - q.page_y, ov, (i32)q.v_min});
    const i32 bottom = std::min({(i32)(b.y + b.height) - q.page_y, ov + h, (i32)q.v_max + 1});
    if (left >= right || top >= bottom) return;
    // The order is the index plus one; find_page_candidates subtracts the one again to read the
    // entry's ambiguous flag. The path points into the entry's string, so the candidate must not
    // outlive it.
    g->list.push_back(PageCandidate{e.name, (u64)index + 1, e.image_path.c_str(), ou, ov, (u16)w, (u16)h, left, top,
                                    (s16)(right - left), (s16)(bottom - top)});
}

bool count_index(Gather* g) {
    if (++g->indexes > LOOKUP_MAX_INDEXES) g->over = true;
    return !g->over;
}

// "texupload" entries through the intact fragments of tracked uploads.
void gather_uploads(YamlTexturePack* pack, const TextureQuery& q, const VramRect& r, Gather* g) {
    const HashIndex& index = pack->upload_index[q.mode];
    const u32 s = texture_mode_shift(q.mode);
    for (const UploadFragment& f : pack->fragments) {
        if (g->over) return;
        const VramRect fr{f.x, f.y, f.width, f.height};
        if (!rects_overlap(fr, r)) continue;
        Source& src = *f.source;
        // Set before the index is looked at: a sampled snapshot must not be joined with a later
        // upload by coalesce, whether or not a replacement exists.
        src.used = 1;
        if (index.empty()) continue;
        const auto found = index.find(src.texture_hash);
        if (found == index.end()) continue;
        for (u32 i : found->second) {
            if (!count_index(g)) return;
            const TextureName& n = pack->entries[i].name;
            // The hash covers a run of halfwords without its shape, so a 32 x 64 and a 64 x 32
            // upload can share it; the sizes tell them apart.
            if (n.vram_width != src.width || n.vram_height != src.height) continue;
            // The name's offset and width are texels and are shifted down to halfwords here, while
            // rows need no scaling. An entry for another part of the same upload is passed over.
            if (!rects_overlap(VramRect{src.x + (n.x >> s), src.y + n.y, (u32)n.width >> s, n.height}, r)) continue;
            // The origin may be negative: in P4, an upload at column 60 seen from page 64 with n.x
            // 8 gives 8 - 4 * 4 = -8. Clipping to the fragment keeps overwritten parts of the
            // upload uncovered.
            add_candidate(pack, q, i, n.x + ((i32)src.x - q.page_x) * (1 << s), n.y + (i32)src.y - q.page_y, fr, g);
            if (g->over) return;
        }
    }
}

// The hash of a page rectangle, from the memo or hashed (and memoized).
u64 region_hash(YamlTexturePack* pack, const TextureQuery& q, const VramRect& rect, Gather* g) {
    for (const RegionHashEntry& e : pack->region_hash_cache)
        if (e.x == rect.x && e.y == rect.y && e.width == rect.width && e.height == rect.height && e.vram == q.vram)
            return e.hash;
    // Memo hits cost nothing. A 256 x 256 halfword page costs 128 KiB, so 32 of them fit in one
    // lookup and the next one sets over.
    g->hash_bytes += (u64)rect.width * rect.height * 2;
    if (g->hash_bytes > LOOKUP_MAX_HASH_BYTES) {
        g->over = true;
        return 0;
    }
    const u64 hash =
        hash_vram_rect(q.vram, q.vram_halfwords, (u16)rect.x, (u16)rect.y, (u16)rect.width, (u16)rect.height);
    const u64 limit = pack->hash_cache_entries_limit;
    // A limit of 0 turns this memo off. At the limit the oldest hash makes room for the new one.
    if (limit) {
        if (pack->region_hash_cache.size() >= limit) pack->region_hash_cache.pop_front();
        pack->region_hash_cache.push_back(RegionHashEntry{rect.x, rect.y, rect.width, rect.height, hash, q.vram});
    }
    return hash;
}

// "texpage" entries by hashing each indexed rectangle of the page.
void gather_pages(YamlTexturePack* pack, const TextureQuery& q, const VramRect& r, Gather* g) {
    const u32 s = texture_mode_shift(q.mode);
    for (const auto& [key, node] : pack->page_index[q.mode]) {
        if (g->over) return;
        const VramRect rect{q.page_x + (node.x >> s), q.page_y + node.y, node.width >> s, node.height};
        if (!rects_overlap(rect, r)) continue;
        if (++g->rects > LOOKUP_MAX_PAGE_RECTS) {
            g->over = true;
            return;
        }
        const u64 hash = region_hash(pack, q, rect, g);
        // The 0 that region_hash returns over budget is no hash, so over must be tested before the
        // search.
        if (g->over) return;
        const auto found = node.by_hash.find(hash);
        if (found == node.by_hash.end()) continue;
        for (u32 i : found->second) {
            if (!count_index(g)) return;
            add_candidate(pack, q, i, (i32)node.x, (i32)node.y, rect, g);
            if (g->over) return;
        }
    }
}

// The blend mark, path and order are left out, so entries differing just in those count as one
// replacement.
bool same_replacement(const PageCandidate& a, const PageCandidate& b) {
    return a.name.kind == b.name.kind && a.name.mode == b.name.mode && a.name.texture_hash == b.name.texture_hash &&
           a.name.palette_hash == b.name.palette_hash && a.name.palette_first == b.name.palette_first &&
           a.name.palette_last == b.name.palette_last && a.origin_u == b.origin_u && a.origin_v == b.origin_v &&
           a.width == b.width && a.height == b.height && a.cover_u == b.cover_u && a.cover_v == b.cover_v &&
           a.cover_width == b.cover_width && a.cover_height == b.cover_height;
}

// Of two equal replacements the one whose blend mark matches the draw stays.
std::vector<PageCandidate> without_duplicates(const std::vector<PageCandidate>& list, u8 semi) {
    std::vector<PageCandidate> kept;
    kept.reserve(list.size());
    for (const PageCandidate& c : list) {
        auto same = std::find_if(kept.begin(), kept.end(), [&](const PageCandidate& k) { return same_replacement(k, c); });
        // For a draw with semi 1, a kept candidate marked 0 is replaced in its place by a later
        // equal one marked 1; a third one marked 1 is then dropped.
        if (same == kept.end()) kept.push_back(c);
        else if (c.name.semi_transparent == semi && same->name.semi_transparent != semi) *same = c;
    }
    return kept;
}

// Whole pages first, then larger replacements, earlier entries, top rows,
// left columns.
bool goes_before(const PageCandidate& a, const PageCandidate& b) {
    if (a.name.kind != b.name.kind) return a.name.kind == TEXTURE_KIND_PAGE;
    // The full replacement size counts, not the covered part: a 128 x 128 entry clipped to 8 x 8
    // still goes before a 64 x 64 one.
    const u32 area_a = (u32)a.width * a.height, area_b = (u32)b.width * b.height;
    if (area_a != area_b) return area_a > area_b;
    if (a.order != b.order) return a.order < b.order;
    if (a.cover_v != b.cover_v) return a.cover_v < b.cover_v;
    return a.cover_u < b.cover_u;
}

// Called after a miss, so the key is new and goes into order once. Hits do not move a key, so age
// alone decides what is evicted.
void memoize(YamlTexturePack* pack, const LookupKey& key, i32 code, std::vector<PageCandidate> candidates) {
    LookupMemo& memo = pack->lookup_cache;
    if (memo.entries.size() >= LOOKUP_MEMO_MAX && !memo.order.empty()) {
        memo.entries.erase(memo.order.front());
        memo.order.pop_front();
    }
    memo.order.push_back(key);
    // If the insertion throws, the key is taken off order again, so that both containers keep the
    // same keys.
    try {
        memo.entries[key] = LookupCacheEntry{code, std::move(candidates)};
    } catch (...) {
        memo.order.pop_back();
        throw;
    }
}

i32 hand_out(const std::vector<PageCandidate>& list, i32 code, PageCandidate* out, size_t capacity, size_t* count) {
    // Nothing is written and *count stays 0, but the memo keeps the list, so a repeated call with
    // more room succeeds.
    if (list.size() > capacity) return -1;
    std::copy(list.begin(), list.end(), out);
    *count = list.size();
    return code;
}
}  // namespace

size_t LookupKeyHash::operator()(const LookupKey& k) const {
    // Fields within their VRAM ranges occupy separate bits here. The last shift folds high bits
    // into the low ones, and collisions are settled by operator==.
    u64 h = (u64)k.page_x | (u64)k.page_y << 10 | (u64)k.mode << 19 | (u64)k.semi << 21 | (u64)k.clut_x << 22 |
            (u64)k.clut_y << 32 | (u64)k.u_min << 41;
    h ^= ((u64)k.u_max | (u64)k.v_min << 8 | (u64)k.v_max << 16) * 0x9E3779B97F4A7C15ull;
    h ^= (u64)(uintptr_t)k.vram * 0xC2B2AE3D27D4EB4Full;
    return (size_t)(h ^ (h >> 29));
}

void forget_written_lookups(YamlTexturePack* pack, const VramRect& r) {
    std::erase_if(pack->region_hash_cache, [&](const RegionHashEntry& e) {
        return rects_overlap(VramRect{e.x, e.y, e.width, e.height}, r);
    });
    LookupMemo& memo = pack->lookup_cache;
    if (memo.entries.empty()) return;
    const size_t before = memo.entries.size();
    std::erase_if(memo.entries, [&](const auto& item) {
        const LookupKey& k = item.first;
        // The whole page is tested, not the sampled window, because "texpage" rectangles were
        // hashed in full and may reach past the window.
        if (rects_overlap(VramRect{k.page_x, k.page_y, page_width_halfwords(k.mode), 256}, r)) return true;
        return k.mode != TEXTURE_MODE_C16 && rects_overlap(VramRect{k.clut_x, k.clut_y, palette_span(k.mode, k.clut_x), 1}, r);
    });
    // A dead key left in order would, once its question was asked and stored again, evict the
    // fresh answer too early.
    if (memo.entries.size() != before)
        std::erase_if(memo.order, [&](const LookupKey& k) { return !memo.entries.count(k); });
}

i32 find_page_candidates(YamlTexturePack* pack, const TextureQuery* request, i32 semi, PageCandidate* out,
                         size_t capacity, size_t* count) {
    // Zeroed before the other checks, so the early returns below all leave 0. A null out is
    // accepted when capacity is 0.
    if (count) *count = 0;
    if (!count || !pack || !request || (!out && capacity)) return -1;
    VramRect r{};
    if (!page_request_rect(request, &r)) return 0;
    const TextureQuery& q = *request;
    const LookupKey key = key_of(q, semi);
    try {
        const auto memo = pack->lookup_cache.entries.find(key);
        if (memo != pack->lookup_cache.entries.end())
            return hand_out(memo->second.candidates, memo->second.code, out, capacity, count);

        Gather g;
        gather_uploads(pack, q, r, &g);
        if (!g.over) gather_pages(pack, q, r, &g);
        if (g.over) {
            if (!pack->budget_reported) {
                add_pack_message(pack, "page candidate geometry/hash budget exceeded");
                pack->budget_reported = 1;
            }
            // The refusal is memoized as well; otherwise each repeat of the same draw would spend
            // the whole budget again.
            memoize(pack, key, -1, {});
            return -1;
        }
        std::vector<PageCandidate> kept = without_duplicates(g.list, key.semi);
        // Too many survivors outrank ambiguity: 65 candidates with an ambiguous one among them
        // answer -1, not 2.
        i32 code = 1;
        if (kept.empty()) code = 0;
        else if (kept.size() > PAGE_CANDIDATES_MAX) code = -1;
        else if (std::any_of(kept.begin(), kept.end(), [&](const PageCandidate& c) { return pack->entries[c.order - 1].ambiguous; }))
            code = 2;
        if (code != 1) {
            memoize(pack, key, code, {});
            return code;
        }
        std::sort(kept.begin(), kept.end(), goes_before);
        memoize(pack, key, 1, kept);
        return hand_out(kept, 1, out, capacity, count);
    } catch (const std::exception&) {
        *count = 0;
        return -1;
    }
}

i32 finish_vram_copies(YamlTexturePack* pack, const u16* vram, u64 vram_halfwords) {
    if (!pack || !vram || vram_halfwords < VRAM_HALFWORDS || !pack->copy_pending) return 0;
    // Cleared before the work, so a failed finish is not tried again and a second call returns 0.
    pack->copy_pending = 0;
    i32 answer = 1;
    try {
        for (const CopyCarry& carry : pack->copy_carries) {
            // The full rectangle of the carried snapshot is read again, so its new hash includes
            // the copied pixels. The fragment gets back its former rectangle and split count.
            SourceRef source = take_source_snapshot(pack, carry.source, vram, TEXTURE_KIND_UPLOAD);
            if (!source) {
                answer = 0;
                break;
            }
            pack->fragments.push_back(UploadFragment{source, carry.fragment.x, carry.fragment.y, carry.fragment.width,
                                                     carry.fragment.height, carry.split_count});
        }
    } catch (const std::exception&) {
        // A snapshot may already be queued without a fragment holding it, and its serial is not
        // logged; a full walk will find it.
        pack->retire_due = 1;
        answer = 0;
    }
    pack->copy_carries.clear();
    // Answers given between the copy's start and its end did not know the new fragments.
    pack->lookup_cache.clear();
    if (answer) ++pack->tracking_generation;
    return answer;
}
