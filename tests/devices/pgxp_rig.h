// Precision-tracking tests: instruction words run through the interpreter
// with tracking on, registers seeded with precise screen words the way the
// GTE leaves them (a recorded SXY2 moved out with MFC2), and the expected
// cells written as tables.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include <fmt/format.h>

#include "devices/gte_regs.h"
#include "devices/pgxp.h"
#include "devices/pgxp_geometry.h"
#include "tests/core/interp_test_util.h"

namespace pgxp_test {

// Builds MIPS instruction words, runs them through the interpreter and compares the precision
// cells they leave with expected ones. A test calls Rig::reset first, seeds registers with vertex,
// runs its words with exec and hands the resulting cells to expect_cell. Registers and cells carry
// over from one exec to the next until the following reset. CODE and DATA lie 0x1000 apart, so
// stores near the base register A0 do not overwrite the words being run.
constexpr u32 CODE = 0x80100000, DATA = 0x80101000, SCRATCH = 0x1F800100;

// Registers used by the tables.
enum : u32 { R0 = 0, T0 = 8, T1 = 9, T2 = 10, T3 = 11, T4 = 12, T5 = 13, T6 = 14, T7 = 15, A0 = 4, A1 = 5,
             S1 = 17, S2 = 18, T8 = 24, T9 = 25 };

// Opcode 0 is implied and no field is masked, so a register or shift above 31 would spill into its
// neighbour. addu(T2, T0, T1) gives 8 << 21 | 9 << 16 | 10 << 11 | 0x21 = 0x01095021.
constexpr u32 r_type(u32 fn, u32 rs, u32 rt, u32 rd, u32 sa = 0) { return rs << 21 | rt << 16 | rd << 11 | sa << 6 | fn; }
// The mask keeps a negative immediate out of the register and opcode fields: -4 arrives as
// 0xFFFFFFFC and goes in as 0xFFFC.
constexpr u32 i_type(u32 op, u32 rs, u32 rt, u32 imm) { return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF); }
constexpr u32 cop2(u32 rs, u32 rt, u32 rd) { return 0x12u << 26 | rs << 21 | rt << 16 | rd << 11; }

constexpr u32 sll(u32 rd, u32 rt, u32 sa) { return r_type(0x00, 0, rt, rd, sa); }
constexpr u32 srl(u32 rd, u32 rt, u32 sa) { return r_type(0x02, 0, rt, rd, sa); }
constexpr u32 sra(u32 rd, u32 rt, u32 sa) { return r_type(0x03, 0, rt, rd, sa); }
// The shift count comes from register rs, so sa stays 0.
constexpr u32 srav(u32 rd, u32 rt, u32 rs) { return r_type(0x07, rs, rt, rd); }
constexpr u32 mfhi(u32 rd) { return r_type(0x10, 0, 0, rd); }
constexpr u32 mflo(u32 rd) { return r_type(0x12, 0, 0, rd); }
constexpr u32 mtlo(u32 rs) { return r_type(0x13, rs, 0, 0); }
constexpr u32 mult(u32 rs, u32 rt) { return r_type(0x18, rs, rt, 0); }
constexpr u32 multu(u32 rs, u32 rt) { return r_type(0x19, rs, rt, 0); }
constexpr u32 div(u32 rs, u32 rt) { return r_type(0x1A, rs, rt, 0); }
constexpr u32 divu(u32 rs, u32 rt) { return r_type(0x1B, rs, rt, 0); }
constexpr u32 add(u32 rd, u32 rs, u32 rt) { return r_type(0x20, rs, rt, rd); }
constexpr u32 addu(u32 rd, u32 rs, u32 rt) { return r_type(0x21, rs, rt, rd); }
constexpr u32 sub(u32 rd, u32 rs, u32 rt) { return r_type(0x22, rs, rt, rd); }
constexpr u32 subu(u32 rd, u32 rs, u32 rt) { return r_type(0x23, rs, rt, rd); }
constexpr u32 and_(u32 rd, u32 rs, u32 rt) { return r_type(0x24, rs, rt, rd); }
constexpr u32 or_(u32 rd, u32 rs, u32 rt) { return r_type(0x25, rs, rt, rd); }
constexpr u32 xor_(u32 rd, u32 rs, u32 rt) { return r_type(0x26, rs, rt, rd); }
constexpr u32 nor(u32 rd, u32 rs, u32 rt) { return r_type(0x27, rs, rt, rd); }
constexpr u32 slt(u32 rd, u32 rs, u32 rt) { return r_type(0x2A, rs, rt, rd); }
constexpr u32 addi(u32 rt, u32 rs, i32 imm) { return i_type(0x08, rs, rt, (u32)imm); }
constexpr u32 addiu(u32 rt, u32 rs, i32 imm) { return i_type(0x09, rs, rt, (u32)imm); }
constexpr u32 andi(u32 rt, u32 rs, u32 imm) { return i_type(0x0C, rs, rt, imm); }
constexpr u32 ori(u32 rt, u32 rs, u32 imm) { return i_type(0x0D, rs, rt, imm); }
constexpr u32 xori(u32 rt, u32 rs, u32 imm) { return i_type(0x0E, rs, rt, imm); }
constexpr u32 lui(u32 rt, u32 imm) { return i_type(0x0F, 0, rt, imm); }
constexpr u32 lb(u32 rt, i32 o, u32 rs) { return i_type(0x20, rs, rt, (u32)o); }
constexpr u32 lh(u32 rt, i32 o, u32 rs) { return i_type(0x21, rs, rt, (u32)o); }
constexpr u32 lwl(u32 rt, i32 o, u32 rs) { return i_type(0x22, rs, rt, (u32)o); }
constexpr u32 lw(u32 rt, i32 o, u32 rs) { return i_type(0x23, rs, rt, (u32)o); }
constexpr u32 lhu(u32 rt, i32 o, u32 rs) { return i_type(0x25, rs, rt, (u32)o); }
constexpr u32 lwr(u32 rt, i32 o, u32 rs) { return i_type(0x26, rs, rt, (u32)o); }
constexpr u32 sb(u32 rt, i32 o, u32 rs) { return i_type(0x28, rs, rt, (u32)o); }
constexpr u32 sh(u32 rt, i32 o, u32 rs) { return i_type(0x29, rs, rt, (u32)o); }
constexpr u32 swl(u32 rt, i32 o, u32 rs) { return i_type(0x2A, rs, rt, (u32)o); }
constexpr u32 sw(u32 rt, i32 o, u32 rs) { return i_type(0x2B, rs, rt, (u32)o); }
constexpr u32 swr(u32 rt, i32 o, u32 rs) { return i_type(0x2E, rs, rt, (u32)o); }
constexpr u32 lwc2(u32 rt, i32 o, u32 rs) { return i_type(0x32, rs, rt, (u32)o); }
constexpr u32 swc2(u32 rt, i32 o, u32 rs) { return i_type(0x3A, rs, rt, (u32)o); }
constexpr u32 mfc2(u32 rt, u32 rd) { return cop2(0, rt, rd); }
constexpr u32 cfc2(u32 rt, u32 rd) { return cop2(2, rt, rd); }
constexpr u32 mtc2(u32 rt, u32 rd) { return cop2(4, rt, rd); }
constexpr u32 ctc2(u32 rt, u32 rd) { return cop2(6, rt, rd); }
// Bit 25 tells a GTE command from the register moves built by cop2; the mask keeps the 25 bits
// below it.
constexpr u32 gte_op(u32 command) { return 0x4A000000u | (command & 0x1FFFFFF); }

