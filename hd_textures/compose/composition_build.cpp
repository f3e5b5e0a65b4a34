// Building a composition: the guest's texels as the base, the ready
// candidates drawn over their covered parts with their alpha classes.
#include "hd_textures/compose/composition.h"

#include "hd_textures/names/texture_name.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {
// Turns a draw's sampled area into finished pixels. build_composition checks the area, derives the
// output size from the ready images, looks for a cached result and evicts old entries to make
// room. fill_base then writes the guest's texels at that size, and overlay draws the images on top
// in candidate order, so a later one covers an earlier one. The entry joins the cache only when
// its pixels are complete.
std::atomic<u64> s_composition_counter{0};

// The minima and counts are in guest texels, while width and height are in output pixels; their
// ratio is the scale, which may differ between the axes.
struct Area {
    i32 u_min, v_min, u_count, v_count;
    i32 width, height;   // output pixels
};

void put(u8* p, u8 r, u8 g, u8 b, u8 a) {
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

// A 15-bit guest colour: 0 is transparent, bit 15 semi-transparent.
void put_guest_colour(u8* p, u16 c) {
    // Widens 5 bits to 8 with rounding: 0 gives 0, 16 gives 4095 / 31 = 132 and 31 gives 255.
    const auto expand = [](u32 v) { return (u8)((255 * v + 15) / 31); };
    put(p, expand(c & 31), expand((c >> 5) & 31), expand((c >> 10) & 31), c == 0 ? 0 : (c & 0x8000) ? 128 : 255);
}

void fill_base(Composition* out, const TextureQuery& q, const Area& a, const u16* palette) {
    const u32 s = texture_mode_shift(q.mode);
    for (i32 y = 0; y < a.height; ++y) {
        // Takes the guest row under the centre of the output row, in whole numbers. With 4 rows
        // enlarged to 8, y = 3 gives 7 * 4 / 16 = 1, so each guest row fills two output rows.
        const i32 r = a.v_min + (i32)(((s64)2 * y + 1) * a.v_count / (2 * (s64)a.height));
        const u16* row = q.vram + (size_t)(q.page_y + r) * 1024 + q.page_x;
        u8* dst = out->pixels.data() + (size_t)y * a.width * 4;
        for (i32 x = 0; x < a.width; ++x) {
            const i32 c = a.u_min + (i32)(((s64)2 * x + 1) * a.u_count / (2 * (s64)a.width));
            const u16 hw = row[(u32)c >> s];
            u16 colour = hw;
            // Four texels share a halfword, lowest bits first: for c = 6 the index is in bits 8 to
            // 11.
            if (q.mode == TEXTURE_MODE_P4) colour = palette[(hw >> ((c & 3) * 4)) & 15];
            else if (q.mode == TEXTURE_MODE_P8) colour = palette[(hw >> ((c & 1) * 8)) & 255];
            put_guest_colour(dst + (size_t)x * 4, colour);
        }
    }
}

// The alpha class of an image texel: 255 or 128, or 0 for a texel that
// makes the output transparent (-1 for a semi-transparent candidate's
// all-zero texel, which has no class at all).
i32 texel_class(const u8* t, bool semi) {
    if (semi) {
        if (t[0] == 0 && t[1] == 0 && t[2] == 0 && t[3] == 0) return -1;
        // In a semi-transparent candidate, alpha above 242 means opaque, except that black becomes
        // transparent; any lower alpha gives 128, even 0 if a colour byte is set.
        if (t[3] > 242) return (t[0] || t[1] || t[2]) ? 255 : 0;
        return 128;
    }
    return t[3] >= 128 ? 255 : 0;
}

const u8* texel(const ReplacementImageView& img, i32 x, i32 y) {
    // Filtering at the border asks for texels one step outside the image; they repeat the edge
    // texel.
    x = std::clamp(x, 0, img.width - 1);
    y = std::clamp(y, 0, img.height - 1);
    return img.rgba + (size_t)y * img.row_bytes + (size_t)x * 4;
}

// Bilinear colour from the four texels around (P - 0.5, Q - 0.5) of the
// given class only, so transparent neighbours never bleed into the edge.
void filtered_colour(const ReplacementImageView& img, double p, double q, i32 cls, bool semi, const u8* nearest,
                     u8* dst) {
    // Texel centres lie at half positions, hence the shift: p = 3.25 gives fx = 2.75, so texels 2
    // and 3 are mixed with weights 0.25 and 0.75.
    const double fx = p - 0.5, fy = q - 0.5;
    const i32 x0 = (i32)std::floor(fx), y0 = (i32)std::floor(fy);
    const double wx = fx - x0, wy = fy - y0;
    double sum[3] = {0, 0, 0}, weights = 0;
    for (i32 j = 0; j < 2; ++j) {
        for (i32 i = 0; i < 2; ++i) {
            const u8* t = texel(img, x0 + i, y0 + j);
            // Texels of another class are left out, and dividing by the sum of the remaining
            // weights keeps the colour from darkening.
            if (texel_class(t, semi) != cls) continue;
            const double w = (i ? wx : 1 - wx) * (j ? wy : 1 - wy);
            for (i32 c = 0; c < 3; ++c) sum[c] += w * t[c];
            weights += w;
        }
    }
    for (i32 c = 0; c < 3; ++c)
        dst[c] = weights > 0 ? (u8)std::clamp(sum[c] / weights + 0.5, 0.0, 255.0) : nearest[c];
}

void overlay(Composition* out, const Area& a, const PageCandidate& cand, const ReplacementImageView& img,
             bool linear) {
    const double W = a.width, H = a.height, uc = a.u_count, vc = a.v_count;
    const double cx = cand.cover_u, cy = cand.cover_v, cw = cand.cover_width, ch = cand.cover_height;
    // The bounds are rounded outwards, so they may hold pixels whose centre is outside the cover;
    // the tests on l and k drop those.
    const i32 x0 = std::clamp((i32)std::floor((cx - a.u_min) * W / uc), 0, a.width);
    const i32 x1 = std::clamp((i32)std::ceil((cx - a.u_min + cw) * W / uc), 0, a.width);
    const i32 y0 = std::clamp((i32)std::floor((cy - a.v_min) * H / vc), 0, a.height);
    const i32 y1 = std::clamp((i32)std::ceil((cy + ch - a.v_min) * H / vc), 0, a.height);
    const bool semi = cand.name.semi_transparent != 0;
    for (i32 y = y0; y < y1; ++y) {
        const double l = a.v_min + (y + 0.5) * vc / H;
        if (l < cy || l >= cy + ch) continue;
        const double q = img.height * (l - cand.origin_v) / cand.height;
        u8* row = out->pixels.data() + (size_t)y * a.width * 4;
        for (i32 x = x0; x < x1; ++x) {
            const double k = a.u_min + (x + 0.5) * uc / W;
            if (k < cx || k >= cx + cw) continue;
            const double p = img.width * (k - cand.origin_u) / cand.width;
            const u8* t = texel(img, (i32)std::floor(p), (i32)std::floor(q));
            u8* dst = row + (size_t)x * 4;
            const i32 cls = texel_class(t, semi);
            // A transparent texel still replaces what is below it: the guest's texel or an earlier
            // image is erased, not left showing through.
            if (cls <= 0) {
                put(dst, 0, 0, 0, 0);
                continue;
            }
            // Alpha is set here because filtered_colour writes only the three colour bytes.
            dst[3] = (u8)cls;
            if (linear) filtered_colour(img, p, q, cls, semi, t, dst);
            else put(dst, t[0], t[1], t[2], (u8)cls);
        }
    }
}
}  // namespace

