// The MDEC's reset self-test: the optimised inverse transform (with its
// sparse-row and DC-only paths) and the eight-pixel colour conversion are
// compared with plain evaluations of the same integer formulas. A mismatch
// means the build miscompiled or broke a fast path, and decoding would
// silently produce wrong video, so the process stops.
#include <cstdio>
#include <cstdlib>

#include "devices/mdec_internal.h"

namespace {

// Deterministic pseudo-random numbers (xorshift32).
struct Rng {
    u32 s;
    u32 next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    i32 range(i32 lo, i32 hi) { return lo + (i32)(next() % (u32)(hi - lo + 1)); }
};

i32 clamp(i32 v, i32 lo, i32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The transform exactly as defined: W[k][i] = (sum S[k][m] B[i][m] + 0x4000)
// >> 15 kept as 16 bits, out[i][k] = ((sum W[i][m] S[k][m]) * 256 + 0x400000)
// >> 23 wrapping in 32 bits, clamped.
void reference_idct(const s16 S[64], const s16 B[64], s8 out[64]) {
    s16 W[64];
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 8; ++i) {
            i32 sum = 0;
            for (int m = 0; m < 8; ++m) sum += S[k * 8 + m] * B[i * 8 + m];
            W[k * 8 + i] = (s16)((sum + 0x4000) >> 15);
        }
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 8; ++k) {
            u32 sum = 0;
            for (int m = 0; m < 8; ++m) sum += (u32)(W[i * 8 + m] * S[k * 8 + m]);
            out[i * 8 + k] = (s8)clamp((i32)(sum * 256u + 0x400000u) >> 23, -128, 127);
        }
}

i32 sext9(i32 t) { return (i32)(((u32)t & 0x1FF) ^ 0x100) - 0x100; }

void reference_pixel(i32 y, i32 cr, i32 cb, bool is_signed, u8 out[3]) {
    const i32 r = clamp(sext9(y + ((cr * 359 + 128) >> 8)), -128, 127);
    const i32 g = clamp(sext9(y + ((((cb * -88) & ~31) + cr * -183 + 128) >> 8)), -128, 127);
    const i32 b = clamp(sext9(y + ((cb * 454 + 128) >> 8)), -128, 127);
    const i32 v[3] = {r, g, b};
    for (int c = 0; c < 3; ++c) out[c] = (u8)(is_signed ? v[c] : v[c] + 128);
}

[[noreturn]] void fail(const char* what, int index) {
    std::fprintf(stderr, "corvane: MDEC self-test failed: %s %d differs from the reference\n", what, index);
    std::fflush(stderr);
    std::abort();
}

// The usual 8-point DCT basis as games upload it (row by row), stored the
// way command 3 stores it.
void load_test_scale(s16 scale[64]) {
    static const u16 k_upload[64] = {
        0x5A82, 0x5A82, 0x5A82, 0x5A82, 0x5A82, 0x5A82, 0x5A82, 0x5A82,
        0x7D8A, 0x6A6D, 0x471C, 0x18F8, 0xE707, 0xB8E3, 0x9592, 0x8275,
        0x7641, 0x30FB, 0xCF04, 0x89BE, 0x89BE, 0xCF04, 0x30FB, 0x7641,
        0x6A6D, 0xE707, 0x8275, 0xB8E3, 0x471C, 0x7D8A, 0x18F8, 0x9592,
        0x5A82, 0xA57D, 0xA57D, 0x5A82, 0x5A82, 0xA57D, 0xA57D, 0x5A82,
        0x471C, 0x8275, 0x18F8, 0x6A6D, 0x9592, 0xE707, 0x7D8A, 0xB8E3,
        0x30FB, 0x89BE, 0x7641, 0xCF04, 0xCF04, 0x7641, 0x89BE, 0x30FB,
        0x18F8, 0xB8E3, 0x6A6D, 0x8275, 0x7D8A, 0x9592, 0x471C, 0xE707,
    };
    for (int h = 0; h < 64; ++h) scale[(h & 7) * 8 + (h >> 3)] = (s16)((s16)k_upload[h] >> 3);
}

void check_transform(Rng& rng) {
    s16 scale[64];
    load_test_scale(scale);
    s16 coef[64];
    s8 got[64], want[64];
    for (int n = 0; n < 512; ++n) {
        for (s16& c : coef) c = 0;
        if (n < 8) {
            coef[0] = (s16)(100 * n);   // DC-only blocks take the shortcut
        } else {
            const int live = rng.range(1, n % 4 == 0 ? 64 : 10);
            const i32 span = n % 3 == 0 ? 16383 : 600;
            for (int j = 0; j < live; ++j) coef[rng.range(0, 63)] = (s16)rng.range(-span - 1, span);
        }
        mdec_idct(scale, coef, got);
        reference_idct(scale, coef, want);
        for (int i = 0; i < 64; ++i)
            if (got[i] != want[i]) fail("transform of block", n);
    }
}

void check_colour(Rng& rng) {
    for (int n = 0; n < 256 + 64; ++n) {
        const bool is_signed = n >= 256;
        s8 y[8], cr[4], cb[4];
        for (s8& v : y) v = (s8)rng.range(-128, 127);
        for (int j = 0; j < 4; ++j) {
            cr[j] = (s8)rng.range(-128, 127);
            cb[j] = (s8)rng.range(-128, 127);
        }
        u8 got[24], want[24];
        mdec_rgb24_x8(y, cr, cb, is_signed, got);
        for (int x = 0; x < 8; ++x) reference_pixel(y[x], cr[x / 2], cb[x / 2], is_signed, want + 3 * x);
        for (int i = 0; i < 24; ++i)
            if (got[i] != want[i]) fail("colour group", n);
    }
}

}  // namespace

void mdec_self_test(void) {
    Rng rng{0x2545F491u};
    check_transform(rng);
    check_colour(rng);
}
