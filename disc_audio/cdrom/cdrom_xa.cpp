// CD-ROM drive: XA-ADPCM. A real-time audio sector holds 18 sound groups of
// 128 bytes from raw byte 24: 16 header bytes (unit headers at 4..11), then
// 28 words whose nibble u is sample j of sound unit u. Each unit is 28
// samples of a 4-bit ADPCM stream with its own range (shift) and one of
// four prediction filters. Mono runs one stream through all units; stereo
// gives the even units to the left and the odd ones to the right.
//
// The decoded sector (37,800 or 18,900 Hz) is brought to 44,100 Hz by
// linear interpolation that starts afresh at every sector, so a sector
// always yields the same number of frames: 2,352 for 37,800 Hz stereo,
// 4,704 for 37,800 Hz mono and 18,900 Hz stereo, 9,408 for 18,900 Hz mono.
#include <algorithm>
#include <cstring>

#include "disc_audio/cdrom/cdrom_state.h"

namespace {

CdromState& cd = g_cdrom;

constexpr int GROUPS = 18;
constexpr int GROUP_BYTES = 128;
constexpr int GROUP_DATA = 16;          // sample words follow the 16 header bytes
constexpr int FIRST_GROUP = 24;         // raw offset: after sync, header and subheader
constexpr int UNITS = 8;
constexpr int UNIT_SAMPLES = 28;
constexpr int MONO_SAMPLES = GROUPS * UNITS * UNIT_SAMPLES;   // 4,032
constexpr int STEREO_FRAMES = MONO_SAMPLES / 2;               // 2,016
constexpr i32 OUTPUT_RATE = 44100;

// Coding info bits of the subheader.
constexpr u8 CODING_STEREO = 0x01;
constexpr u8 CODING_RATE_SHIFT = 2;     // bits 2-3: 0 = 37,800 Hz, 1 = 18,900 Hz

// Prediction filters: s += (s1 * K0 + s2 * K1 + 32) >> 6.
constexpr i32 K0[4] = {0, 60, 115, 98};
constexpr i32 K1[4] = {0, 0, -52, -55};

// One unit's 28 samples into out[0], out[stride], ...; hist is {s1, s2}.
void decode_unit(const u8* group, int unit, i32* hist, s16* out, int stride) {
    const u8 header = group[4 + unit];
    const int range = header & 0x0F, filter = (header >> 4) & 3;
    // Ranges 13-15 are reserved; they decode with no shift at all.
    const i32 scale = 1 << (range > 12 ? 0 : 12 - range);
    const i32 k0 = K0[filter], k1 = K1[filter];
    const u8* data = group + GROUP_DATA + (unit >> 1);
    const int nibble_shift = (unit & 1) * 4;
    i32 s1 = hist[0], s2 = hist[1];
    for (int j = 0; j < UNIT_SAMPLES; ++j) {
        const i32 nibble = (((data[4 * j] >> nibble_shift) & 0x0F) ^ 8) - 8;   // sign-extended
        const i32 s = std::clamp(nibble * scale + ((s1 * k0 + s2 * k1 + 32) >> 6), -32768, 32767);
        out[j * stride] = (s16)s;
        s2 = s1;
        s1 = s;
    }
    hist[0] = s1;
    hist[1] = s2;
}

// The sector's samples into left/right; answers the number of frames.
int decode_sector(const u8* raw, bool stereo, s16* left, s16* right) {
    i32* hl = &cd.xa_history[0];
    i32* hr = &cd.xa_history[2];
    for (int g = 0; g < GROUPS; ++g) {
        const u8* group = raw + FIRST_GROUP + g * GROUP_BYTES;
        for (int u = 0; u < UNITS; ++u) {
            if (!stereo) decode_unit(group, u, hl, left + (g * UNITS + u) * UNIT_SAMPLES, 1);
            else decode_unit(group, u, (u & 1) ? hr : hl, ((u & 1) ? right : left) + (g * 4 + u / 2) * UNIT_SAMPLES, 1);
        }
    }
    if (stereo) return STEREO_FRAMES;
    hr[0] = hl[0];
    hr[1] = hl[1];
    return MONO_SAMPLES;
}

// Linear interpolation from `rate` to 44,100 Hz, restarted at the sector.
i32 resample(const s16* left, const s16* right, int frames, i32 rate, u32* out) {
    i32 n = 0, phase = 0;
    for (int i = 0; i < frames && n < CDROM_XA_MAX_FRAMES; ++n) {
        const int next = i + 1 < frames ? i + 1 : i;
        // (b - a) * phase needs 33 bits; the quotient truncates toward zero.
        const i32 l = left[i] + (i32)((s64)(left[next] - left[i]) * phase / OUTPUT_RATE);
        const i32 r = right[i] + (i32)((s64)(right[next] - right[i]) * phase / OUTPUT_RATE);
        out[n] = (u16)l | ((u32)(u16)r << 16);
        phase += rate;
        if (phase >= OUTPUT_RATE) {
            phase -= OUTPUT_RATE;
            ++i;
        }
    }
    return n;
}

}  // namespace

i32 cdrom_xa_decode_frames(const u8 raw[CDROM_RAW_BYTES], u8 coding, u32 out[CDROM_XA_MAX_FRAMES]) {
    s16 left[MONO_SAMPLES], right[MONO_SAMPLES];
    const bool stereo = coding & CODING_STEREO;
    const int frames = decode_sector(raw, stereo, left, right);
    const i32 rate = ((coding >> CODING_RATE_SHIFT) & 3) == 1 ? 18900 : 37800;
    return resample(left, stereo ? right : left, frames, rate, out);
}

void cdrom_decode_xa_sector(const u8 raw[CDROM_RAW_BYTES], u8 file, u8 channel, u8 coding) {
    // A new stream (or the first sector) starts from silence; the same
    // file, channel and coding carry the filter history on.
    if (!cd.xa_streaming || file != cd.xa_last_file || channel != cd.xa_last_channel || coding != cd.xa_last_coding) {
        std::memset(cd.xa_history, 0, sizeof cd.xa_history);
        cd.xa_last_file = file;
        cd.xa_last_channel = channel;
        cd.xa_last_coding = coding;
    }
    cd.xa_streaming = 1;
    u32 frames[CDROM_XA_MAX_FRAMES];
    const i32 n = cdrom_xa_decode_frames(raw, coding, frames);
    cdrom_push_audio(frames, n);
}
