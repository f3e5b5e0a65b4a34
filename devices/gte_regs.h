// devices/gte_regs.h: register numbers, FLAG bits and the stored forms of
// the GTE register file, shared by the register moves and the commands.
#pragma once
#include "platform/types.h"

// Data registers (CpuContext.gte_data).
enum : u32 {
    GTE_VXY0 = 0, GTE_VZ0 = 1, GTE_VXY1 = 2, GTE_VZ1 = 3, GTE_VXY2 = 4, GTE_VZ2 = 5,
    GTE_RGBC = 6, GTE_OTZ = 7, GTE_IR0 = 8, GTE_IR1 = 9, GTE_IR2 = 10, GTE_IR3 = 11,
    GTE_SXY0 = 12, GTE_SXY1 = 13, GTE_SXY2 = 14, GTE_SXYP = 15,
    GTE_SZ0 = 16, GTE_SZ1 = 17, GTE_SZ2 = 18, GTE_SZ3 = 19,
    GTE_RGB0 = 20, GTE_RGB1 = 21, GTE_RGB2 = 22, GTE_RES1 = 23,
    GTE_MAC0 = 24, GTE_MAC1 = 25, GTE_MAC2 = 26, GTE_MAC3 = 27,
    GTE_IRGB = 28, GTE_ORGB = 29, GTE_LZCS = 30, GTE_LZCR = 31,
};

// Control registers (CpuContext.gte_ctrl). Matrices take five words: pairs
// of 16-bit elements row by row (first element in the low half), the ninth
// element alone in the fifth word.
enum : u32 {
    GTE_RT = 0, GTE_TRX = 5, GTE_TRY = 6, GTE_TRZ = 7,
    GTE_LLM = 8, GTE_RBK = 13, GTE_GBK = 14, GTE_BBK = 15,
    GTE_LCM = 16, GTE_RFC = 21, GTE_GFC = 22, GTE_BFC = 23,
    GTE_OFX = 24, GTE_OFY = 25, GTE_H = 26, GTE_DQA = 27, GTE_DQB = 28,
    GTE_ZSF3 = 29, GTE_ZSF4 = 30, GTE_FLAG = 31,
};

// Control registers holding one 16-bit value (RT33, L33, LB3, H, DQA, ZSF3,
// ZSF4), one bit per register number: stored and read back sign-extended.
constexpr u32 GTE_CTRL_16BIT_MASK = 0x6C101010u;

// FLAG (control register 31). Every command starts with all bits clear.
constexpr u32 GTE_FLAG_MAC_POS(u32 row) { return 1u << (30 - row); }  // row 0..2: 44-bit sum above 2^43-1
constexpr u32 GTE_FLAG_MAC_NEG(u32 row) { return 1u << (27 - row); }  // row 0..2: 44-bit sum below -2^43
constexpr u32 GTE_FLAG_IR(u32 row) { return 1u << (24 - row); }       // row 0..2: IR1..IR3 clamped
constexpr u32 GTE_FLAG_COLOUR(u32 ch) { return 1u << (21 - ch); }     // ch 0..2: R, G, B clamped to 0..255
constexpr u32 GTE_FLAG_SZ_OTZ = 1u << 18;   // SZ3 or OTZ clamped to 0..0xFFFF
constexpr u32 GTE_FLAG_DIVIDE = 1u << 17;   // perspective division overflow (H >= 2 * SZ3)
constexpr u32 GTE_FLAG_MAC0_POS = 1u << 16; // MAC0 result above 0x7FFFFFFF
constexpr u32 GTE_FLAG_MAC0_NEG = 1u << 15; // MAC0 result below -0x80000000
constexpr u32 GTE_FLAG_SX2 = 1u << 14;      // SX2 clamped to -0x400..0x3FF
constexpr u32 GTE_FLAG_SY2 = 1u << 13;      // SY2 clamped to -0x400..0x3FF
constexpr u32 GTE_FLAG_IR0 = 1u << 12;      // IR0 clamped to 0..0x1000
constexpr u32 GTE_FLAG_WRITABLE = 0x7FFFF000u;
constexpr u32 GTE_FLAG_ERROR_MASK = 0x7F87E000u;  // the bits whose OR is bit 31
constexpr u32 GTE_FLAG_SUMMARY = 1u << 31;

// FLAG as it is stored: bits 0-11 zero, bit 31 the OR of the error bits.
inline u32 gte_flag_with_summary(u32 flag) {
    flag &= GTE_FLAG_WRITABLE;
    return (flag & GTE_FLAG_ERROR_MASK) ? flag | GTE_FLAG_SUMMARY : flag;
}

inline u32 gte_sext16(u32 v) { return (u32)(s32)(s16)(u16)v; }
inline u32 gte_zext16(u32 v) { return v & 0xFFFFu; }
inline s32 gte_lo16(u32 v) { return (s16)(u16)v; }
inline s32 gte_hi16(u32 v) { return (s16)(u16)(v >> 16); }

// ORGB packing: each IR gives 0 when <= 0, 31 when >= 0xF80, else IR >> 7
// (which is IR >> 7 clamped to 0..31).
inline u32 gte_orgb_channel(s32 ir) {
    s32 v = ir >> 7;
    v = v < 0 ? 0 : v;
    return (u32)(v > 31 ? 31 : v);
}
inline u32 gte_pack_orgb(s32 ir1, s32 ir2, s32 ir3) {
    return gte_orgb_channel(ir1) | gte_orgb_channel(ir2) << 5 | gte_orgb_channel(ir3) << 10;
}

// LZCR: how many leading bits of LZCS equal its bit 31 (1..32).
inline u32 gte_count_leading(u32 lzcs) {
    u32 v = (lzcs & 0x80000000u) ? ~lzcs : lzcs;
    return v == 0 ? 32u : (u32)__builtin_clz(v);
}
