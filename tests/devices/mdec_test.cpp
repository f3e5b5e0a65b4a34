// MDEC: commands and tables, block decoding edge cases, known macroblocks
// decoded to pixels computed here independently (standard JPEG zig-zag and
// orientation, plain sums), status bits, output reads and chunk 15.
#include "devices/mdec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/abi/cpu_context.h"
#include "devices/mdec_internal.h"
#include "tests/support/clock_fixture.h"

namespace {

// The two register addresses the tests pass in: CONTROL for status reads and control writes, DATA
// for fetching an output word through mdec_status_read.
constexpr u32 DATA = 0x1F801820, CONTROL = 0x1F801824;

// The usual DCT basis, uploaded row by row (row = frequency).
const u16 k_basis[64] = {
    0x5A82, 0x5A82, 0x5A82, 0x5A82, 0x5A82, 0x5A82, 0x5A82, 0x5A82, 0x7D8A, 0x6A6D, 0x471C, 0x18F8, 0xE707,
    0xB8E3, 0x9592, 0x8275, 0x7641, 0x30FB, 0xCF04, 0x89BE, 0x89BE, 0xCF04, 0x30FB, 0x7641, 0x6A6D, 0xE707,
    0x8275, 0xB8E3, 0x471C, 0x7D8A, 0x18F8, 0x9592, 0x5A82, 0xA57D, 0xA57D, 0x5A82, 0x5A82, 0xA57D, 0xA57D,
    0x5A82, 0x471C, 0x8275, 0x18F8, 0x6A6D, 0x9592, 0xE707, 0x7D8A, 0xB8E3, 0x30FB, 0x89BE, 0x7641, 0xCF04,
    0xCF04, 0x7641, 0x89BE, 0x30FB, 0x18F8, 0xB8E3, 0x6A6D, 0x8275, 0x7D8A, 0x9592, 0x471C, 0xE707,
};

// Standard JPEG zig-zag: position k -> row * 8 + column (row = vertical frequency).
const int k_jpeg_zigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// Sign-extends the low `bits` bits and drops everything above them: sx(10, 0x3FF) flips the sign
// bit to 0x1FF, then 511 - 512 gives -1. Callers can therefore pass a whole halfword without
// masking off its top six bits first.
int sx(int bits, u32 v) { return (int)((v & ((1u << bits) - 1)) ^ (1u << (bits - 1))) - (1 << (bits - 1)); }
int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Reference decoder ------------------------------------------------------

struct Ref {
    // Indexed by zig-zag position k, not by row and column. Mdec::tables() fills both with the
    // values it uploads to the device.
    u8 ql[64], qc[64];
    // The table words are read as signed 16-bit before the shift, which rounds down: 0x5A82 is
    // 23170 and becomes 2896, 0xE707 is -6393 and becomes -800.
    int basis[8][8];   // [frequency][position], already >> 3
    Ref() {
        for (int f = 0; f < 8; ++f)
            for (int x = 0; x < 8; ++x) basis[f][x] = (s16)k_basis[f * 8 + x] >> 3;
    }

    // One block into spatial values (row-major); false when out of data.
    bool block(const std::vector<u16>& p, size_t& i, const u8* q, int out[64]) const {
        // False means that no block could begin. A block that begins and then runs dry still
        // returns true with what it has. The padding skip below keeps the last halfword even when
        // it is 0xFE00, so that word is then used as the DC.
        if (i >= p.size()) return false;
        while (p[i] == 0xFE00 && i + 1 < p.size()) ++i;
        // Stored as vertical frequency * 8 + horizontal frequency. Positions that a run skips keep
        // this zero.
        int c[64] = {0};
        const u16 dc = p[i++];
        const int qs = dc >> 10, v = sx(10, dc);
        // DC uses its quantiser but not the scale in the top six bits. The result is pulled 8
        // towards zero, so 10 with quantiser 1 gives 160 - 8 = 152. A value of 0 gets no
        // correction, and quantiser 0 means plain 32 * v.
        int d = q[0] ? 16 * v * q[0] - (v > 0 ? 8 : v < 0 ? -8 : 0) : 32 * v;
        c[0] = clampi(d, -16384, 16383);
        int k = 0;
        while (i < p.size()) {
            const u16 h = p[i++];
            if (h == 0xFE00) break;
            // A run of 0 moves to the next position, so the first AC word after the DC lands on
            // position 1 at the earliest.
            k += (h >> 10) + 1;
            // The halfword that overshoots has already been consumed but stores nothing. The next
            // block starts at the halfword after it.
            if (k > 63) break;
            const int a = sx(10, h), qq = q[k] * qs;
            // The low three bits of the product are cleared before doubling, and that rounds down
            // for negative values too. With qq 1, both a = 1 (0 - 8) and a = -1 (-16 + 8) give -8.
            // A zero quantiser or a zero scale selects the plain 32 * a.
            int val = qq ? 2 * ((a * qq) & ~7) - (a > 0 ? 8 : a < 0 ? -8 : 0) : 32 * a;
            c[k_jpeg_zigzag[k]] = clampi(val, -16384, 16383);
            // Position 63 ends the block without reading an end marker. If one follows anyway, the
            // next block skips it as padding.
            if (k == 63) break;
        }
        // Columns first (vertical frequencies), rounded to 16 bits, then rows.
        int t[8][8];
        for (int y = 0; y < 8; ++y)
            for (int v2 = 0; v2 < 8; ++v2) {
                // A plain int is wide enough here: basis values stay within 4018 and coefficients
                // within 16384, so eight products sum to less than 2^29.
                int s = 0;
                for (int u = 0; u < 8; ++u) s += basis[u][y] * c[u * 8 + v2];
                t[y][v2] = (s16)((s + 0x4000) >> 15);
            }
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // The row sum is kept unsigned so that it wraps instead of overflowing.
                // Multiplying by 256 drops the top eight bits, so the final shift leaves a signed
                // 9-bit value, which is then clamped to the pixel range.
                u32 s = 0;
                for (int v2 = 0; v2 < 8; ++v2) s += (u32)(t[y][v2] * basis[v2][x]);
                out[y * 8 + x] = clampi((int)(s * 256u + 0x400000u) >> 23, -128, 127);
            }
        return true;
    }