// Truncates toward zero: fx(1.5) is 0x18000. The input must lie from -32768 to just below 32768,
// or the cast is undefined.
constexpr i32 fx(double v) { return (i32)(v * 65536.0); }   // 16.16

// What a cell should hold; `current` false means stale (the rest unchecked).
struct Want {
    bool current;
    i32 x, y;
    s16 z;
    u16 flags;
    u32 value;
};
constexpr Want STALE{false, 0, 0, 0, 0, 0};
// A current cell that carries the value but no precision: x, y, z and flags are zero.
constexpr Want reset_to(u32 value) { return Want{true, 0, 0, 0, 0, value}; }

inline std::string describe(const PgxpCell* c) {
    if (!c) return "no cell";
    // The casts print a negative coordinate as its two's complement bits, the same form
    // expect_cell uses for the wanted cell.
    return fmt::format("{{x {:#x} y {:#x} z {} flags {:#x} value {:#010x} gen {}}}", (u32)c->x, (u32)c->y, c->z,
                       c->flags, c->value, c->generation);
}

inline void expect_cell(const PgxpCell* c, const Want& w, const std::string& what) {
    // A failed ASSERT leaves this helper but not the calling test, which goes on to its next
    // check.
    ASSERT_NE(c, nullptr) << what;
    if (!w.current) {
        EXPECT_FALSE(pgxp_cell_current(c)) << what << ": " << describe(c);
        return;
    }
    EXPECT_TRUE(pgxp_cell_current(c) && c->x == w.x && c->y == w.y && c->z == w.z && c->flags == w.flags &&
                c->value == w.value)
        << what << "\n  got  " << describe(c) << "\n  want "
        << fmt::format("{{x {:#x} y {:#x} z {} flags {:#x} value {:#010x}}}", (u32)w.x, (u32)w.y, w.z, w.flags, w.value);
}

// A machine with tracking on, fresh shadows and its code at CODE.
struct Rig {
    GuestMachine m;
    CpuContext& ctx = m.ctx;

    // The pgxp calls take no machine, so their state is shared between rigs; each switch is set
    // here rather than inherited from the test before.
    void reset(bool cpu_mode = false) {
        itest::reset_interp(m, "pgxp");
        pgxp_end_native_run();
        pgxp_set_enabled(true);
        pgxp_set_cpu_mode(cpu_mode);
        pgxp_set_precise_projection(false);
        pgxp_new_generation();
        ctx.gpr[A0] = DATA;
        ctx.gpr[A1] = SCRATCH;
    }
    // Runs the words one after the other from CODE.
    void exec(std::initializer_list<u32> words) {
        // Each call writes from CODE again, over the words of the previous call, and steps as many
        // instructions as it wrote.
        u32 pc = CODE;
        for (u32 w : words) m.poke(pc, {w}), pc += 4;
        itest::run(m, CODE, (int)words.size());
        ASSERT_FALSE(interp_abort.aborted) << "refused " << std::hex << interp_abort.abort_insn;
    }
    // reg = value with the cell a perspective transform leaves in SXY2.
    void vertex(u32 reg, i32 x, i32 y, u16 z, u32 value) {
        // SXYP mirrors SXY2 on the GTE, so both get the word. The record must come before the
        // MFC2, which carries the cell into reg. Going through exec, this replaces the first word
        // at CODE.
        ctx.gte_data[GTE_SXY2] = ctx.gte_data[GTE_SXYP] = value;
        pgxp_record_sxy(x, y, z, value);
        exec({mfc2(reg, GTE_SXY2)});
    }
};

}  // namespace pgxp_test
