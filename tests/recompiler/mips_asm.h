// Instruction encoders for hand-assembled test fixtures.
#pragma once
#include "platform/types.h"

namespace asm_mips {

// Packs register numbers and immediates into MIPS machine words at compile time, so a test can
// write a guest program as a list of calls. Most encoders pass through r_type or i_type, which do
// little more than shift fields into place. Register numbers are not masked, so one above 31
// spills into the neighbouring field. Arguments follow assembly order: destination first in
// arithmetic, base register last in loads and stores.
enum : u32 { zero = 0, at = 1, v0 = 2, v1 = 3, a0 = 4, a1 = 5, a2 = 6, a3 = 7, t0 = 8, t1 = 9, t2 = 10,
             s0 = 16, s1 = 17, s2 = 18, t9 = 25, k0 = 26, gp = 28, sp = 29, ra = 31 };

// Opcode 0 stays implicit and fn picks the operation: addu(v0, t0, t0) gives 0x01081021.
constexpr u32 r_type(u32 rs, u32 rt, u32 rd, u32 sa, u32 fn) { return rs << 21 | rt << 16 | rd << 11 | sa << 6 | fn; }
// The mask keeps a negative immediate's sign bits out of op, rs and rt: addiu(v0, zero, -1) gives
// 0x2402FFFF.
constexpr u32 i_type(u32 op, u32 rs, u32 rt, u32 imm) { return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF); }

constexpr u32 nop() { return 0; }
constexpr u32 sll(u32 rd, u32 rt, u32 sa) { return r_type(0, rt, rd, sa, 0x00); }
constexpr u32 jr(u32 rs) { return r_type(rs, 0, 0, 0, 0x08); }
constexpr u32 jalr(u32 rd, u32 rs) { return r_type(rs, 0, rd, 0, 0x09); }
constexpr u32 syscall() { return 0x0000000C; }
constexpr u32 brk(u32 code) { return code << 6 | 0x0D; }
constexpr u32 mfhi(u32 rd) { return r_type(0, 0, rd, 0, 0x10); }
constexpr u32 mult(u32 rs, u32 rt) { return r_type(rs, rt, 0, 0, 0x18); }
constexpr u32 add(u32 rd, u32 rs, u32 rt) { return r_type(rs, rt, rd, 0, 0x20); }
constexpr u32 addu(u32 rd, u32 rs, u32 rt) { return r_type(rs, rt, rd, 0, 0x21); }
constexpr u32 sub(u32 rd, u32 rs, u32 rt) { return r_type(rs, rt, rd, 0, 0x22); }
constexpr u32 slt(u32 rd, u32 rs, u32 rt) { return r_type(rs, rt, rd, 0, 0x2A); }
// Opcode 1 covers several branches, told apart by the rt field: 0 here, 17 in bgezal.
constexpr u32 bltz(u32 rs, i32 off) { return i_type(1, rs, 0, (u32)off); }
constexpr u32 bgezal(u32 rs, i32 off) { return i_type(1, rs, 17, (u32)off); }
// j and jal drop the top four address bits and the low two, so the target must be word-aligned and
// in the delay slot's 256 MiB region: jal(0x80100040) gives 0x0C040010.
constexpr u32 j(u32 target) { return 2u << 26 | ((target >> 2) & 0x3FFFFFF); }
constexpr u32 jal(u32 target) { return 3u << 26 | ((target >> 2) & 0x3FFFFFF); }
constexpr u32 beq(u32 rs, u32 rt, i32 off) { return i_type(4, rs, rt, (u32)off); }
constexpr u32 bne(u32 rs, u32 rt, i32 off) { return i_type(5, rs, rt, (u32)off); }
constexpr u32 addi(u32 rt, u32 rs, i32 imm) { return i_type(8, rs, rt, (u32)imm); }
constexpr u32 addiu(u32 rt, u32 rs, i32 imm) { return i_type(9, rs, rt, (u32)imm); }
constexpr u32 sltiu(u32 rt, u32 rs, i32 imm) { return i_type(11, rs, rt, (u32)imm); }
constexpr u32 ori(u32 rt, u32 rs, u32 imm) { return i_type(13, rs, rt, imm); }
constexpr u32 lui(u32 rt, u32 imm) { return i_type(15, 0, rt, imm); }
constexpr u32 mfc0(u32 rt, u32 rd) { return 0x10u << 26 | rt << 16 | rd << 11; }
constexpr u32 mtc0(u32 rt, u32 rd) { return 0x10u << 26 | 4u << 21 | rt << 16 | rd << 11; }
constexpr u32 rfe() { return 0x42000010; }
constexpr u32 mfc2(u32 rt, u32 rd) { return 0x12u << 26 | rt << 16 | rd << 11; }
constexpr u32 lb(u32 rt, i32 off, u32 rs) { return i_type(0x20, rs, rt, (u32)off); }
constexpr u32 lh(u32 rt, i32 off, u32 rs) { return i_type(0x21, rs, rt, (u32)off); }
constexpr u32 lw(u32 rt, i32 off, u32 rs) { return i_type(0x23, rs, rt, (u32)off); }
constexpr u32 lwl(u32 rt, i32 off, u32 rs) { return i_type(0x22, rs, rt, (u32)off); }
constexpr u32 lwr(u32 rt, i32 off, u32 rs) { return i_type(0x26, rs, rt, (u32)off); }
constexpr u32 sw(u32 rt, i32 off, u32 rs) { return i_type(0x2B, rs, rt, (u32)off); }
constexpr u32 swc2(u32 rt, i32 off, u32 rs) { return i_type(0x3A, rs, rt, (u32)off); }
// Branch offset from the branch at `from` to `to`, in words.
constexpr i32 off(u32 from, u32 to) { return (i32)(to - from - 4) / 4; }

}  // namespace asm_mips
