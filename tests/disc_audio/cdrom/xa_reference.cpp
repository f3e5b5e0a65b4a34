/*
 * Builds raw XA sectors and works out the frames the drive should produce from them, so that tests
 * can compare the two. The builder fills 18 sound groups from a seeded generator, so equal
 * arguments give equal sectors. The decoder turns nibbles into samples, keeping the last two of
 * each side in the caller's XaHistory, then resamples them to 44,100 Hz. Sectors of one stream
 * therefore have to be decoded in order with the same history. A last helper reads back what the
 * CD audio ring holds.
 */
#include "tests/disc_audio/cdrom/xa_reference.h"

#include <algorithm>

#include "disc_audio/disc/cd_sector.h"
#include "disc_audio/spu/spu.h"

namespace {

const int K0[4] = {0, 60, 115, 98}, K1[4] = {0, 0, -52, -55};

u32 word_at(const u8* p) { return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24); }

// Rounds toward minus infinity, as an arithmetic shift right by 6 does.
int floor_div64(long long x) { return (int)(x >= 0 ? x / 64 : -((-x + 63) / 64)); }

// Sample j of unit u: the nibble in bits 4u..4u+3 of the group's word j,
// placed in bits 12-15 and shifted right by the range (ranges above 12
// count as no shift at all), plus the filter's prediction.
int decode_sample(const u8* group, int unit, int j, int* s1, int* s2) {
    const u8 header = group[4 + unit];
    const int range = header & 15, filter = (header >> 4) & 3;
    const int nibble = (int)((word_at(group + 16 + 4 * j) >> (4 * unit)) & 15);
    const int value = nibble >= 8 ? nibble - 16 : nibble;
    // Multiplying by 4096 avoids shifting a negative value left: nibble 9 is -7, becomes -28672,
    // and range 4 makes it -1792.
    const int sample = range > 12 ? value : (value * 4096) >> range;
    int s = sample + floor_div64((long long)*s1 * K0[filter] + (long long)*s2 * K1[filter] + 32);
    // Clamped before it enters the history, so later predictions build on the limited value.
    s = std::clamp(s, -32768, 32767);
    *s2 = *s1;
    *s1 = s;
    return s;
}

}  // namespace

Bytes xa_build_sector(u32 lba, u8 file, u8 channel, u8 submode, u8 coding, u32 seed, XaHeaderFn header) {
    Bytes body(2324, 0);
    u32 x = seed * 2654435761u + 1;
    auto next = [&x]() {
        x = x * 1103515245u + 12345u;
        return (u8)(x >> 16);
    };
    for (int g = 0; g < 18; ++g) {
        u8* group = body.data() + 128 * g;
        // The mask keeps a filter of 0-3 in bits 4-5 and a range of 0-15 below it, reserved ranges
        // included.
        for (int u = 0; u < 8; ++u) group[4 + u] = header ? header(g, u) : (u8)(next() & 0x3F);
        for (int i = 0; i < 4; ++i) {
            group[i] = group[4 + i];          // the copies a reader may use for repair
            group[12 + i] = group[8 + i];
        }
        for (int i = 16; i < 128; ++i) group[i] = next();
    }
    Bytes s(2352);
    const u8 sub[4] = {file, channel, submode, coding};
    cd_sector_build_mode2_form2(s.data(), lba, sub, body.data());
    return s;
}

std::vector<u32> xa_reference_frames(const Bytes& raw, u8 coding, XaHistory* h) {
    const bool stereo = coding & 1;
    const int rate = ((coding >> 2) & 3) == 1 ? 18900 : 37800;
    std::vector<int> left, right;
    for (int g = 0; g < 18; ++g) {
        const u8* group = raw.data() + 24 + 128 * g;
        if (stereo) {
            for (int pair = 0; pair < 4; ++pair)
                for (int j = 0; j < 28; ++j) {
                    left.push_back(decode_sample(group, 2 * pair, j, &h->s1[0], &h->s2[0]));
                    right.push_back(decode_sample(group, 2 * pair + 1, j, &h->s1[1], &h->s2[1]));
                }
        } else {
            for (int u = 0; u < 8; ++u)
                for (int j = 0; j < 28; ++j) left.push_back(decode_sample(group, u, j, &h->s1[0], &h->s2[0]));
        }
    }
    if (!stereo) {
        right = left;
        h->s1[1] = h->s1[0];
        h->s2[1] = h->s2[0];
    }
    std::vector<u32> out;
    const int n = (int)left.size();
    // The distance past sample i, in 44,100ths of a sample. It restarts at 0 for each sector, and
    // the sector's last sample is held rather than blended with the next sector's first.
    long long phase = 0;
    for (int i = 0; i < n && out.size() < 9408;) {
        const int b = std::min(i + 1, n - 1);
        const int l = left[i] + (int)((left[b] - left[i]) * phase / 44100);
        const int r = right[i] + (int)((right[b] - right[i]) * phase / 44100);
        out.push_back((u32)(u16)l | ((u32)(u16)r << 16));
        phase += rate;
        if (phase >= 44100) {
            phase -= 44100;
            ++i;
        }
    }
    return out;
}

std::vector<u32> cdaudio_ring_frames(void) {
    std::vector<u8> chunk(cdaudio_ring_state_size());
    cdaudio_save_ring(chunk.data());
    std::vector<u32> out((chunk.size() - 4) / 4);
    // The first 4 bytes of the saved state are not a frame, so the frames start at offset 4.
    for (size_t i = 0; i < out.size(); ++i) out[i] = word_at(chunk.data() + 4 + 4 * i);
    return out;
}
