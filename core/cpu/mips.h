// MIPS R3000A instruction semantics, defined once: the instruction fields,
// the registers each instruction's issue step touches, the ALU and shift
// results, the multiply/divide results and the unaligned-access merges.
// The interpreter, the per-unit helpers of translated code
// (core/abi/unit_support.h) and the translator (tools/recompiler, which
// emits calls to these) all use them; core/cpu/mips_decode.h decodes a
// whole word for the translator and the tools.
//
// Where translated and interpreted code differ by design:
// - Overflow. ADD, ADDI and SUB in translated code trap on signed overflow
//   before the register is written (add_overflows/sub_overflows, then the
//   fatal exc_overflow). The interpreter traps no overflow: it writes the
//   wrapped result, as ADDU/ADDIU/SUBU do.
// - Address errors. The interpreter raises the guest's address-error
//   exception (cause 4 for loads and jumps, 5 for stores; EPC, BadVAddr,
//   the vector) for a misaligned LH/LHU/LW/SH/SW and JR/JALR target.
//   Translated BIOS code ends the run (exc_address_error) on a misaligned
//   LH/LHU/LW/SH/SW; translated game code checks no alignment.
// Everything here is the same on both paths.
#pragma once
#include "platform/types.h"

#define MIPS_INLINE static inline __attribute__((always_inline, unused))