    // Colour output bytes for a whole stream (24-bit or 15-bit).
    std::vector<u8> colour(const std::vector<u16>& p, bool depth24, bool is_signed, bool bit15) const {
        std::vector<u8> out;
        size_t i = 0;
        while (i < p.size()) {
            int b[6][64];
            bool ok = true;
            // Blocks arrive as Cr, Cb, then four luma blocks, and only the first two use the
            // chroma quantisers. A macroblock that lacks any of its six blocks adds no pixels at
            // all, which also ends the loop on trailing padding.
            for (int n = 0; n < 6 && ok; ++n) ok = block(p, i, n < 2 ? qc : ql, b[n]);
            if (!ok) break;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    // Luma blocks 2 to 5 are top left, top right, bottom left and bottom right.
                    // Pixel x 3, y 9 comes from block 4 at index 1 * 8 + 3 = 11.
                    const int Y = b[2 + (y / 8) * 2 + x / 8][(y % 8) * 8 + x % 8];
                    // Chroma has half the resolution both ways, so one sample covers two by two
                    // pixels.
                    const int cr = b[0][(y / 2) * 8 + x / 2], cb = b[1][(y / 2) * 8 + x / 2];
                    // The sum wraps to nine bits before it is clamped, so a large overflow changes
                    // sign. Y 127 with cr 127 gives 127 + 178 = 305, which wraps to -207 and ends
                    // as -128 rather than 127.
                    const int r = clampi(sx(9, (u32)(Y + ((cr * 359 + 128) >> 8))), -128, 127);
                    // The cb product loses its low five bits before cr is added, rounding down: cb
                    // 1 gives -88, which becomes -96. Rounding only the final sum would differ by
                    // one on some pixels.
                    const int g = clampi(sx(9, (u32)(Y + ((((cb * -88) & ~31) + cr * -183 + 128) >> 8))), -128, 127);
                    const int bl = clampi(sx(9, (u32)(Y + ((cb * 454 + 128) >> 8))), -128, 127);
                    if (depth24) {
                        for (int comp : {r, g, bl}) out.push_back((u8)(is_signed ? comp : comp + 128));
                    } else {
                        // Rounds to five bits after dropping the low two: 0 becomes (128 + 4) >> 3
                        // = 16. The cap is needed at the top, where 127 gives (252 + 4) >> 3 = 32,
                        // one more than five bits hold.
                        auto c5 = [](int v) { return std::min((((v + 128) & 0xFC) + 4) >> 3, 31); };
                        u16 px = (u16)(c5(r) | c5(g) << 5 | c5(bl) << 10);
                        if (bit15) px ^= 0x8000;
                        // Flips the top bit of each of the three 5-bit fields (bits 4, 9 and 14),
                        // which turns an offset value into a signed one.
                        if (is_signed) px ^= 0x4210;
                        out.push_back((u8)px);
                        out.push_back((u8)(px >> 8));
                    }
                }
        }
        return out;
    }
};

// Stream helpers -------------------------------------------------------------

