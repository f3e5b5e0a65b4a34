// demo_assets: makes the default game's disc files at build time.
//
//   demo_assets OUTDIR
//
// Writes OUTDIR/TEX.BIN (the cube's 64 x 64 texture, 15-bit texels),
// OUTDIR/MUSIC.XA (a tune as XA-ADPCM: whole 2336-byte Mode 2 sector
// bodies for mkdisc --xa, 37,800 Hz mono on file 1 channel 0, interleaved
// one sector in sixteen with silent sectors of the other channels) and
// OUTDIR/music.raw (a tune as CD audio: 16-bit stereo 44,100 Hz samples,
// little-endian, for mkdisc --audio). Everything is computed, so the files
// are the same on every build.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/types.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

bool write(const std::string& path, const std::vector<u8>& bytes) {
    std::string error;
    if (platform_write_file_atomic(path, bytes.data(), bytes.size(), &error)) return true;
    std::fprintf(stderr, "demo_assets: %s\n", error.c_str());
    return false;
}

void put16(std::vector<u8>* out, i32 v) {
    out->push_back((u8)(v & 0xFF));
    out->push_back((u8)((v >> 8) & 0xFF));
}

// Tiles of four colours with a light border and a diagonal stripe; no
// texel is 0, which the GPU would leave transparent.
std::vector<u8> texture() {
    std::vector<u8> out;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const int tile = (x / 16 + y / 16) & 3;
            static const int k_tint[4][3] = {{28, 10, 4}, {6, 20, 28}, {26, 24, 6}, {10, 26, 12}};
            int r = k_tint[tile][0], g = k_tint[tile][1], b = k_tint[tile][2];
            const int fx = x % 16, fy = y % 16;
            if (fx == 0 || fy == 0 || fx == 15 || fy == 15) r = g = b = 31;
            else if (((x + y) & 15) < 3) r = g = b = 4;
            r = std::max(r - fy / 3, 1);
            put16(&out, r | g << 5 | b << 10);
        }
    }
    return out;
}

// The tune: a melody over a bass line, notes as semitones from A4 (99 is
// a rest), eight steps a second.
double tune(double t, bool with_bass) {
    static const int k_melody[32] = {3, 7, 10, 15, 14, 10, 7, 10, 5, 8, 12, 17, 15, 12, 8, 12,
                                     3, 7, 10, 15, 17, 15, 14, 10, 12, 10, 8, 7, 5, 99, 3, 99};
    static const int k_bass[4] = {-21, -16, -19, -14};
    const double step = 0.125;
    const int n = (int)(t / step);
    const double in_note = t - n * step;
    double v = 0;
    const int note = k_melody[n % 32];
    if (note != 99) {
        const double f = 440.0 * std::pow(2.0, note / 12.0);
        const double env = std::exp(-in_note * 10.0);
        v += 0.35 * env * (std::sin(2 * kPi * f * t) + 0.3 * std::sin(4 * kPi * f * t));
    }
    if (with_bass) {
        const double fb = 440.0 * std::pow(2.0, k_bass[(n / 8) % 4] / 12.0);
        v += 0.25 * std::sin(2 * kPi * fb * t) * (1.0 - 0.5 * (in_note / step));
    }
    return v;
}

std::vector<u8> cd_audio(double seconds) {
    std::vector<u8> out;
    const int frames = (int)(seconds * 44100);
    for (int i = 0; i < frames; ++i) {
        const double t = i / 44100.0;
        const double v = tune(t, true);
        const i32 l = (i32)std::lround(std::clamp(v * 0.9, -1.0, 1.0) * 26000);
        const i32 r = (i32)std::lround(std::clamp(tune(t + 0.004, true) * 0.9, -1.0, 1.0) * 26000);
        put16(&out, l);
        put16(&out, r);
    }
    return out;
}

// XA-ADPCM, 4-bit: each unit of 28 samples takes the filter and range
// whose decode comes closest, the decoder's history carried along.
struct XaEncoder {
    i32 old = 0, older = 0;