namespace mips {

// Fields of an instruction word.
MIPS_INLINE constexpr u32 opcode(u32 w) { return w >> 26; }
MIPS_INLINE constexpr u32 rs(u32 w) { return (w >> 21) & 31; }
MIPS_INLINE constexpr u32 rt(u32 w) { return (w >> 16) & 31; }
MIPS_INLINE constexpr u32 rd(u32 w) { return (w >> 11) & 31; }
MIPS_INLINE constexpr u32 sa(u32 w) { return (w >> 6) & 31; }
MIPS_INLINE constexpr u32 funct(u32 w) { return w & 0x3F; }
MIPS_INLINE constexpr u32 imm_signed(u32 w) { return (u32)(i32)(s16)(w & 0xFFFF); }
MIPS_INLINE constexpr u32 imm_unsigned(u32 w) { return w & 0xFFFF; }
MIPS_INLINE constexpr u32 code20(u32 w) { return (w >> 6) & 0xFFFFF; }   // SYSCALL and BREAK
MIPS_INLINE constexpr u32 branch_target(u32 w, u32 pc) { return pc + 4 + (imm_signed(w) << 2); }
MIPS_INLINE constexpr u32 jump_target(u32 w, u32 pc) { return ((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2); }

// Branches and jumps: REGIMM, J, JAL, BEQ..BGTZ, JR and JALR.
MIPS_INLINE constexpr bool is_control_transfer(u32 w) {
    const u32 op = opcode(w);
    return (op >= 1 && op <= 7) || (op == 0 && (w & 0x3E) == 8);
}

// Registers the issue step ends the load overlap of, by primary opcode and
// SPECIAL function: bit 0 rs, bit 1 rt, bit 2 rd, bit 3 r31.
enum : u8 { TOUCH_RS = 1, TOUCH_RT = 2, TOUCH_RD = 4, TOUCH_RA = 8 };
inline constexpr u8 k_touch_primary[64] = {
    0, 1, 0, 8, 3, 3, 1, 1, 3, 3, 3, 3, 3, 3, 3, 2,   // 0x00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // 0x10
    1, 1, 1, 1, 1, 1, 1, 0, 3, 3, 3, 3, 0, 0, 3, 0,   // 0x20
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // 0x30
};
inline constexpr u8 k_touch_special[64] = {
    6, 0, 6, 6, 7, 0, 7, 7, 5, 5, 0, 0, 0, 0, 0, 0,   // 0x00
    4, 1, 4, 1, 0, 0, 0, 0, 3, 3, 3, 3, 0, 0, 0, 0,   // 0x10
    7, 7, 7, 7, 7, 7, 7, 7, 0, 0, 7, 7, 0, 0, 0, 0,   // 0x20
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // 0x30
};
// The TOUCH_* bits of a word (BLTZAL and BGEZAL also link r31).
MIPS_INLINE constexpr u32 touch_bits(u32 w) {
    const u32 op = opcode(w);
    if (op == 0) return k_touch_special[funct(w)];
    u32 t = k_touch_primary[op];
    if (op == 1 && (rt(w) & 0x1E) == 0x10) t |= TOUCH_RA;
    return t;
}
// The same as a register mask (bit r; r0 never set).
MIPS_INLINE constexpr u32 touch_mask(u32 w) {
    const u32 t = touch_bits(w);
    const u32 m = ((t & 1) << rs(w)) | (((t >> 1) & 1) << rt(w)) | (((t >> 2) & 1) << rd(w)) | ((t >> 3) << 31);
    return m & ~1u;
}

// ALU and shift results (a = rs, b = rt; immediates as the word holds them).
MIPS_INLINE constexpr u32 sll(u32 b, u32 s) { return b << (s & 31); }
MIPS_INLINE constexpr u32 srl(u32 b, u32 s) { return b >> (s & 31); }
MIPS_INLINE constexpr u32 sra(u32 b, u32 s) { return (u32)((i32)b >> (s & 31)); }
MIPS_INLINE constexpr u32 addu(u32 a, u32 b) { return a + b; }
MIPS_INLINE constexpr u32 subu(u32 a, u32 b) { return a - b; }
MIPS_INLINE constexpr u32 and_(u32 a, u32 b) { return a & b; }
MIPS_INLINE constexpr u32 or_(u32 a, u32 b) { return a | b; }
MIPS_INLINE constexpr u32 xor_(u32 a, u32 b) { return a ^ b; }
MIPS_INLINE constexpr u32 nor(u32 a, u32 b) { return ~(a | b); }
MIPS_INLINE constexpr u32 slt(u32 a, u32 b) { return (i32)a < (i32)b ? 1u : 0u; }
MIPS_INLINE constexpr u32 sltu(u32 a, u32 b) { return a < b ? 1u : 0u; }
MIPS_INLINE constexpr u32 lui(u32 imm16) { return imm16 << 16; }

// Signed add and subtract that report overflow (*v is then the wrapped
// result, which translated code never writes; see above).
MIPS_INLINE bool add_overflows(u32 a, u32 b, u32* v) {
    i32 r;
    const bool o = __builtin_add_overflow((i32)a, (i32)b, &r);
    *v = (u32)r;
    return o;
}
MIPS_INLINE bool sub_overflows(u32 a, u32 b, u32* v) {
    i32 r;
    const bool o = __builtin_sub_overflow((i32)a, (i32)b, &r);
    *v = (u32)r;
    return o;
}

// Multiply and divide: the new HI and LO. Division by zero and the one
// signed overflow give the console's fixed results instead of trapping.
MIPS_INLINE void mult(u32 a, u32 b, u32* hi, u32* lo) {
    const u64 p = (u64)((s64)(i32)a * (s64)(i32)b);
    *hi = (u32)(p >> 32);
    *lo = (u32)p;
}
MIPS_INLINE void multu(u32 a, u32 b, u32* hi, u32* lo) {
    const u64 p = (u64)a * b;
    *hi = (u32)(p >> 32);
    *lo = (u32)p;
}
MIPS_INLINE void div(u32 a, u32 b, u32* hi, u32* lo) {
    if (b == 0) {
        *lo = (i32)a >= 0 ? 0xFFFFFFFFu : 1u;
        *hi = a;
    } else if (a == 0x80000000u && b == 0xFFFFFFFFu) {
        *lo = 0x80000000u;
        *hi = 0;
    } else {
        *lo = (u32)((i32)a / (i32)b);
        *hi = (u32)((i32)a % (i32)b);
    }
}
MIPS_INLINE void divu(u32 a, u32 b, u32* hi, u32* lo) {
    if (b == 0) {
        *lo = 0xFFFFFFFFu;
        *hi = a;
    } else {
        *lo = a / b;
        *hi = a % b;
    }
}

// Unaligned word accesses, merged little-endian: m is the aligned memory
// word, reg the register, b = address & 3. LWL/LWR give the new register,
// SWL/SWR the word to store.
MIPS_INLINE constexpr u32 lwl(u32 m, u32 reg, u32 b) {
    return b == 3 ? m : (m << (24 - 8 * b)) | (reg & (0x00FFFFFFu >> (8 * b)));
}
MIPS_INLINE constexpr u32 lwr(u32 m, u32 reg, u32 b) {
    return b == 0 ? m : (m >> (8 * b)) | (reg & (0xFFFFFF00u << (24 - 8 * b)));
}
MIPS_INLINE constexpr u32 swl(u32 m, u32 reg, u32 b) {
    return b == 3 ? reg : (m & (0xFFFFFF00u << (8 * b))) | (reg >> (24 - 8 * b));
}
MIPS_INLINE constexpr u32 swr(u32 m, u32 reg, u32 b) {
    return b == 0 ? reg : (m & (0x00FFFFFFu >> (24 - 8 * b))) | (reg << (8 * b));
}

// RFE pops the interrupt-enable/mode stack: bits 5..4 stay, 3..0 take 5..2.
MIPS_INLINE constexpr u32 rfe_status(u32 sr) { return (sr & ~0xFu) | ((sr >> 2) & 0xFu); }
// MTC0 to Cause changes only the two software-interrupt bits.
MIPS_INLINE constexpr u32 cause_write(u32 cause, u32 v) { return (cause & ~0x300u) | (v & 0x300u); }

}  // namespace mips