u16 dc(int qs, int v) { return (u16)((qs << 10) | (v & 0x3FF)); }
// Run 63 with value -512 packs to 0xFE00, the end marker, so that pair cannot be expressed as a
// coefficient.
u16 ac(int run, int v) { return (u16)((run << 10) | (v & 0x3FF)); }

// The first halfword of each pair goes into the low half of the word. An odd count is filled with
// 0, which is real data to a decode command, so decode() does its own padding first.
void send_words(const std::vector<u16>& halves) {
    for (size_t i = 0; i < halves.size(); i += 2)
        mdec_write_command_word(halves[i] | (u32)(i + 1 < halves.size() ? halves[i + 1] : 0) << 16);
}

// Decode command: depth 0-3, flags; parameters padded to whole words.
void decode(std::vector<u16> p, u32 depth, bool is_signed = false, bool bit15 = false) {
    // The filler has to be 0xFE00. A zero here would be taken as a coefficient or as the DC of
    // another block.
    if (p.size() & 1) p.push_back(0xFE00);
    // The top three bits select the command (1 is decode) and the low 16 hold the parameter length
    // in words, which is why the halfword count must be even by now.
    mdec_write_command_word((1u << 29) | depth << 27 | (is_signed ? 1u << 26 : 0) | (bit15 ? 1u << 25 : 0) |
                            (u32)(p.size() / 2));
    send_words(p);
}

// Drains the output completely, low byte of each word first. Tests that decode in a loop count on
// this, because leftover bytes would show up in the next comparison.
std::vector<u8> read_all() {
    std::vector<u8> out;
    while (mdec_dma_out_ready()) {
        const u32 w = mdec_dma_read_word();
        for (int i = 0; i < 4; ++i) out.push_back((u8)(w >> (8 * i)));
    }
    return out;
}

// Saves the device state as bytes, so tests can inspect fields without an accessor, compare whole
// states, or patch a field and load it back.
std::vector<u8> chunk() {
    std::vector<u8> s(mdec_state_size());
    mdec_save_state(s.data());
    return s;
}
// Little-endian read. The tests below find the luma table at offset 68, chroma at 132, the scale
// table at 196, and the parameter and output lengths at 324 and 328. Parameter bytes and then
// output bytes follow from 340.
u32 chunk32(const std::vector<u8>& s, u32 off) { return s[off] | s[off + 1] << 8 | s[off + 2] << 16 | (u32)s[off + 3] << 24; }

// Gives each test a freshly reset device and clock, plus a reference decoder that tables() keeps
// on the same quantisers as the device.
class Mdec : public ::testing::Test {
protected:
    void SetUp() override {
        clock_fixture_reset();
        mdec_reset();
    }
    // Several tests set cycle_counter directly, so the clock is put back for whatever runs next.
    void TearDown() override { clock_fixture_reset(); }
    // Uploads the basis and the quantisers (luma and chroma).
    void tables(u8 luma, u8 chroma) {
        // Command 3 takes the 64 basis halfwords. Command 2 with bit 0 set takes 128 bytes, luma
        // first and then chroma. The parameters must follow their own command word directly.
        mdec_write_command_word(3u << 29);
        send_words(std::vector<u16>(k_basis, k_basis + 64));
        mdec_write_command_word((2u << 29) | 1);
        std::vector<u16> q(64);
        // The multiplication puts the same byte in both halves of the halfword. Since each table
        // is uniform, these uploads cannot reveal a wrong byte order; QuantAndScaleCommands checks
        // that.
        for (int i = 0; i < 32; ++i) q[i] = (u16)(luma * 0x0101);
        for (int i = 32; i < 64; ++i) q[i] = (u16)(chroma * 0x0101);
        send_words(q);
        std::memset(ref.ql, luma, 64);
        std::memset(ref.qc, chroma, 64);
    }
    Ref ref;
};

// A macroblock with a little of everything: DC and AC in every block,
// runs, a coefficient at position 63, saturating values.
std::vector<u16> sample_macroblock(int seed) {
    std::vector<u16> p;
    for (int b = 0; b < 6; ++b) {
        // Values stay between -150 and 149, and the scale runs from 2 to 7 over the six blocks, so
        // blocks taken in the wrong order give different pixels.
        p.push_back(dc(2 + b, (seed * 37 + b * 61) % 300 - 150));
        p.push_back(ac(0, 40 - b * 9 + seed));
        p.push_back(ac(2, -25 + b * 4));
        p.push_back(ac(5, 511 - seed));
        p.push_back(ac(1, -512));
        // The four AC words above land on positions 1, 4, 10 and 12, so the run of 50 reaches 12 +
        // 51 = 63. This block has six halfwords and the others seven, 41 for the macroblock.
        if (b == 3) {
            p.push_back(ac(50, 7));   // lands on position 63 and ends the block without 0xFE00
            continue;
        }
        p.push_back(ac(10, 3 * b - 8));
        p.push_back(0xFE00);
    }
    return p;
}

