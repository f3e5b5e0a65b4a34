// devices/gte_math.h: the arithmetic shared by the GTE commands: the 44-bit
// MAC accumulators with their overflow flags, the saturations, matrix times
// vector, and the colour FIFO push.
//
// A command reads its inputs from the 16-bit fields of the register words,
// keeps intermediate MAC and IR values in locals, and stores each result
// register in its canonical form. FLAG accumulates in GteOp::flag and is
// stored once at the end of the command.
#pragma once
#include <algorithm>
#include <cstddef>

#include "core/abi/cpu_context.h"
#include "devices/gte_regs.h"
#include "devices/pgxp.h"

// Sixteen bytes, so that it travels to the commands in two host registers.
struct GteOp {
    u32* d;          // data registers; the control registers follow them
    u32 flag;        // FLAG bits raised so far by this command
    u16 shift;       // 12 when sf is set, else 0
    s16 ir_low;      // IR lower bound: 0 when lm is set, else -0x8000
    u32* c() const { return d + 32; }   // control registers
};
static_assert(sizeof(GteOp) == 16);
static_assert(offsetof(CpuContext, gte_ctrl) == offsetof(CpuContext, gte_data) + 32 * sizeof(u32));

inline GteOp gte_op_begin(CpuContext* ctx, u32 command) {
    GteOp op;
    op.d = ctx->gte_data;
    op.flag = 0;
    op.shift = (command >> 19 & 1) ? 12 : 0;
    op.ir_low = (command >> 10 & 1) ? 0 : -0x8000;
    return op;
}

inline s64 gte_shl(s64 v, int n) { return (s64)((u64)v << n); }

// A FLAG bit from a condition without a jump: the comparison's 0 or 1
// times the bit. Overflow and saturation depend on the data (a light behind
// a face, a colour past white), so jumps on them would be mispredicted just
// when a scene is full of them.
inline u32 gte_bit_if(bool c, u32 bit) { return (u32)c * bit; }

constexpr s64 GTE_MAC_MAX = 0x7FFFFFFFFFFll;    // 2^43 - 1
constexpr s64 GTE_MAC_MIN = -0x80000000000ll;   // -2^43

// One addition into a MAC1-3 accumulator (row 0..2): flags the 44-bit
// overflow and wraps the running value to 44 bits, both without a jump.
// Most sums never come here: a command whose translations are inside
// gte_translation_exact cannot overflow and adds plainly.
inline s64 gte_acc(GteOp& op, u32 row, s64 v) {
    op.flag |= gte_bit_if(v > GTE_MAC_MAX, GTE_FLAG_MAC_POS(row)) | gte_bit_if(v < GTE_MAC_MIN, GTE_FLAG_MAC_NEG(row));
    return gte_shl(v, 20) >> 20;
}

// MACn from an accumulator: shifted by sf, cut to its low 32 bits. Every
// later use in the command (IR clamp, colour push) sees this 32-bit value.
inline s32 gte_mac(const GteOp& op, s64 acc) { return (s32)(u32)(u64)(acc >> op.shift); }

// v clamped to lo..hi, bit added to flag when it had to be: conditional
// moves and a comparison, no jump.
inline s32 gte_clamp(u32& flag, s64 v, s64 lo, s64 hi, u32 bit) {
    const s64 c = std::min(std::max(v, lo), hi);
    flag |= gte_bit_if(c != v, bit);
    return (s32)c;
}

// v - lo without overflow: v lies in lo..lo+span when this is at most span.
inline u32 gte_offset(s32 v, s32 lo) { return (u32)v - (u32)lo; }

inline s32 gte_sat_ir(GteOp& op, u32 row, s32 v, s32 low) {
    return gte_clamp(op.flag, v, low, 0x7FFF, GTE_FLAG_IR(row));
}

