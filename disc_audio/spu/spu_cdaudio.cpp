// The CD audio ring between the CD-ROM drive and the SPU mixer, and its
// save-state chunk.
//
// Chunk (little-endian, packed):
//   0  N       u32   frames held, 0..352,800
//   4  frames  N x (left s16, right s16), oldest first
// Its size is exactly 4 + 4 x N; any other shape is refused.
#include <algorithm>
#include <cstring>

#include "disc_audio/audio/audio_meters.h"
#include "platform/le_bytes.h"
#include "disc_audio/spu/spu_internal.h"

namespace {

u32 s_ring[CDAUDIO_RING_FRAMES];   // left in the low half
u32 s_read, s_write, s_held;

u32 wrap(u32 i) { return i >= CDAUDIO_RING_FRAMES ? i - CDAUDIO_RING_FRAMES : i; }

}  // namespace

void cdaudio_push_frames(const u32* frames, i32 count) {
    spu_catch_up();   // the new frames follow the samples already due
    if (!frames || count <= 0) return;
    u32 n = (u32)count;
    if (n > CDAUDIO_RING_FRAMES) {   // only the newest ring-full can survive
        frames += n - CDAUDIO_RING_FRAMES;
        n = CDAUDIO_RING_FRAMES;
    }
    if (s_held + n > CDAUDIO_RING_FRAMES) {
        const u32 drop = s_held + n - CDAUDIO_RING_FRAMES;
        s_read = wrap(s_read + drop);
        s_held -= drop;
    }
    const u32 first = std::min(n, CDAUDIO_RING_FRAMES - s_write);
    std::memcpy(&s_ring[s_write], frames, first * sizeof(u32));
    std::memcpy(&s_ring[0], frames + first, (n - first) * sizeof(u32));
    s_write = wrap(s_write + n);
    s_held += n;
    audio_meter_feed_words(AUDIO_METER_CD, frames, n);
}

// Only the frames held are ever read (taken, saved), so emptying the ring
// needs no clearing: start-up does not fault in its 1.4 MB for nothing.
void cdaudio_reset_ring(void) { s_read = s_write = s_held = 0; }

u32 spu_cdaudio_take(u32* frames, u32 n) {
    n = std::min(n, s_held);
    const u32 first = std::min(n, CDAUDIO_RING_FRAMES - s_read);
    std::memcpy(frames, &s_ring[s_read], first * sizeof(u32));
    std::memcpy(frames + first, &s_ring[0], (n - first) * sizeof(u32));
    s_read = wrap(s_read + n);
    s_held -= n;
    return n;
}

u32 cdaudio_ring_state_size(void) { return 4 + 4 * s_held; }

void cdaudio_save_ring(u8* out) {
    le_put_u32(out, s_held);
    for (u32 i = 0, r = s_read; i < s_held; ++i, r = wrap(r + 1)) le_put_u32(out + 4 + 4 * i, s_ring[r]);
}

bool cdaudio_load_ring(const u8* data, u32 size) {
    if (!data || size < 4) return false;
    const u32 n = le_get_u32(data);
    if (n > CDAUDIO_RING_FRAMES || size != 4 + 4 * n) return false;
    for (u32 i = 0; i < n; ++i) s_ring[i] = le_get_u32(data + 4 + 4 * i);
    s_read = 0;
    s_write = wrap(n);
    s_held = n;
    return true;
}