TEST_F(Mdec, KnownMacroblocksMatchTheReference) {
    tables(3, 5);
    std::vector<u16> stream = sample_macroblock(1);
    const std::vector<u16> second = sample_macroblock(7);
    stream.insert(stream.end(), second.begin(), second.end());
    struct Case { const char* what; u32 depth; bool is_signed, bit15; };
    const Case cases[] = {
        {"24-bit unsigned", 2, false, false}, {"24-bit signed", 2, true, false},
        {"15-bit", 3, false, false},          {"15-bit signed, bit 15", 3, true, true},
    };
    for (const Case& c : cases) {
        decode(stream, c.depth, c.is_signed, c.bit15);
        const std::vector<u8> want = ref.colour(stream, c.depth == 2, c.is_signed, c.bit15);
        // Two macroblocks of 256 pixels take three or two bytes a pixel. Checking the reference's
        // size first keeps a reference that stopped early from passing against equally short
        // device output.
        ASSERT_EQ(want.size(), c.depth == 2 ? 1536u : 1024u) << c.what;
        EXPECT_EQ(read_all(), want) << c.what;
    }
}

TEST_F(Mdec, MonochromeBlocks) {
    // The two quantisers differ so that using the chroma table for monochrome blocks would show.
    tables(4, 9);
    std::vector<u16> p = {dc(3, -70), ac(0, 30), ac(3, -200), 0xFE00, dc(1, 90), ac(20, 100), ac(1, -7), 0xFE00};
    for (bool is_signed : {false, true}) {
        decode(p, 1, is_signed);
        std::vector<u8> want;
        size_t i = 0;
        int blk[64];
        while (ref.block(p, i, ref.ql, blk))
            for (int v : blk) want.push_back((u8)(is_signed ? v : v + 128));
        EXPECT_EQ(read_all(), want);
    }
}

// Monochrome output in both depths, exact bytes. The block (DC -40 and one
// horizontal AC 100, quantisers 8 and scale 4) gives the same row eight
// times: 29 19 -1 -26 -54 -79 -99 -109. 8-bit depth gives a byte a pixel
// (plus 128 when unsigned); 4-bit depth keeps each byte's top four bits,
// two pixels a byte with the left one in the low nibble, 32 bytes a block.
// A flat block of -37 (DC -300, quantiser 1) checks the signed nibbles.
TEST_F(Mdec, MonochromeDepthsExactBytes) {
    tables(8, 8);
    // The DC becomes -5120 + 8 = -5112 and the AC 6400 - 8 = 6392. The column pass turns them into
    // -452 and 565, and the first pixel is then (-452 * 2896 + 565 * 4017) rounded down to 29.
    const std::vector<u16> ramp = {dc(4, -40), ac(0, 100), 0xFE00};
    struct Case {
        const char* what;
        u32 depth;
        bool is_signed;
        std::vector<u8> row;
    };
    const Case cases[] = {
        {"8-bit unsigned", 1, false, {0x9D, 0x93, 0x7F, 0x66, 0x4A, 0x31, 0x1D, 0x13}},
        {"8-bit signed", 1, true, {0x1D, 0x13, 0xFF, 0xE6, 0xCA, 0xB1, 0x9D, 0x93}},
        {"4-bit unsigned", 0, false, {0x99, 0x67, 0x34, 0x11}},
        {"4-bit signed", 0, true, {0x11, 0xEF, 0xBC, 0x99}},
    };
    for (const Case& c : cases) {
        std::vector<u16> two = ramp;
        two.insert(two.end(), ramp.begin(), ramp.end());   // two blocks, one after the other
        decode(two, c.depth, c.is_signed);
        std::vector<u8> want;
        for (int r = 0; r < 16; ++r) want.insert(want.end(), c.row.begin(), c.row.end());
        EXPECT_EQ(read_all(), want) << c.what;
        EXPECT_EQ(chunk32(chunk(), 24), 1u) << c.what;   // complete
    }
    tables(1, 1);
    // DC -300 gives -4800 + 8 = -4792, the column pass makes it -424 and the row pass -37. That is
    // 0x5B with 128 added and 0xDB as a signed byte.
    const std::vector<u16> flat = {dc(0, -300), 0xFE00};
    const struct { u32 depth; bool is_signed; u8 byte; } flats[] = {
        {1, false, 0x5B}, {1, true, 0xDB}, {0, false, 0x55}, {0, true, 0xDD}};
    for (const auto& f : flats) {
        decode(flat, f.depth, f.is_signed);
        EXPECT_EQ(read_all(), std::vector<u8>(f.depth ? 64 : 32, f.byte)) << f.depth << " " << f.is_signed;
    }
}