// IR from a MAC under the lower bound low (0 or -0x8000). A value in range
// costs one comparison and one jump, taken the same way nearly always; the
// clamp and its flag are done without a jump. (One test per value measured
// faster than one test of the three values' OR, as with the colours below:
// here the next stage waits for the IR values.)
inline s32 gte_ir(GteOp& op, u32 row, s32 mac, s32 low) {
    if (__builtin_expect(gte_offset(mac, low) <= (u32)(0x7FFF - low), 1)) return mac;
    return gte_sat_ir(op, row, mac, low);
}

// IR1-IR3 from MAC1-3 under lm.
inline void gte_set_ir(GteOp& op, const s32 mac[3], s32 ir[3]) {
    for (u32 r = 0; r < 3; ++r) ir[r] = gte_ir(op, r, mac[r], op.ir_low);
}

// MAC0 results (NCLIP, AVSZ, depth cue): flags beyond signed 32 bits.
inline void gte_flag_mac0(GteOp& op, s64 v) {
    op.flag |= gte_bit_if(v > 0x7FFFFFFFll, GTE_FLAG_MAC0_POS) | gte_bit_if(v < -0x80000000ll, GTE_FLAG_MAC0_NEG);
}

// Elements held at the width of the sums they enter.
struct GteMatrix {
    s64 m[3][3];
};

// A matrix from five control registers starting at base.
inline GteMatrix gte_matrix(const u32* c, u32 base) {
    GteMatrix x;
    x.m[0][0] = gte_lo16(c[base]);
    x.m[0][1] = gte_hi16(c[base]);
    x.m[0][2] = gte_lo16(c[base + 1]);
    x.m[1][0] = gte_hi16(c[base + 1]);
    x.m[1][1] = gte_lo16(c[base + 2]);
    x.m[1][2] = gte_hi16(c[base + 2]);
    x.m[2][0] = gte_lo16(c[base + 3]);
    x.m[2][1] = gte_hi16(c[base + 3]);
    x.m[2][2] = gte_lo16(c[base + 4]);
    return x;
}

// Vector n (0..2) of V0-V2.
inline void gte_vertex(const u32* d, u32 n, s32 v[3]) {
    v[0] = gte_lo16(d[n * 2]);
    v[1] = gte_hi16(d[n * 2]);
    v[2] = gte_lo16(d[n * 2 + 1]);
}

inline void gte_ir_vector(const u32* d, s32 v[3]) {
    v[0] = gte_lo16(d[GTE_IR1]);
    v[1] = gte_lo16(d[GTE_IR2]);
    v[2] = gte_lo16(d[GTE_IR3]);
}

// Translation * 4096 + p0 + p1 + p2 for output row 0..2, the 44-bit
// overflow checked (and the sum wrapped) after each product.
s64 gte_row_checked(u32& flag, u32 row, s64 acc, s64 p0, s64 p1, s64 p2);

// A product of two 16-bit values is at most 2^30, so unless the translation
// comes within three of those of the 44-bit limit no partial sum can leave
// 44 bits and the plain sum is exact.
inline bool gte_translation_exact(s32 t) { return t > -0x7FF40000 && t < 0x7FF40000; }

// One row of translation * 4096 + M x v. Exact: the command has checked
// once that its translations keep every partial sum within 44 bits.
template <bool Exact = false>
inline s64 gte_row(GteOp& op, u32 row, s32 t, const s64 m[3], const s32 v[3]) {
    s64 acc = (s64)t * 4096;
    s64 p0 = m[0] * v[0], p1 = m[1] * v[1], p2 = m[2] * v[2];
    if (Exact || __builtin_expect(gte_translation_exact(t), 1)) return acc + p0 + p1 + p2;
    return gte_row_checked(op.flag, row, acc, p0, p1, p2);
}

// MAC1-3 = (T * 4096 + M x v) >> sf, t may be null for no translation.
template <bool Exact = false>
inline void gte_mat_vec(GteOp& op, const GteMatrix& m, const u32* t, const s32 v[3], s32 mac[3]) {
    for (u32 r = 0; r < 3; ++r) mac[r] = gte_mac(op, gte_row<Exact>(op, r, t ? (s32)t[r] : 0, m.m[r], v));
}

