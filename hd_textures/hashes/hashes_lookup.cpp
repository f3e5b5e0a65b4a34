// The draw-time question of the Hashes.ini pack: which single tracked upload
// still shows all of the texel area a draw samples, with a key (its CRC-32
// and the draw's palette CRC-32) that the pack holds.
#include "hd_textures/hashes/hashes_internal.h"

namespace {
// Finds the one upload whose remaining pieces cover the texels a draw samples. hashes_lookup turns
// the u and v ranges into VRAM rectangles, hashes the draw's palette, and tests each candidate
// upload first for a known key and then with covers. It reads the pack's index and tracking as
// they stand, without taking the decode lock. Strings in the result point into the pack's entries.
struct Range {
    u32 lo, hi;
};

// [min, max], or the two ranges either side of a wrap.
int ranges(u32 min, u32 max, Range out[2]) {
    if (max >= min) {
        out[0] = {min, max};
        return 1;
    }
    // From 250 to 5 this gives 250..255 and 0..5, as texture coordinates wrap at 256.
    out[0] = {min, 255};
    out[1] = {0, max};
    return 2;
}

u32 palette_crc(const TextureQuery& q) {
    if (q.mode == TEXTURE_MODE_C16) return 0;
    const u32 n = q.mode == TEXTURE_MODE_P4 ? 16 : 256;
    u16 entries[256];
    const u16* row = q.vram + (size_t)(q.clut_y & 511) * 1024;
    for (u32 i = 0; i < n; ++i) entries[i] = row[(q.clut_x + i) & 1023];
    return crc32_halfwords(entries, n);
}

// Nothing of `sampled` is left once the record's pieces are taken away.
bool covers(const UploadRecord& rec, const std::vector<UploadPiece>& sampled) {
    // Pieces are cut away one after another, so several pieces of one upload may cover the area
    // jointly.
    std::vector<UploadPiece> left = sampled, next;
    for (const UploadPiece& p : rec.pieces) {
        next.clear();
        for (const UploadPiece& s : left) hashes_piece_minus(s, p, &next);
        left.swap(next);
        if (left.empty()) return true;
    }
    return left.empty();
}
}  // namespace

int hashes_lookup(HashesIniPack* pack, const TextureQuery* query, HashesLookupResult* result) {
    if (result) *result = HashesLookupResult{};
    // 0x80000 halfwords are the 1024 x 512 of VRAM, so the masked row and column in palette_crc
    // stay inside the buffer.
    if (!pack || !query || query->mode > TEXTURE_MODE_C16 || !query->vram || query->vram_halfwords < 0x80000) return -1;
    const TextureQuery& q = *query;
    const u32 s = q.mode == TEXTURE_MODE_P4 ? 2 : q.mode == TEXTURE_MODE_P8 ? 1 : 0;

    Range cols[2], rows[2];
    const int ncols = ranges(q.u_min, q.u_max, cols), nrows = ranges(q.v_min, q.v_max, rows);
    std::vector<UploadPiece> sampled;
    for (int r = 0; r < nrows; ++r)
        for (int c = 0; c < ncols; ++c) {
            const i32 x = q.page_x + (i32)(cols[c].lo >> s), y = q.page_y + (i32)rows[r].lo;
            // Both ends are shifted before subtracting: in P4, u from 3 to 4 touches halfwords 0
            // and 1, so w is 2, though just two texels are read.
            const i32 w = (i32)(cols[c].hi >> s) - (i32)(cols[c].lo >> s) + 1, h = (i32)(rows[r].hi - rows[r].lo) + 1;
            hashes_split_wrapping(x, y, w, h, &sampled);
        }
    const u32 palette = palette_crc(q);

    std::vector<u64> candidates;
    hashes_candidates(pack, sampled, &candidates);
    const UploadRecord* match = nullptr;
    const HashesIniEntry* entry = nullptr;
    for (u64 id : candidates) {
        const auto at = pack->by_id.find(id);
        if (at == pack->by_id.end()) continue;
        const UploadRecord& rec = pack->records[at->second];
        const auto e = pack->entries.find(hashes_key(rec.crc, palette));
        if (e == pack->entries.end() || !covers(rec, sampled)) continue;
        // Candidates come once each, so a second match is a different upload, even when its CRC is
        // the same.
        if (e->second.ambiguous || match) return 2;
        match = &rec;
        entry = &e->second;
    }
    if (!match) return 0;
    if (result) {
        result->texture_crc = entry->texture_crc;
        result->palette_crc = entry->palette_crc;
        result->image_path = entry->image_path.c_str();
        result->ini_value = entry->ini_value.c_str();
        result->upload_id = match->id;
        result->upload_width = match->width;
        result->upload_height = match->height;
        const i32 px = (q.page_x + (q.u_min >> s)) & 1023, py = (q.page_y + q.v_min) & 511;
        for (const UploadPiece& p : match->pieces)
            if (px >= p.x && px < p.x + p.width && py >= p.y && py < p.y + p.height) {
                // With px 70, p.x 64 and p.src_x 8, src_x is 14.
                result->src_x = (u16)(p.src_x + px - p.x);
                result->src_y = (u16)(p.src_y + py - p.y);
                break;
            }
    }
    return 1;
}