// Worked by hand: DC 10 with quantiser 1 is 152; the basis gives 152 x
// 2896^2 / 2^30 in two rounded steps: 13, then 1.
TEST_F(Mdec, FlatBlockWorkedByHand) {
    tables(1, 1);
    std::vector<u16> p = {0xFE00, 0xFE00, dc(0, 0), 0xFE00, dc(0, 0), 0xFE00};   // leading padding
    for (int b = 0; b < 4; ++b) p.insert(p.end(), {dc(1, 10), 0xFE00});
    decode(p, 2);
    const std::vector<u8> out = read_all();
    // One macroblock at three bytes a pixel. Both chroma blocks are zero, so red, green and blue
    // all equal the luma value 1, stored as 129.
    ASSERT_EQ(out.size(), 768u);
    for (u8 v : out) ASSERT_EQ(v, 129);
}

// No tables are uploaded: with all DC words 0 the coefficients are zero whatever the quantisers,
// and so are the pixels. Each component becomes 16, which packs to 0x4210, and the bit 15 flag
// makes that 0xC210.
TEST_F(Mdec, MidGreyIn15BitWithBit15) {
    decode({0, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0, 0xFE00}, 3, false, true);
    const std::vector<u8> out = read_all();
    ASSERT_EQ(out.size(), 512u);
    EXPECT_EQ(out[0] | out[1] << 8, 0xC210);
}

TEST_F(Mdec, CoefficientEdgeCases) {
    // The index is into the device's coefficient array, which is transposed against the
    // reference's: zig-zag position 1 is expected at 8 and position 2 at 1. The last field is how
    // many halfwords the call must use up.
    struct Case { const char* what; std::vector<u16> p; u8 q; int index; int want; u32 consumed; };
    const std::vector<Case> cases = {
        {"DC 0 with quantiser 2 has no correction", {dc(0, 0), 0xFE00}, 2, 0, 0, 2},
        {"DC with quantiser 0 doubles", {dc(5, -3), 0xFE00}, 0, 0, -96, 2},
        {"AC 1 with quantiser 1 and scale 1 is -8", {dc(1, 0), ac(0, 1), 0xFE00}, 1, 8, -8, 3},
        {"AC with quantiser 0", {dc(0, 0), ac(1, -2), 0xFE00}, 1, 1, -64, 3},
        {"DC saturates", {dc(0, 511), 0xFE00}, 255, 0, 16383, 2},
        {"run past 63 stops the block", {dc(0, 1), ac(63, 5), ac(0, 5)}, 1, 0, 8, 2},
        {"out of data ends the block", {dc(0, 1)}, 1, 0, 8, 1},
    };
    for (const Case& c : cases) {
        u8 q[64];
        std::memset(q, c.q, 64);
        s16 coef[64];
        u32 pos = 0;
        // A lone DC word is enough for success; running out afterwards only ends the block. The
        // position must stop right after the last halfword used, because the next block starts
        // there.
        ASSERT_TRUE(mdec_decode_coefficients(c.p.data(), (u32)c.p.size(), &pos, q, coef)) << c.what;
        EXPECT_EQ(coef[c.index], c.want) << c.what;
        EXPECT_EQ(pos, c.consumed) << c.what;
    }
    s16 coef[64];
    u32 pos = 0;
    // With no halfwords at all there is no DC to read, and the call reports failure instead of an
    // empty block.
    EXPECT_FALSE(mdec_decode_coefficients(nullptr, 0, &pos, g_mdec.quant_luma, coef));
}

TEST_F(Mdec, EndOfBlockAndAllPaddingStreams) {
    tables(1, 1);
    // All 0xFE00: the last serves as the Cr DC word, then Cb has no data.
    decode(std::vector<u16>(64, 0xFE00), 2);
    EXPECT_FALSE(mdec_dma_out_ready());
    EXPECT_EQ(chunk32(chunk(), 24), 3u);
    // The one Cr block uses up all 64 halfwords: 63 are skipped as padding and the last is its DC.
    EXPECT_EQ(chunk32(chunk(), 28), 64u);
    // A complete macroblock followed by padding decodes the macroblock only.
    std::vector<u16> p = sample_macroblock(3);
    p.insert(p.end(), 40, 0xFE00);
    decode(p, 3);
    EXPECT_EQ(read_all().size(), 512u);
    EXPECT_EQ(chunk32(chunk(), 24), 3u);
    // Running dry inside the third block: no pixels, result 4.
    const std::vector<u16> whole = sample_macroblock(3);
    // Fourteen halfwords are exactly the two chroma blocks of seven each, so the first luma block
    // finds nothing to read.
    p.assign(whole.begin(), whole.begin() + 14);
    decode(p, 2);
    EXPECT_FALSE(mdec_dma_out_ready());
    EXPECT_EQ(chunk32(chunk(), 24), 4u);
}

