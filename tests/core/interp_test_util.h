// Instruction encoders and a stepping loop for the interpreter tests.
#pragma once
#include <initializer_list>

#include "core/time/clock.h"
#include "core/dispatch/dispatch.h"
#include "core/cpu/interp.h"
#include "tests/support/guest_machine.h"

namespace itest {

// Encodes MIPS instruction words from register numbers and immediates, and steps the interpreter
// over such words in guest memory. The per-instruction encoders go through three layout helpers or
// pack the fields themselves. Call reset_interp before stepping, since step and run work on the
// machine's context and on the global interp_abort.
enum : u32 { ZERO = 0, AT = 1, V0 = 2, V1 = 3, A0 = 4, A1 = 5, T0 = 8, T1 = 9, T2 = 10, T3 = 11, S0 = 16, SP = 29, RA = 31 };

constexpr u32 r_type(u32 fn, u32 rs, u32 rt, u32 rd, u32 sa = 0) { return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn; }
// The mask keeps a negative immediate out of the register fields: -4 arrives as 0xFFFFFFFC and is
// stored as 0xFFFC.
constexpr u32 i_type(u32 op, u32 rs, u32 rt, u32 imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF); }
// Jumps hold a word index without the top four address bits: 0x80010000 becomes 0x4000. The CPU
// takes those bits from the PC.
constexpr u32 j_type(u32 op, u32 target) { return (op << 26) | ((target >> 2) & 0x3FFFFFF); }

constexpr u32 NOP = 0;
constexpr u32 addiu(u32 rt, u32 rs, i32 imm) { return i_type(0x09, rs, rt, (u32)imm); }
constexpr u32 addu(u32 rd, u32 rs, u32 rt) { return r_type(0x21, rs, rt, rd); }
constexpr u32 lw(u32 rt, i32 off, u32 base) { return i_type(0x23, base, rt, (u32)off); }
constexpr u32 lwl(u32 rt, i32 off, u32 base) { return i_type(0x22, base, rt, (u32)off); }
constexpr u32 lwr(u32 rt, i32 off, u32 base) { return i_type(0x26, base, rt, (u32)off); }
constexpr u32 sw(u32 rt, i32 off, u32 base) { return i_type(0x2B, base, rt, (u32)off); }
// The offset counts words from the delay slot, so -1 branches back to the beq itself.
constexpr u32 beq(u32 rs, u32 rt, i32 words) { return i_type(0x04, rs, rt, (u32)words); }
constexpr u32 jr(u32 rs) { return r_type(0x08, rs, 0, 0); }
constexpr u32 jalr(u32 rd, u32 rs) { return r_type(0x09, rs, 0, rd); }
constexpr u32 jal(u32 target) { return j_type(0x03, target); }
constexpr u32 mtc0(u32 rt, u32 rd) { return (0x10u << 26) | (4u << 21) | (rt << 16) | (rd << 11); }
constexpr u32 mfc0(u32 rt, u32 rd) { return (0x10u << 26) | (rt << 16) | (rd << 11); }

// The machine with its interpreter state cleared.
inline void reset_interp(GuestMachine& m, const char* tag) {
    m.reset(tag);
    interp_abort = InterpAbort{};
    cpu_clear_interp_load_delay();
}

// Result of one step.
struct Step {
    u32 result, next_pc;
};

inline Step step(GuestMachine& m, u32 pc) {
    Step s{0, 0};
    s.result = cpu_interpret_step(&m.ctx, pc, cpu_fetch_word(pc), &s.next_pc);
    return s;
}

// Runs n instructions from pc, following transfers; the PC reached.
inline u32 run(GuestMachine& m, u32 pc, int n) {
    // An abort ends the loop before the next fetch, so fewer than n instructions may run.
    for (int i = 0; i < n && !interp_abort.aborted; ++i) {
        const Step s = step(m, pc);
        // A nonzero result means the step left its PC in the context; otherwise next_pc holds it.
        pc = s.result ? m.ctx.pc : s.next_pc;
    }
    return pc;
}

}  // namespace itest