    static i32 decode(int nibble, int range, int filter, i32 old, i32 older) {
        static const int k0[4] = {0, 60, 115, 98}, k1[4] = {0, 0, -52, -55};
        const i32 s = (i32)(s16)(u16)(nibble << 12) >> range;
        return std::clamp(s + ((old * k0[filter] + older * k1[filter] + 32) >> 6), -32768, 32767);
    }

    // Encodes 28 samples into nibbles; returns the header byte.
    u8 unit(const i32* in, u8* nibbles) {
        double best_err = -1;
        int best_range = 0, best_filter = 0;
        u8 best[28];
        i32 best_old = 0, best_older = 0;
        for (int filter = 0; filter < 4; ++filter) {
            for (int range = 0; range <= 12; ++range) {
                i32 o = old, oo = older;
                double err = 0;
                u8 nib[28];
                for (int i = 0; i < 28; ++i) {
                    static const int k0[4] = {0, 60, 115, 98}, k1[4] = {0, 0, -52, -55};
                    const i32 predicted = (o * k0[filter] + oo * k1[filter] + 32) >> 6;
                    const i32 want = in[i] - predicted;
                    i32 q = (i32)std::lround((double)want * (1 << range) / 4096.0);
                    q = std::clamp(q, -8, 7);
                    nib[i] = (u8)(q & 15);
                    const i32 got = decode(nib[i], range, filter, o, oo);
                    err += (double)(got - in[i]) * (got - in[i]);
                    oo = o;
                    o = got;
                }
                if (best_err < 0 || err < best_err) {
                    best_err = err;
                    best_range = range;
                    best_filter = filter;
                    std::copy(nib, nib + 28, best);
                    best_old = o;
                    best_older = oo;
                }
            }
        }
        std::copy(best, best + 28, nibbles);
        old = best_old;
        older = best_older;
        return (u8)(best_range | best_filter << 4);
    }
};

constexpr int kXaBody = 2336;
constexpr int kXaSamplesPerSector = 4032;
constexpr int kXaInterleave = 16;

// One sector body: the subheader twice, then 18 sound groups.
std::vector<u8> xa_sector(int channel, u8 submode, const i32* samples, XaEncoder* enc) {
    std::vector<u8> body(kXaBody, 0);
    const u8 sub[4] = {1, (u8)channel, submode, 0x00};   // file 1, mono 37,800 Hz 4-bit
    for (int i = 0; i < 4; ++i) body[i] = body[4 + i] = sub[i];
    for (int g = 0; g < 18; ++g) {
        u8* group = &body[8 + 128 * g];
        for (int u = 0; u < 8; ++u) {
            u8 nib[28];
            const u8 header = samples ? enc->unit(samples + g * 224 + u * 28, nib) : 0;
            if (!samples) std::fill(nib, nib + 28, 0);
            group[4 + u] = header;
            for (int j = 0; j < 28; ++j) group[16 + 4 * j + u / 2] |= (u8)(nib[j] << (4 * (u & 1)));
        }
        for (int i = 0; i < 4; ++i) {
            group[i] = group[4 + i];
            group[12 + i] = group[8 + i];
        }
    }
    return body;
}

std::vector<u8> xa_music(int music_sectors) {
    std::vector<i32> pcm((size_t)music_sectors * kXaSamplesPerSector);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = (i32)std::lround(std::clamp(tune(i / 37800.0 + 1.0, false), -1.0, 1.0) * 24000);
    std::vector<u8> out;
    XaEncoder enc;
    for (int s = 0; s < music_sectors; ++s) {
        for (int c = 0; c < kXaInterleave; ++c) {
            const bool last = s == music_sectors - 1;
            const u8 submode = (u8)(0x64 | (c == 0 && last ? 0x80 : 0));   // audio, Form 2, real time (EOF at the end)
            const std::vector<u8> body =
                xa_sector(c, submode, c == 0 ? pcm.data() + (size_t)s * kXaSamplesPerSector : nullptr, &enc);
            out.insert(out.end(), body.begin(), body.end());
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_assets OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const bool ok = write(dir + "/TEX.BIN", texture()) && write(dir + "/MUSIC.XA", xa_music(28)) &&
                    write(dir + "/music.raw", cd_audio(8.0));
    return ok ? 0 : 1;
}