TEST_F(Mdec, QuantAndScaleCommands) {
    std::vector<u16> q(64);
    // Byte n of the upload has the value n, so a table entry that is out of place shows where it
    // came from.
    for (int i = 0; i < 64; ++i) q[i] = (u16)((2 * i) | (2 * i + 1) << 8);
    mdec_write_command_word(2u << 29);   // luma only: chroma becomes a copy
    send_words(std::vector<u16>(q.begin(), q.begin() + 32));
    std::vector<u8> s = chunk();
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(s[68 + i], i);
        EXPECT_EQ(s[132 + i], i);
    }
    mdec_write_command_word((2u << 29) | 1);
    send_words(q);
    s = chunk();
    EXPECT_EQ(s[132], 64);
    EXPECT_EQ(s[132 + 63], 127);

    std::vector<u16> scale(64);
    // Multiples of 8 survive the >> 3 without rounding, so halfword h is stored as h - 32 and
    // identifies itself. The table is kept transposed: upload position 8 appears at row 0, column
    // 1 as -24, and position 7 at row 7, column 0 as -25.
    for (int h = 0; h < 64; ++h) scale[h] = (u16)(h * 8 - 256);
    mdec_write_command_word(3u << 29);
    send_words(scale);
    s = chunk();
    const s16 row0col1 = (s16)(s[196 + 2] | s[196 + 3] << 8);   // scale[0][1] = halfword 8
    EXPECT_EQ(row0col1, (8 * 8 - 256) >> 3);
    const s16 row7col0 = (s16)(s[196 + 112] | s[196 + 113] << 8);   // scale[7][0] = halfword 7
    EXPECT_EQ(row7col0, (7 * 8 - 256) >> 3);
}

TEST_F(Mdec, StatusBits) {
    // The low 16 bits hold the remaining parameter words minus one, so an idle device shows
    // 0xFFFF. Bit 31 means no output and bits 25 and 26 hold the depth.
    EXPECT_EQ(mdec_status_read(CONTROL), 0x8604FFFFu);   // reset: 15-bit, block 4, nothing waiting
    mdec_control_write(CONTROL, 0x60000000);           // both request enables
    // Only bit 28, the input request, appears. The output request in bit 27 needs waiting output
    // as well as its enable.
    EXPECT_EQ(mdec_status_read(CONTROL), 0x9604FFFFu);
    mdec_write_command_word((1u << 29) | (2u << 27) | (1u << 26) | (1u << 25) | 3);   // 6 halfwords
    EXPECT_EQ(mdec_status_read(CONTROL), 0xB5840002u);   // busy, collecting, 3 words left - 1
    mdec_write_command_word(0xFE000000);
    EXPECT_EQ(mdec_status_read(CONTROL) & 0xFFFF, 1u);
    mdec_write_command_word(0xFE000000);
    mdec_write_command_word(0xFE000000);   // ends: all padding, nothing out
    EXPECT_EQ(mdec_status_read(CONTROL), 0x95840000u | 0xFFFF);
    tables(1, 1);
    decode(sample_macroblock(2), 2);
    const u32 s = mdec_status_read(CONTROL);
    EXPECT_TRUE(s & (1u << 27));    // output waiting, requested
    EXPECT_FALSE(s & (1u << 28));   // input not wanted while output waits
    EXPECT_TRUE(s & (1u << 30));
    EXPECT_FALSE(s & (1u << 31));
    // The chunk must be saved after the read above, since it is that read's value which offset 12
    // has to hold.
    EXPECT_EQ(s, chunk32(chunk(), 12));   // last status kept
    // Control reset: output dropped, tables kept.
    mdec_control_write(CONTROL, 0x80000000);
    // The request enables are gone too: bit 28 is clear again although nothing wrote the control
    // register since.
    EXPECT_EQ(mdec_status_read(CONTROL), 0x8604FFFFu);
    decode(sample_macroblock(2), 2);
    EXPECT_EQ(read_all().size(), 768u);
    EXPECT_EQ(mdec_dma_read_word(), 0u);   // past the end
    EXPECT_EQ(chunk32(chunk(), 44), 1u);
}

