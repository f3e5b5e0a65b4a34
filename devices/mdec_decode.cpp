// MDEC decoding: run-length coefficients, dequantisation, the integer
// inverse transform, YUV to RGB and the output formats.
#include <algorithm>
#include <cstring>

#include "core/abi/cpu_context.h"
#include "devices/mdec_internal.h"

// Coefficient position k to its row-major index in the 8x8 block. The
// coefficients are kept transposed against the usual JPEG layout, which the
// transposed scale table undoes.
const u8 mdec_zigzag[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,
};

namespace {

inline i32 sext10(u32 h) { return (i32)((h & 0x3FF) ^ 0x200) - 0x200; }
constexpr i32 sext9(i32 t) { return (i32)(((u32)t & 0x1FF) ^ 0x100) - 0x100; }
constexpr i32 clamp(i32 v, i32 lo, i32 hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline s16 clamp_coefficient(i32 v) { return (s16)clamp(v, -16384, 16383); }

// Rounds a dequantised value away from the odd-multiple bias: -8 for a
// positive source value, +8 for a negative one.
inline i32 bias(i32 value, i32 v) { return v > 0 ? value - 8 : (v < 0 ? value + 8 : value); }

// Second pass of the transform: the sum wraps in 32 bits once scaled.
inline s8 finish_pixel(i32 sum) {
    const i32 v = (i32)((u32)sum * 256u + 0x400000u) >> 23;
    return (s8)clamp(v, -128, 127);
}

// Output values -128..127 as bytes: signed as they are, else offset by 128.
inline u8 out_byte(i32 v, bool is_signed) { return (u8)(is_signed ? v : v + 128); }

// Chroma contributions of one Cr, Cb pair to R, G and B.
struct Chroma {
    i32 r, g, b;
};
inline Chroma chroma(i32 cr, i32 cb) {
    return Chroma{(cr * 359 + 128) >> 8, (((cb * -88) & ~31) + cr * -183 + 128) >> 8, (cb * 454 + 128) >> 8};
}
constexpr i32 colour(i32 y, i32 c) { return clamp(sext9(y + c), -128, 127); }

// Luma plus a chroma contribution lies within -384..383 for every input;
// the tables map that sum straight to the clamped output, as an unsigned
// byte (signed output flips the top bit) and as a 5-bit component.
constexpr i32 SUM_BIAS = 512;
struct ColourTables {
    u8 byte[1024];
    u8 c5[1024];
};
constexpr ColourTables make_colour_tables() {
    ColourTables t{};
    for (i32 i = 0; i < 1024; ++i) {
        const i32 v = colour(0, i - SUM_BIAS);
        t.byte[i] = (u8)(v + 128);
        t.c5[i] = (u8)std::min((((v + 128) & 0xFC) + 4) >> 3, 31);
    }
    return t;
}
constexpr ColourTables k_colour = make_colour_tables();

inline u16 pixel15(i32 y, const Chroma& k, u16 xor_mask) {
    const u32 r = k_colour.c5[y + k.r + SUM_BIAS], g = k_colour.c5[y + k.g + SUM_BIAS], b = k_colour.c5[y + k.b + SUM_BIAS];
    return (u16)((r | g << 5 | b << 10) ^ xor_mask);
}

// Blocks of a colour macroblock in stream order.
enum { CR = 0, CB = 1, Y1 = 2 };

void append_macroblock24(const s8 blocks[6][64]) {
    MdecState& m = g_mdec;
    if (!mdec_grow_output(m.out_len + 768)) return;   // pixels dropped, decoding goes on
    u8* out = m.out + m.out_len;
    const bool is_signed = m.out_signed;
    for (int y = 0; y < 16; ++y) {
        const s8* cr = &blocks[CR][(y >> 1) * 8];
        const s8* cb = &blocks[CB][(y >> 1) * 8];
        const s8* left = &blocks[Y1 + (y >> 3) * 2][(y & 7) * 8];
        const s8* right = &blocks[Y1 + (y >> 3) * 2 + 1][(y & 7) * 8];
        mdec_rgb24_x8(left, cr, cb, is_signed, out);
        mdec_rgb24_x8(right, cr + 4, cb + 4, is_signed, out + 24);
        out += 48;
    }
    m.out_len += 768;
}

void append_macroblock15(const s8 blocks[6][64]) {
    MdecState& m = g_mdec;
    if (!mdec_grow_output(m.out_len + 512)) return;
    u8* out = m.out + m.out_len;
    const u16 xor_mask = (u16)((m.out_bit15 ? 0x8000 : 0) ^ (m.out_signed ? 0x4210 : 0));
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const i32 yv = blocks[Y1 + (y >> 3) * 2 + (x >> 3)][(y & 7) * 8 + (x & 7)];
            const int c = (y >> 1) * 8 + (x >> 1);
            const Chroma k = chroma(blocks[CR][c], blocks[CB][c]);
            const u16 p = pixel15(yv, k, xor_mask);
            out[0] = (u8)p;
            out[1] = (u8)(p >> 8);
            out += 2;
        }
    }
    m.out_len += 512;
}