// Stores MAC1-3 and IR1-IR3 (with IRGB/ORGB, which mirror IR1-IR3).
inline void gte_store_mac_ir(GteOp& op, const s32 mac[3], const s32 ir[3]) {
    u32* d = op.d;
    d[GTE_MAC1] = (u32)mac[0];
    d[GTE_MAC2] = (u32)mac[1];
    d[GTE_MAC3] = (u32)mac[2];
    d[GTE_IR1] = (u32)ir[0];
    d[GTE_IR2] = (u32)ir[1];
    d[GTE_IR3] = (u32)ir[2];
    d[GTE_IRGB] = d[GTE_ORGB] = gte_pack_orgb(ir[0], ir[1], ir[2]);
}

// Colour FIFO: RGB0 <- RGB1 <- RGB2 <- (MAC >> 4 clamped to 0..255, the
// code byte of RGBC). The three channels are tested at once: each is in
// range when it has no bit above 0xFF, so their OR tells. Nothing later in
// the command waits for this test.
inline void gte_push_colour(GteOp& op, const s32 mac[3]) {
    u32* d = op.d;
    u32 c[3];
    for (u32 ch = 0; ch < 3; ++ch) c[ch] = (u32)(mac[ch] >> 4);
    if (__builtin_expect((c[0] | c[1] | c[2]) > 0xFF, 0))
        for (u32 ch = 0; ch < 3; ++ch) c[ch] = (u32)gte_clamp(op.flag, (s32)c[ch], 0, 0xFF, GTE_FLAG_COLOUR(ch));
    d[GTE_RGB0] = d[GTE_RGB1];
    d[GTE_RGB1] = d[GTE_RGB2];
    d[GTE_RGB2] = c[0] | c[1] << 8 | c[2] << 16 | (d[GTE_RGBC] & 0xFF000000u);
}

// Colour and general commands (gte_colour.cpp). Each leaves its results
// in the registers and returns the FLAG bits it raised. The working state
// is passed by value so that it stays in host registers.
u32 gte_op_dpcs(GteOp op);
u32 gte_op_dpct(GteOp op);
u32 gte_op_intpl(GteOp op);
u32 gte_op_ncds(GteOp op, u32 count);
u32 gte_op_cdp(GteOp op);
u32 gte_op_nccs(GteOp op, u32 count);
u32 gte_op_cc(GteOp op);
u32 gte_op_ncs(GteOp op, u32 count);
u32 gte_op_dcpl(GteOp op);
u32 gte_op_op(GteOp op);
u32 gte_op_sqr(GteOp op);
u32 gte_op_gpf(GteOp op);
u32 gte_op_gpl(GteOp op);

// The end of every command, before its cost is charged: FLAG stored, the
// precision layer told (it does nothing while tracking is off).
inline void gte_end_command(CpuContext* ctx, u32 function, u32 flag, bool native_run) {
    ctx->gte_ctrl[GTE_FLAG] = gte_flag_with_summary(flag);
    if (!native_run && pgxp_hooks_active) pgxp_note_gte_command(function);
}

// Transforms and depth commands (gte_transform.cpp).
// RTPS (count 1) or RTPT (count 3) from start to end, the widescreen
// engine's vertex count before and the view-vertex capture after: only
// these commands keep vertex records, and the rest need not carry the room
// for them. Returns the new ready stamp.
u64 gte_op_rtp(GteOp op, CpuContext* ctx, u32 count, bool native_run);
u32 gte_op_nclip(GteOp op, const CpuContext* ctx);
u32 gte_op_avsz(GteOp op, u32 zsf_reg, u32 first_sz);
u32 gte_op_mvmva(GteOp op, u32 command, bool native_run);
