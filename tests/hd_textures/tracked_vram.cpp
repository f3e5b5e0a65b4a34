/*
 * Plays GPU events against one VRAM array and passes each to the pack's tracking functions. Writes
 * and uploads change VRAM first and notify afterwards, while a copy notifies the pack before its
 * pixels move and, if tracked copies wait on it, again once they have landed. Draws and lookups
 * build a query from the texpage, palette position and texel box over the current VRAM, then ask
 * the pack for a dump or for candidates; a box that gives no query answers 0.
 */
#include "tests/hd_textures/tracked_vram.h"

#include "hd_textures/tracking/dump_requests.h"
#include "hd_textures/tracking/page_candidates.h"
#include "hd_textures/tracking/texture_query.h"
#include "hd_textures/tracking/vram_tracking.h"

#include <cstdio>

void TrackedVram::write(i32 x, i32 y, i32 w, i32 h, u16 value) {
    for (i32 row = 0; row < h; ++row)
        for (i32 col = 0; col < w; ++col) at((u32)(x + col), (u32)(y + row)) = value;
    note_vram_write(pack, x, y, w, h);
}

bool TrackedVram::upload(i32 x, i32 y, i32 w, i32 h, const std::vector<u16>& pixels) {
    for (i32 row = 0; row < h; ++row)
        for (i32 col = 0; col < w; ++col) at((u32)(x + col), (u32)(y + row)) = pixels[(size_t)row * w + col];
    return note_vram_upload(pack, x, y, w, h, pixels.data());
}

void TrackedVram::copy(i32 src_x, i32 src_y, i32 dst_x, i32 dst_y, i32 w, i32 h) {
    // Must run before the pixels move, while VRAM still holds the old destination. A count above 0
    // leaves copies open until the finish call below; otherwise the destination is reported as a
    // plain write.
    const bool pending = note_vram_copy(pack, src_x, src_y, dst_x, dst_y, w, h, vram.data(), vram.size()) > 0;
    if (!pending) note_vram_write(pack, dst_x, dst_y, w, h);
    // The block is read whole before anything is stored, so overlapping rectangles do not pick up
    // pixels already copied.
    std::vector<u16> block((size_t)w * h);
    for (i32 row = 0; row < h; ++row)
        for (i32 col = 0; col < w; ++col) block[(size_t)row * w + col] = at((u32)(src_x + col), (u32)(src_y + row));
    for (i32 row = 0; row < h; ++row)
        for (i32 col = 0; col < w; ++col) at((u32)(dst_x + col), (u32)(dst_y + row)) = block[(size_t)row * w + col];
    if (pending) finish_vram_copies(pack, vram.data(), vram.size());
}

i32 TrackedVram::draw(u32 texpage, u32 clut_x, u32 clut_y, UvBox box, bool semi, std::string* message) {
    TextureQuery q{};
    if (!texture_query_from_draw(texpage, clut_x, clut_y, &box, 0, vram.data(), &q)) return 0;
    char text[256] = "";
    const i32 answer = request_draw_dump(pack, &q, semi ? 1 : 0, text, sizeof text);
    if (message) *message = text;
    return answer;
}

i32 TrackedVram::lookup(u32 texpage, u32 clut_x, u32 clut_y, UvBox box, bool semi, std::vector<PageCandidate>* out) {
    TextureQuery q{};
    if (!texture_query_from_draw(texpage, clut_x, clut_y, &box, 0, vram.data(), &q)) return 0;
    std::vector<PageCandidate> found(64);
    size_t count = 0;
    const i32 answer = find_page_candidates(pack, &q, semi ? 1 : 0, found.data(), found.size(), &count);
    // Drops the unused part of the 64 slots, so callers see just the reported candidates.
    found.resize(count);
    if (out) *out = found;
    return answer;
}

void TrackedVram::palette(u32 clut_x, u32 clut_y, const std::vector<u16>& entries) {
    for (size_t i = 0; i < entries.size(); ++i) at(clut_x + (u32)i, clut_y) = entries[i];
}

std::vector<u16> pattern_pixels(u32 w, u32 h, u32 seed) {
    std::vector<u16> p((size_t)w * h);
    // The cast keeps the low 16 bits: with seed 1 the first halfword is 40503, with seed 0 it is
    // 0.
    for (size_t i = 0; i < p.size(); ++i) p[i] = (u16)(i * 2654435761u + seed * 40503u + (i >> 7));
    return p;
}