// Colour: six blocks a macroblock. A macroblock that runs out of data gives
// no pixels; the statistic records which block ran dry.
void decode_colour(const u16* p, u32 n, u32* pos) {
    MdecState& m = g_mdec;
    alignas(16) s8 blocks[6][64];
    alignas(16) s16 coef[64];
    alignas(16) s16 st[64];
    mdec_transpose_scale(m.scale, st);
    while (*pos < n) {
        for (int b = 0; b < 6; ++b) {
            const u8* quant = b < Y1 ? m.quant_chroma : m.quant_luma;
            if (!mdec_decode_coefficients(p, n, pos, quant, coef)) {
                m.stats.last_result = (u32)b + 2;
                return;
            }
            mdec_idct_transposed(st, coef, blocks[b]);
            ++m.stats.blocks;
        }
        if (m.out_depth == MDEC_DEPTH_24) append_macroblock24(blocks);
        else append_macroblock15(blocks);
        ++m.stats.macroblocks;
    }
}

// Monochrome: one luma block at a time, row by row. 8-bit depth gives a
// byte a pixel; 4-bit depth keeps the top four bits of that byte and packs
// two pixels a byte, the left one in the low nibble.
void append_mono_block(const s8 block[64]) {
    MdecState& m = g_mdec;
    const bool is_signed = m.out_signed;
    if (m.out_depth == MDEC_DEPTH_4) {
        if (!mdec_grow_output(m.out_len + 32)) return;
        u8* out = m.out + m.out_len;
        for (int i = 0; i < 32; ++i)
            out[i] = (u8)(out_byte(block[2 * i], is_signed) >> 4 | (out_byte(block[2 * i + 1], is_signed) & 0xF0));
        m.out_len += 32;
        return;
    }
    if (!mdec_grow_output(m.out_len + 64)) return;
    for (int i = 0; i < 64; ++i) m.out[m.out_len + i] = out_byte(block[i], is_signed);
    m.out_len += 64;
}

void decode_mono(const u16* p, u32 n, u32* pos) {
    MdecState& m = g_mdec;
    alignas(16) s8 block[64];
    alignas(16) s16 coef[64];
    alignas(16) s16 st[64];
    mdec_transpose_scale(m.scale, st);
    while (*pos < n) {
        if (!mdec_decode_coefficients(p, n, pos, m.quant_luma, coef)) {
            m.stats.last_result = 4;
            return;
        }
        mdec_idct_transposed(st, coef, block);
        ++m.stats.blocks;
        append_mono_block(block);
    }
}

}  // namespace

bool mdec_decode_coefficients(const u16* p, u32 n, u32* pos, const u8* quant, s16 coef[64]) {
    std::memset(coef, 0, 64 * sizeof(s16));
    u32 i = *pos;
    if (i >= n) return false;
    while (p[i] == MDEC_END_OF_BLOCK && i + 1 < n) ++i;   // padding; the last one serves as DC
    const u32 dc = p[i++];
    const i32 qs = (i32)(dc >> 10);
    const i32 v = sext10(dc);
    coef[0] = clamp_coefficient(quant[0] ? bias(16 * v * quant[0], v) : 32 * v);
    u32 k = 0;
    while (i < n) {
        const u32 h = p[i++];
        if (h == MDEC_END_OF_BLOCK) break;
        k += (h >> 10) + 1;
        if (k > 63) break;
        const i32 a = sext10(h);
        const i32 q = quant[k] * qs;
        coef[mdec_zigzag[k]] = clamp_coefficient(q ? bias(2 * ((a * q) & ~7), a) : 32 * a);
        if (k == 63) break;
    }
    *pos = i;
    return true;
}