TEST_F(Mdec, CommandsWithoutParametersOnlySetFlags) {
    mdec_write_command_word((5u << 29) | (1u << 27) | (1u << 26));
    EXPECT_EQ(mdec_status_read(CONTROL), 0x8304FFFFu);   // 8-bit, signed, idle
    // The count cannot be assumed to start at 0 in a test, so it is compared with an earlier
    // reading.
    const u32 decodes = mdec_get_decode_count();   // kept across resets
    mdec_write_command_word(1u << 29);   // decode of length 0 ends at once
    EXPECT_EQ(mdec_get_decode_count(), decodes);
    EXPECT_FALSE(mdec_status_read(CONTROL) & (1u << 29));
}

TEST_F(Mdec, DmaWordRunsStopAtOutput) {
    tables(1, 1);
    std::vector<u16> p = sample_macroblock(4);
    // Padded here as decode() would do it, so that the reference sees the same halfwords as the
    // device.
    if (p.size() & 1) p.push_back(0xFE00);
    std::vector<u32> words;
    words.push_back((1u << 29) | (2u << 27) | (u32)(p.size() / 2));
    for (size_t i = 0; i < p.size(); i += 2) words.push_back(p[i] | (u32)p[i + 1] << 16);
    words.push_back((1u << 29) | 1);   // a second command waits behind the output
    EXPECT_TRUE(mdec_dma_in_ready());
    // The call returns how many words it took. The decode runs on its last parameter word, and the
    // waiting output then keeps the second command from being accepted until read_all() has
    // drained it.
    EXPECT_EQ(mdec_dma_write_words(words.data(), (u32)words.size()), (u32)words.size() - 1);
    EXPECT_FALSE(mdec_dma_in_ready());
    EXPECT_EQ(mdec_dma_write_words(words.data() + words.size() - 1, 1), 0u);
    EXPECT_EQ(read_all(), ref.colour(p, true, false, false));
    EXPECT_TRUE(mdec_dma_in_ready());
}

TEST_F(Mdec, RecentActivity) {
    EXPECT_FALSE(mdec_is_recently_active(30));
    tables(1, 1);
    const u32 decodes = mdec_get_decode_count();
    cycle_counter = 1000;
    decode(sample_macroblock(1), 1);   // monochrome does not count
    EXPECT_FALSE(mdec_is_recently_active(30));
    // The monochrome output is still unread at this point. A direct command write is taken
    // regardless, unlike a DMA write, and both decodes are counted.
    decode(sample_macroblock(1), 2);
    EXPECT_EQ(mdec_get_decode_count(), decodes + 2);
    // One unit of the argument is 338688 cycles, and half a unit of slack is still accepted.
    // Exactly 30 and a half units after the decode counts as recent; one cycle more does not.
    cycle_counter = 1000 + 30ull * 338688 + 169344;
    EXPECT_TRUE(mdec_is_recently_active(30));
    ++cycle_counter;
    EXPECT_FALSE(mdec_is_recently_active(30));
}

TEST_F(Mdec, StateRoundTripMidCommandAndWithOutput) {
    tables(2, 3);
    cycle_counter = 5000;
    decode(sample_macroblock(5), 2);
    (void)mdec_dma_read_word();
    // The chunk stores the age of the last decode, 9000 - 5000 = 4000 cycles, rather than its
    // absolute time. The clock must stay put for the saved and reloaded chunks to compare equal.
    cycle_counter = 9000;
    const std::vector<u8> with_output = chunk();
    mdec_reset();
    ASSERT_TRUE(mdec_load_state(with_output.data(), (u32)with_output.size()));
    EXPECT_EQ(chunk(), with_output);
    EXPECT_EQ(chunk32(chunk(), 332), 4000u);
    EXPECT_TRUE(mdec_is_recently_active(0));

    mdec_write_command_word((1u << 29) | (2u << 27) | 100);
    mdec_write_command_word(0x00010002);
    const std::vector<u8> mid = chunk();
    // The fixed part is 340 bytes, followed by the one parameter word sent so far and then the
    // output bytes.
    EXPECT_EQ(mid.size(), 340u + 4 + chunk32(mid, 328));
    mdec_reset();
    ASSERT_TRUE(mdec_load_state(mid.data(), (u32)mid.size()));
    EXPECT_EQ(chunk(), mid);
}