CompositionRef build_composition(CompositionCache* cache, const TextureQuery& q, const PageCandidate* candidates,
                                 const ReplacementImageView* images, size_t count, const std::vector<u64>& key,
                                 const u16* palette, bool linear_filter) {
    const u32 s = texture_mode_shift(q.mode);
    // fill_base reads VRAM without wrapping, so an area past column 1023 or row 511 must be
    // refused before any read.
    if (((u32)q.u_max >> s) + q.page_x > 1023 || (u32)q.page_y + q.v_max > 511) return nullptr;
    // The maxima are inclusive, hence the + 1; the output size stays 0 until the scale is known.
    Area a{q.u_min, q.v_min, (i32)q.u_max - q.u_min + 1, (i32)q.v_max - q.v_min + 1, 0, 0};
    u64 mask = 0;
    // Starting at 1 keeps the output from falling below guest resolution when an image is smaller
    // than its candidate.
    double sx = 1.0, sy = 1.0;
    for (size_t k = 0; k < count && k < 64; ++k) {
        if (!images[k].rgba || candidates[k].width == 0 || candidates[k].height == 0) continue;
        mask |= 1ull << k;
        sx = std::max(sx, (double)images[k].width / candidates[k].width);
        sy = std::max(sy, (double)images[k].height / candidates[k].height);
    }
    if (!mask) return nullptr;
    // compose_candidates searched only for the full mask; this search finds an earlier result made
    // from the same ready subset.
    if (CompositionRef hit = find_cached_composition(cache, key, mask)) return hit;
    // The limits are tested on doubles, before the casts, so a huge scale cannot overflow an i32.
    const double w = std::ceil(sx * a.u_count), h = std::ceil(sy * a.v_count);
    if (w > COMPOSITION_SIDE_MAX || h > COMPOSITION_SIDE_MAX) return nullptr;
    a.width = (i32)w;
    a.height = (i32)h;
    const u64 bytes = (u64)a.width * a.height * 4;
    // The byte limit can bind before the side limit: 4096 x 4096 x 4 is exactly 0x4000000 and
    // passes, 8192 x 8192 does not.
    if (bytes > COMPOSITION_BYTES_MAX) return nullptr;

    auto& entries = cache->entries;
    // Room is made for the new entry in advance. The loop ends because one composition within the
    // byte limit always fits an empty cache.
    while (!entries.empty() && (entries.size() > COMPOSITION_CACHE_MAX - 1 || cache->bytes + bytes > COMPOSITION_BYTES_MAX)) {
        auto oldest = std::min_element(entries.begin(), entries.end(),
                                       [](const CompositionRef& x, const CompositionRef& y) { return x->stamp < y->stamp; });
        cache->bytes -= (*oldest)->pixels.size();
        entries.erase(oldest);
    }

    auto out = std::make_shared<Composition>();
    out->key = key;
    out->width = a.width;
    out->height = a.height;
    out->mask = mask;
    out->pixels.assign((size_t)bytes, 0);
    ++cache->built;
    cache->texels += (u64)a.width * a.height;
    fill_base(out.get(), q, a, palette);
    for (size_t k = 0; k < count && k < 64; ++k)
        if (mask >> k & 1) overlay(out.get(), a, candidates[k], images[k], linear_filter);
    // The added 1 makes the first identity's low bits 1 rather than 0.
    out->identity = (s_composition_counter.fetch_add(1) + 1) | 1ull << 63;
    out->stamp = ++cache->clock;
    entries.push_back(out);
    cache->bytes += bytes;
    return out;
}