void mdec_transpose_scale(const s16 scale[64], s16 st[64]) {
    for (int k = 0; k < 8; ++k)
        for (int m = 0; m < 8; ++m) st[m * 8 + k] = scale[k * 8 + m];
}

// acc[k] += w * row[k] for eight lanes: one widening multiply-add of
// 16-bit data, which the compiler turns into vector instructions.
static inline void mac_row(i32 acc[8], i32 w, const s16 row[8]) {
    for (int k = 0; k < 8; ++k) acc[k] += w * (i32)row[k];
}
static inline void mul_row(i32 acc[8], i32 w, const s16 row[8]) {
    for (int k = 0; k < 8; ++k) acc[k] = w * (i32)row[k];
}

// Two passes of eight-term sums, each output row built as a weighted sum of
// table rows so the inner loop runs across eight independent lanes; zero
// coefficients and rows of zeros are skipped, which makes the usual sparse
// blocks (and DC-only blocks above all) cheap.
void mdec_idct_transposed(const s16 st[64], const s16 coef[64], s8 out[64]) {
    // Pass 1: wt[i][k] = W[k][i] = (sum_m S[k][m] B[i][m] + 0x4000) >> 15, as 16 bits.
    alignas(16) s16 wt[64];
    int live[8];
    int live_count = 0;
    for (int i = 0; i < 8; ++i) {
        const s16* b = coef + i * 8;
        u64 half0, half1;
        std::memcpy(&half0, b, 8);
        std::memcpy(&half1, b + 4, 8);
        if (!(half0 | half1)) continue;   // a row of zeros gives zeros
        alignas(16) i32 acc[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (int m = 0; m < 8; ++m) mac_row(acc, b[m], st + m * 8);
        for (int k = 0; k < 8; ++k) wt[i * 8 + k] = (s16)((acc[k] + 0x4000) >> 15);
        live[live_count++] = i;
    }
    // Pass 2: out[i][k] = sum_m W[i][m] S[k][m] = sum_m wt[m][i] st[m][k],
    // accumulated table row by table row over the live rows only.
    if (live_count == 0) {   // an empty block is flat zero
        std::memset(out, 0, 64);
        return;
    }
    alignas(16) i32 acc[64];
    const int first = live[0];
    for (int i = 0; i < 8; ++i) mul_row(acc + i * 8, wt[first * 8 + i], st + first * 8);
    for (int t = 1; t < live_count; ++t) {
        const int m = live[t];
        for (int i = 0; i < 8; ++i) mac_row(acc + i * 8, wt[m * 8 + i], st + m * 8);
    }
    for (int j = 0; j < 64; ++j) out[j] = finish_pixel(acc[j]);
}

void mdec_idct(const s16 scale[64], const s16 coef[64], s8 out[64]) {
    alignas(16) s16 st[64];
    mdec_transpose_scale(scale, st);
    mdec_idct_transposed(st, coef, out);
}

void mdec_rgb24_x8(const s8 y[8], const s8 cr[4], const s8 cb[4], bool is_signed, u8 out[24]) {
    const u8 flip = is_signed ? 0x80 : 0;
    for (int j = 0; j < 4; ++j) {
        const Chroma c = chroma(cr[j], cb[j]);
        for (int h = 0; h < 2; ++h) {
            const i32 yv = y[2 * j + h] + SUM_BIAS;
            u8* o = out + 3 * (2 * j + h);
            o[0] = k_colour.byte[yv + c.r] ^ flip;
            o[1] = k_colour.byte[yv + c.g] ^ flip;
            o[2] = k_colour.byte[yv + c.b] ^ flip;
        }
    }
}

// Command 1: the parameters become pixels at once. Unread pixels of an
// earlier command are lost.
void mdec_run_decode(void) {
    MdecState& m = g_mdec;
    ++m.decode_count;
    m.out_len = m.out_pos = 0;
    const u32 n = m.param_count;
    u32 pos = 0;
    m.stats.last_result = 1;
    m.stats.last_param_count = n;
    if (m.out_depth == MDEC_DEPTH_24 || m.out_depth == MDEC_DEPTH_15) {
        decode_colour(m.params, n, &pos);
        m.last_decode_cycle = cycle_counter;
    } else {
        decode_mono(m.params, n, &pos);
    }
    m.stats.last_consumed = pos;
}