TEST_F(Mdec, RestoredLongCommandStillFitsItsBuffer) {
    // A decode command collecting the largest parameter block possible:
    // every remaining parameter must land inside the buffer.
    std::vector<u8> s = chunk();
    auto put = [&](u32 off, u32 v) { for (int i = 0; i < 4; ++i) s[off + i] = (u8)(v >> (8 * i)); };
    // The state is patched by hand into a command of 0xFFFF words that has received nothing yet.
    // The capacity at offset 8 counts halfwords, hence twice that number.
    put(4, (1u << 29) | (2u << 27) | 0xFFFF);
    put(8, 2 * 0xFFFF);
    s[64] = 1;   // busy
    ASSERT_TRUE(mdec_load_state(s.data(), (u32)s.size()));
    const u32 decodes = mdec_get_decode_count();
    // Exactly as many words as the command wants: the last one must start the decode, clear the
    // busy bit and raise the count by one.
    for (u32 i = 0; i < 0xFFFF; ++i) mdec_write_command_word(0xFE00FE00);
    EXPECT_FALSE(mdec_status_read(CONTROL) & (1u << 29));
    EXPECT_EQ(mdec_get_decode_count(), decodes + 1);
}

TEST_F(Mdec, DamagedStatesAreRefusedWithoutChanges) {
    tables(2, 3);
    mdec_write_command_word((1u << 29) | (2u << 27) | 8);
    mdec_write_command_word(0x12345678);
    const std::vector<u8> good = chunk();
    ASSERT_EQ(good.size(), 344u);
    struct Case { const char* what; u32 off; u32 value; int width; };
    // Each row breaks one field of a valid chunk with 2 parameter halfwords and no output. The
    // largest legal capacity is 2 * 0xFFFF = 131070, so 0x20000 is just above it, and a capacity
    // of 1 is below the 2 halfwords already stored.
    const Case cases[] = {
        {"version 3", 0, 3, 4},
        {"version 0", 0, 0, 4},
        {"capacity beyond any command", 8, 0x20000, 4},
        {"capacity below its count", 8, 1, 4},
        {"output position past its length", 48, 4, 4},
        {"output depth 4", 62, 4, 1},
        {"current block 8", 63, 8, 1},
        {"busy flag 2", 64, 2, 1},
        {"signed flag 2", 61, 2, 1},
        {"request flag 2", 67, 2, 1},
        {"output length beyond the chunk", 328, 8, 4},
        {"parameter count beyond the chunk", 324, 4, 4},
    };
    for (const Case& c : cases) {
        std::vector<u8> bad = good;
        for (int i = 0; i < c.width; ++i) bad[c.off + i] = (u8)(c.value >> (8 * i));
        // Validation and loading must agree, and a refused load must leave the device as it was,
        // so all checks have to come before the first change.
        EXPECT_FALSE(mdec_validate_state(bad.data(), (u32)bad.size())) << c.what;
        EXPECT_FALSE(mdec_load_state(bad.data(), (u32)bad.size())) << c.what;
        EXPECT_EQ(chunk(), good) << c.what;
    }
    // One byte short of the 340-byte fixed part.
    EXPECT_FALSE(mdec_load_state(good.data(), 339));
    EXPECT_EQ(chunk(), good);
    EXPECT_TRUE(mdec_validate_state(good.data(), (u32)good.size()));
}

TEST_F(Mdec, ReadingTheLastTwoBytes) {
    std::vector<u8> s = chunk();
    // The chunk grows by six output bytes after the fixed part, a length that is not a whole
    // number of words.
    s.resize(346);
    s[328] = 6;   // out_len
    for (int i = 0; i < 6; ++i) s[340 + i] = (u8)(0xA1 + i);
    ASSERT_TRUE(mdec_load_state(s.data(), (u32)s.size()));
    EXPECT_EQ(mdec_dma_read_word(), 0xA4A3A2A1u);
    // The data register continues where the DMA read stopped, and the missing upper bytes read as
    // 0. Once the output is used up, both its length and its position go back to 0.
    EXPECT_EQ(mdec_status_read(DATA), 0x0000A6A5u);
    EXPECT_FALSE(mdec_dma_out_ready());
    EXPECT_EQ(chunk32(chunk(), 328), 0u);
    EXPECT_EQ(chunk32(chunk(), 48), 0u);
}

TEST_F(Mdec, Version1AgeOfOneThousandMeansNone) {
    std::vector<u8> s = chunk();
    s[0] = 1;
    cycle_counter = 50000;
    // The age is a 64-bit field. In a version 1 chunk the value 1000 stands for no activity, so
    // even a wide limit finds none; the same bytes under version 2 are a real age of 1000 cycles.
    for (int i = 0; i < 8; ++i) s[332 + i] = (u8)(1000ull >> (8 * i));
    ASSERT_TRUE(mdec_load_state(s.data(), (u32)s.size()));
    EXPECT_FALSE(mdec_is_recently_active(100));
    s[0] = 2;
    ASSERT_TRUE(mdec_load_state(s.data(), (u32)s.size()));
    EXPECT_TRUE(mdec_is_recently_active(0));
}

}  // namespace
