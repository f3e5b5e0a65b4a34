/*
 * Hashes VRAM halfwords with XXH3-64 by copying them through a 2048-byte stack buffer and feeding
 * each fill to one streaming state, so the digest does not depend on where the data was cut.
 * hash_vram_rect checks its rectangle and passes the rows to hash_halfword_rows, which relies on
 * its caller for valid bounds. hash_vram_words takes one contiguous run instead.
 */
#include "hd_textures/names/vram_hash.h"

#include <bit>
#include <cstring>
#define XXH_STATIC_LINKING_ONLY   // XXH3_state_t on the stack
#include <xxhash.h>

namespace {
constexpr size_t k_stage_words = 1024;   // 2048 bytes of staging

// Copies n halfwords into the staging buffer as little-endian bytes.
void stage(u8* out, const u16* words, size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, words, n * 2);
    } else {
        for (size_t i = 0; i < n; ++i) {
            out[2 * i] = (u8)words[i];
            out[2 * i + 1] = (u8)(words[i] >> 8);
        }
    }
}
}  // namespace

u64 hash_vram_words(const u16* words, size_t count) {
    // A zero count passes even with a null pointer and yields the digest of empty input, not 0.
    if (count > VRAM_HALFWORDS || (!words && count)) return 0;
    XXH3_state_t state;
    // A state on the stack starts with indeterminate contents, and the reset that follows may read
    // some of them.
    XXH3_INITSTATE(&state);
    XXH3_64bits_reset(&state);
    alignas(8) u8 staging[k_stage_words * 2];
    for (size_t at = 0; at < count; at += k_stage_words) {
        const size_t n = count - at < k_stage_words ? count - at : k_stage_words;
        stage(staging, words + at, n);
        XXH3_64bits_update(&state, staging, n * 2);
    }
    return XXH3_64bits_digest(&state);
}

u64 hash_vram_rect(const u16* vram, size_t length, u16 x, u16 y, u16 w, u16 h) {
    if (!vram || length < VRAM_HALFWORDS || !w || !h) return 0;
    if ((u32)x + w > 1024 || (u32)y + h > 512) return 0;
    return hash_halfword_rows(vram + (size_t)y * 1024 + x, 1024, w, h);
}

u64 hash_halfword_rows(const u16* first, size_t stride, u32 w, u32 h) {
    XXH3_state_t state;
    XXH3_INITSTATE(&state);
    XXH3_64bits_reset(&state);
    // Narrow rows are gathered until the buffer is full: fewer, longer
    // updates, the same digest. Wide rows go in buffer-sized pieces.
    alignas(8) u8 staging[k_stage_words * 2];
    size_t used = 0;
    for (u32 row = 0; row < h; ++row) {
        const u16* words = first + (size_t)row * stride;
        for (u32 at = 0; at < w;) {
            // used counts bytes and room counts halfwords. With rows of 64, sixteen rows fill the
            // 1024 halfwords before an update is made.
            const size_t room = k_stage_words - used / 2;
            const size_t n = w - at < room ? w - at : room;
            stage(staging + used, words + at, n);
            used += n * 2;
            at += (u32)n;
            if (used == sizeof staging) {
                XXH3_64bits_update(&state, staging, used);
                used = 0;
            }
        }
    }
    // Feeds the remainder; after an exact fill used is 0 and this adds nothing.
    XXH3_64bits_update(&state, staging, used);
    return XXH3_64bits_digest(&state);
}
