// devices/gte_divide.h: the perspective division of RTPS/RTPT, H / SZ3 as
// an unsigned 1.16 quotient, done the way the console does it (a 257-entry
// reciprocal table and two Newton-Raphson steps). Its results are
// deliberately approximate: they are not always the rounded quotient.
#pragma once
#include <algorithm>
#include <array>

#include "devices/gte_regs.h"

extern const std::array<u8, 257> gte_unr_table;

// q for projection distance h (0..0xFFFF) and depth sz3 (0..0xFFFF). When
// h >= 2 * sz3 the quotient would not fit: q = 0x1FFFF and the division
// flag is added to *flag. The arithmetic has no branch: the overflowing
// case divides a stand-in depth (any normalised value keeps the table index
// in range) and its result is then replaced. The compiler makes that one
// choice a jump, predicted right nearly always; forcing it into masks was
// measured slower.
inline u32 gte_divide(u32 h, u32 sz3, u32* flag) {
    const bool over = h >= sz3 * 2;
    const u32 s = over ? 0x8000u : sz3;          // nonzero, so the shift below is defined
    const u32 z = (u32)__builtin_clz(s) - 16;    // leading zeros as a 16-bit value
    u64 d = (u64)(s << z);                       // 0x8000..0xFFFF
    const u64 n = (u64)h << z;
    const u64 u = gte_unr_table[(d - 0x7FC0) >> 7] + 0x101u;
    d = (0x2000080u - d * u) >> 8;
    d = (0x80u + d * u) >> 8;
    const u64 q = std::min<u64>((n * d + 0x8000u) >> 16, 0x1FFFF);
    *flag |= over ? GTE_FLAG_DIVIDE : 0u;
    return over ? 0x1FFFFu : (u32)q;
}
