// The interpreter step: one guest instruction (and, for a branch or jump,
// its delay slot) against the context, with the translated code's cycle
// and load-overlap model. The load delay slot is emulated only for code in
// the kernel area and the BIOS ROM; elsewhere a load's register changes at
// once, as in translated code. Instructions it does not implement are
// refused through the abort record, never turned into guest exceptions.
#include <cstring>

#include "core/time/clock.h"
#include "core/time/charge.h"
#include "core/abi/cpu_context.h"
#include "core/abi/cpu_timing.h"
#include "core/dispatch/dispatch.h"
#include "core/cpu/draw_clamp.h"
#include "core/exc/exc.h"
#include "core/abi/game_lookup.h"
#include "core/cpu/icache.h"
#include "core/cpu/interlock.h"
#include "core/cpu/interp.h"
#include "core/bus/code_validity.h"
#include "core/cpu/interp_handoff.h"
#include "core/cpu/interp_ws.h"
#include "core/cpu/load_ops.h"
#include "core/bus/memory.h"
#include "core/exc/scheduler.h"
#include "core/cpu/cpu_hooks.h"
#include "core/cpu/mips.h"
#include "core/dispatch/modrt_port.h"

InterpAbort interp_abort;
InterpDelayedLoad interp_delayed_load;
u32 executed_word_bitmap[INTERP_EXEC_WORD_COUNT];
u32 executed_page_bitmap[INTERP_EXEC_PAGE_COUNT];
u32 dispatch_entry_bitmap[INTERP_EXEC_WORD_COUNT];
u32 segment_bitmaps[3 * INTERP_EXEC_WORD_COUNT];
u64 interpreted_overlay_instruction_count;

void interp_clear_exec_page(u32 page) {
    if (page >= 32 * INTERP_EXEC_PAGE_COUNT) return;
    // A page is 1024 words: 32 words of each word map.
    const size_t first = (size_t)page * 32, bytes = 32 * sizeof(u32);
    std::memset(executed_word_bitmap + first, 0, bytes);
    std::memset(dispatch_entry_bitmap + first, 0, bytes);
    for (u32 s = 0; s < 3; ++s) std::memset(segment_bitmaps + s * INTERP_EXEC_WORD_COUNT + first, 0, bytes);
    executed_page_bitmap[page >> 5] &= ~(1u << (page & 31));
}

void interp_clear_exec_tracking(void) {
    std::memset(executed_word_bitmap, 0, sizeof executed_word_bitmap);
    std::memset(executed_page_bitmap, 0, sizeof executed_page_bitmap);
    std::memset(dispatch_entry_bitmap, 0, sizeof dispatch_entry_bitmap);
    std::memset(segment_bitmaps, 0, sizeof segment_bitmaps);
}

namespace {

constexpr u32 PHYS_MASK = 0x1FFFFFFFu;

// An LWL/LWR that merges with the delayed load in flight to its register
// takes the new value as the bytes it keeps, but its address from its base
// register as it was before the load landed: when the base is that same
// register, the earlier value waits here for the LWL/LWR at `pc`.
struct MergeBase {
    u32 armed, pc, value;
};
MergeBase s_merge_base;

inline u32 unaligned_load_address(u32 pc, u32 insn, u32 addr) {
    if (__builtin_expect(s_merge_base.armed == 0, 1)) return addr;
    s_merge_base.armed = 0;
    return s_merge_base.pc == pc ? s_merge_base.value + mips::imm_signed(insn) : addr;
}
constexpr u32 VECTOR_BEV = 0xBFC00180u, VECTOR_RAM = 0x80000080u;
constexpr u32 SR_BEV = 1u << 22;
constexpr u32 EXC_ADEL = 4, EXC_ADES = 5;   // Cause codes: load/fetch, store
constexpr u32 EXC_IBE = 6;                  // instruction fetch bus error

// Instruction fields (core/cpu/mips.h).
inline u32 rs_of(u32 insn) { return mips::rs(insn); }
inline u32 rt_of(u32 insn) { return mips::rt(insn); }
inline u32 rd_of(u32 insn) { return mips::rd(insn); }
inline u32 sext16(u32 insn) { return mips::imm_signed(insn); }

// Ends the load overlap of the registers an instruction touches, as
// translated code does (cpu_tu_clear_countdowns). Mostly every countdown
// the three fields and r31 name is 0 already, which four byte reads show
// (byte reads after the previous step's byte writes do not wait; a wide
// read would): then nothing changes. Otherwise each is cleared without a
// branch: an untouched register (and r0) writes a local instead.
inline void clear_touched(CpuContext* ctx, u32 insn) {
    const u32 rs = rs_of(insn), rt = rt_of(insn), rd = rd_of(insn);
    u8* c = ctx->countdown;
    if (__builtin_expect((c[rs] | c[rt] | c[rd] | c[31]) == 0, 1)) return;
    const u32 t = mips::touch_bits(insn);
    u8 spare;
    *(((t & 1) && rs) ? &c[rs] : &spare) = 0;
    *(((t & 2) && rt) ? &c[rt] : &spare) = 0;
    *(((t & 4) && rd) ? &c[rd] : &spare) = 0;
    *((t & 8) ? &c[31] : &spare) = 0;
}

// The issue step of every instruction but the loads (their helpers do it).
inline void issue(CpuContext* ctx, u32 insn) {
    u8* slot = &ctx->countdown[ctx->consume_index];
    if (*slot) --*slot;
    else if (!lockstep_replay_active) cpu_tu_charge_settled(1);   // the interpreter does not batch
    clear_touched(ctx, insn);
    const u32 p = ctx->pending_load_reg;
    ctx->countdown[p] = (u8)ctx->load_latency;
    if (__builtin_expect(p == CPU_NO_REG, 1)) {
        // No load to retire: only last_load_reg may still change.
        if (ctx->last_load_reg != CPU_NO_REG) ctx->last_load_reg = (u8)CPU_NO_REG;
        return;
    }
    ctx->last_load_reg = (u8)p;
    ctx->consume_index |= (u8)(p & 31);
    ctx->pending_load_reg = (u8)CPU_NO_REG;
}

__attribute__((noinline, cold)) void refuse(u32 pc, u32 insn, const char* reason) {
    interp_abort.aborted = 1;
    interp_abort.abort_count++;
    interp_abort.abort_pc = pc;
    interp_abort.abort_insn = insn;
    interp_abort.abort_reason = reason;
}

// Load delays are emulated only in the kernel area and the BIOS ROM.
inline bool in_delay_window(u32 pc) {
    const u32 p = pc & PHYS_MASK;
    return p < 0x10000u || (p - 0x1FC00000u) < 0x80000u;
}

inline void mark_executed(u32 pc) {
    const u32 p = pc & PHYS_MASK;
    if ((pc & 3) || p > ram_mask) return;
    if (p >= overlay_region_floor) ++interpreted_overlay_instruction_count;
    u32& word = executed_word_bitmap[p >> 7];
    const u32 bit = 1u << ((p >> 2) & 31);
    if (word & bit) return;
    word |= bit;
    executed_page_bitmap[p >> 17] |= 1u << ((p >> 12) & 31);
}

// The raised exception's vector is where execution goes next.
void raise_exception(CpuContext* ctx, u32 pc, u32 code) {
    u32* c0 = ctx->cop0;
    c0[COP0_CAUSE] = (c0[COP0_CAUSE] & 0x7FFFFF83u) | (code << 2);
    const u32 sr = c0[COP0_STATUS];
    c0[COP0_STATUS] = (sr & ~0x3Fu) | ((sr << 2) & 0x3Fu);
    c0[COP0_EPC] = pc;
    ctx->pc = (sr & SR_BEV) ? VECTOR_BEV : VECTOR_RAM;
}

__attribute__((noinline, cold)) u32 address_error(CpuContext* ctx, u32 pc, u32 address, u32 code) {
    ctx->cop0[COP0_BADVADDR] = address;
    raise_exception(ctx, pc, code);
    return 1;
}

// The word of a delay slot, read without side effects and never outside
// guest storage: main RAM directly, anything else through the same bounded
// fetch as the dispatcher's.
inline u32 fetch_slot_word(u32 addr) {
    const u32 p = addr & PHYS_MASK;
    if (__builtin_expect(p < MEM_RAM_MAX, 1)) {
        u32 w;
        std::memcpy(&w, ram + (p & ram_mask & ~3u), 4);
        return w;
    }
    return cpu_fetch_word(addr);
}

// Runs the delay slot at addr (the branch's own step counts it). True when
// the slot's step redirected control (an exception it raised, or a
// delivery): ctx->pc then holds that PC, and the transfer keeps it instead
// of overwriting it with its own target. Otherwise ctx->pc is 0.
bool run_delay_slot(CpuContext* ctx, u32 addr) {
    ctx->pc = 0;
    const u32 word = fetch_slot_word(addr);
    if (mips::is_control_transfer(word)) {
        refuse(addr, word, "control-transfer in delay slot");
        return false;
    }
    u32 ignored;
    const u32 r = cpu_interpret_step(ctx, addr, word, &ignored);
    cpu_dispatch_count_instruction();
    if (r != 0 && !interp_abort.aborted && ctx->pc != 0) return true;
    ctx->pc = 0;
    return false;
}

u32 branch_to(CpuContext* ctx, u32 pc, u32 target, bool taken) {
    if (run_delay_slot(ctx, pc + 4)) return 1;
    ctx->pc = taken ? target : pc + 8;
    return 1;
}

// A call: the hand-off may run the callee to completion and continue at
// the return address (result 0).
u32 call_to(CpuContext* ctx, u32 pc, u32 insn, u32 target, u32* next_pc) {
    if (run_delay_slot(ctx, pc + 4)) return 1;
    return cpu_interp_hand_off_call(ctx, pc, insn, target, next_pc);
}

inline void alu_hook(CpuContext* ctx, u32 insn, u32 result, u32 a, u32 b) {
    if (__builtin_expect(pgxp_hooks_active != 0, 0)) cpu_precision.on_alu(ctx, insn, result, a, b);
}

u32 exec_regimm(CpuContext* ctx, u32 pc, u32 insn) {
    const u32 rt = rt_of(insn);
    if (rt != 0 && rt != 1 && rt != 16 && rt != 17) {
        refuse(pc, insn, "REGIMM rt");
        return 1;
    }
    const u32 v = ctx->gpr[rs_of(insn)];
    bool taken = (rt & 1) ? (i32)v >= 0 : (i32)v < 0;
    if (__builtin_expect(ws_interp_rules_armed != 0, 0)) taken = interp_ws_rules.branch(pc, insn, v, taken);
    if (rt & 16) ctx->gpr[31] = pc + 8;   // linked whether taken or not
    return branch_to(ctx, pc, mips::branch_target(insn, pc), taken);
}

__attribute__((noinline, cold)) u32 exec_cop0(CpuContext* ctx, u32 pc, u32 insn, u32 early_value) {
    const u32 rs = rs_of(insn), rt = rt_of(insn), rd = rd_of(insn);
    u32* c0 = ctx->cop0;
    if (rs == 0 || rs == 2) {   // MFC0, CFC0
        ctx->gpr[rt] = early_value;
        ctx->gpr[0] = 0;
        ctx->pending_load_reg = (u8)rt;
        ctx->load_latency = 0;
        alu_hook(ctx, insn, early_value, 0, 0);
        return 0;
    }
    if (rs == 4 || rs == 6) {   // MTC0, CTC0
        const u32 v = ctx->gpr[rt];
        if (rd == COP0_CAUSE) c0[COP0_CAUSE] = mips::cause_write(c0[COP0_CAUSE], v);
        else c0[rd] = v;
        if ((rd == COP0_CAUSE || rd == COP0_STATUS) && (c0[COP0_CAUSE] & c0[COP0_STATUS] & 0x300u) &&
            (c0[COP0_STATUS] & 1)) {
            // A software interrupt is pending and enabled: deliver it now.
            site_resume_pc = pc + 4;
            ctx->pc = pc + 4;
            deliver_exception(ctx);
            site_resume_pc = 0;
            return ctx->pc != pc + 4 ? 1 : 0;
        }
        return 0;
    }
    if (rs == 0x10 && (insn & 0x3F) == 0x10) {   // RFE
        c0[COP0_STATUS] = mips::rfe_status(c0[COP0_STATUS]);
        exc_note_rfe();
        return 0;
    }
    refuse(pc, insn, "COP0 op");
    return 1;
}

__attribute__((noinline, cold)) u32 exec_cop2(CpuContext* ctx, u32 pc, u32 insn) {
    const u32 rs = rs_of(insn), rt = rt_of(insn), rd = rd_of(insn);
    u32 v;
    switch (rs) {
    case 0:   // MFC2
    case 2:   // CFC2
        cpu_wait_gte_read(ctx, (u8)rt);
        v = rs == 0 ? cpu_cop2.read_data(ctx, rd) : cpu_cop2.read_control(ctx, rd);
        ctx->gpr[rt] = v;
        ctx->gpr[0] = 0;
        break;
    case 4:   // MTC2
    case 6:   // CTC2
        cpu_wait_gte(ctx);
        v = ctx->gpr[rt];
        if (rs == 4) cpu_cop2.write_data(ctx, rd, v);
        else cpu_cop2.write_control(ctx, rd, v);
        break;
    default:
        if (rs >= 0x10) {
            cpu_cop2.command(ctx, insn & 0x1FFFFFF, 0);
            return 0;
        }
        refuse(pc, insn, "COP2 op");
        return 1;
    }
    if (__builtin_expect(pgxp_hooks_active != 0, 0)) cpu_precision.on_cop2_move(ctx, insn, v, 0);
    return 0;
}

// Multiply and divide: HI/LO at once, the result-ready stamp for MFHI/MFLO.
void exec_muldiv(CpuContext* ctx, u32 insn) {
    const u32 a = ctx->gpr[rs_of(insn)], b = ctx->gpr[rt_of(insn)];
    u32 latency = CPU_DIV_LATENCY;
    switch (insn & 0x3F) {
    case 0x18:
        mips::mult(a, b, &ctx->hi, &ctx->lo);
        latency = cpu_mult_latency((i32)a);
        break;
    case 0x19:
        mips::multu(a, b, &ctx->hi, &ctx->lo);
        latency = cpu_multu_latency(a);
        break;
    case 0x1A: mips::div(a, b, &ctx->hi, &ctx->lo); break;
    default: mips::divu(a, b, &ctx->hi, &ctx->lo); break;   // 0x1B
    }
    if (__builtin_expect(pgxp_hooks_active != 0, 0)) cpu_precision.on_muldiv(ctx, insn, ctx->hi, ctx->lo, a, b);
    cpu_issue_muldiv(ctx, latency);
}

__attribute__((always_inline)) inline u32 exec_special(CpuContext* ctx, u32 pc, u32 insn, u32* next_pc) {
    u32* r = ctx->gpr;
    const u32 rs = rs_of(insn), rt = rt_of(insn), rd = rd_of(insn), sa = mips::sa(insn);
    const u32 a = r[rs], b = r[rt];
    u32 v;
    switch (insn & 0x3F) {
    case 0x00: v = mips::sll(b, sa); r[rd] = v; r[0] = 0; alu_hook(ctx, insn, v, b, sa); return 0;
    case 0x02: v = mips::srl(b, sa); r[rd] = v; r[0] = 0; alu_hook(ctx, insn, v, b, sa); return 0;
    case 0x03: v = mips::sra(b, sa); r[rd] = v; r[0] = 0; alu_hook(ctx, insn, v, b, sa); return 0;
    case 0x04: v = mips::sll(b, a); r[rd] = v; r[0] = 0; alu_hook(ctx, insn, v, b, a & 31); return 0;
    case 0x06: v = mips::srl(b, a); r[rd] = v; r[0] = 0; alu_hook(ctx, insn, v, b, a & 31); return 0;
    case 0x07: v = mips::sra(b, a); r[rd] = v; r[0] = 0; alu_hook(ctx, insn, v, b, a & 31); return 0;
    case 0x08:   // JR
        if (a & 3) return address_error(ctx, pc, a, EXC_ADEL);
        if (!run_delay_slot(ctx, pc + 4)) ctx->pc = a;
        return 1;
    case 0x09:   // JALR
        if (a & 3) return address_error(ctx, pc, a, EXC_ADEL);
        if (rd) r[rd] = pc + 8;
        return call_to(ctx, pc, insn, a, next_pc);
    case 0x0C:   // SYSCALL
        ctx->pc = pc;
        exc_syscall(ctx, mips::code20(insn));
        return ctx->pc != 0 ? 1 : 0;
    case 0x0D:   // BREAK: reports and halts
        exc_break(ctx, mips::code20(insn), pc);
    case 0x10: cpu_wait_hilo(ctx); v = ctx->hi; r[rd] = v; r[0] = 0; alu_hook(ctx, insn, v, v, 0); return 0;
    case 0x12: cpu_wait_hilo(ctx); v = ctx->lo; r[rd] = v; r[0] = 0; alu_hook(ctx, insn, v, v, 0); return 0;
    case 0x11: ctx->hi = a; alu_hook(ctx, insn, a, a, 0); return 0;
    case 0x13: ctx->lo = a; alu_hook(ctx, insn, a, a, 0); return 0;
    case 0x18: case 0x19: case 0x1A: case 0x1B: exec_muldiv(ctx, insn); return 0;
    case 0x20: case 0x21: v = mips::addu(a, b); break;   // ADD traps no overflow here
    case 0x22: case 0x23:
        v = mips::subu(a, b);
        if (__builtin_expect(ws_interp_rules_armed != 0, 0)) v = interp_ws_rules.reg_alu(ctx, pc, insn, a, b, v);
        break;
    case 0x24: v = mips::and_(a, b); break;
    case 0x25: v = mips::or_(a, b); break;
    case 0x26: v = mips::xor_(a, b); break;
    case 0x27: v = mips::nor(a, b); break;
    case 0x2A:
    case 0x2B:
        v = (insn & 1) ? mips::sltu(a, b) : mips::slt(a, b);
        if (__builtin_expect(ws_interp_rules_armed != 0, 0)) v = interp_ws_rules.reg_alu(ctx, pc, insn, a, b, v);
        r[rd] = v;
        r[0] = 0;
        alu_hook(ctx, insn, v, 0, 0);
        return 0;
    default:
        return 0;   // unknown function codes do nothing
    }
    r[rd] = v;
    r[0] = 0;
    alu_hook(ctx, insn, v, a, b);
    return 0;
}

// Immediate ALU forms (opcodes 8..15).
__attribute__((always_inline)) inline u32 exec_imm_alu(CpuContext* ctx, u32 pc, u32 insn) {
    u32* r = ctx->gpr;
    const u32 op = mips::opcode(insn), rt = rt_of(insn);
    const u32 a = r[rs_of(insn)], imm = sext16(insn), uimm = insn & 0xFFFF;
    u32 v, operand = imm;
    switch (op) {
    case 0x08: case 0x09: v = mips::addu(a, imm); break;   // ADDI traps no overflow here
    case 0x0A: v = mips::slt(a, imm); break;
    case 0x0B: v = mips::sltu(a, imm); break;
    case 0x0C: v = mips::and_(a, uimm); operand = uimm; break;
    case 0x0D: v = mips::or_(a, uimm); operand = uimm; break;
    case 0x0E: v = mips::xor_(a, uimm); operand = uimm; break;
    default: v = mips::lui(uimm); break;   // LUI
    }
    if (__builtin_expect(ws_interp_rules_armed != 0, 0) && op != 0x0C && op != 0x0E)
        v = interp_ws_rules.imm_alu(ctx, pc, insn, a, v);
    r[rt] = v;
    r[0] = 0;
    if (op == 0x0A || op == 0x0B || op == 0x0F) alu_hook(ctx, insn, v, 0, 0);
    else alu_hook(ctx, insn, v, a, operand);
    return 0;
}

inline void load_hook(CpuContext* ctx, u32 insn, u32 address, u32 value) {
    if (__builtin_expect(pgxp_hooks_active != 0, 0)) cpu_precision.on_load(ctx, insn, address, value);
}

inline void store_hook(CpuContext* ctx, u32 insn, u32 address, u32 value) {
    if (__builtin_expect(pgxp_hooks_active != 0, 0)) cpu_precision.on_store(ctx, insn, address, value);
}

// Loads (opcodes 0x20..0x26): their helpers perform the issue step.
__attribute__((always_inline)) inline u32 exec_load(CpuContext* ctx, u32 pc, u32 insn) {
    u32* r = ctx->gpr;
    const u32 op = mips::opcode(insn), rs = rs_of(insn), rt = rt_of(insn);
    const u32 addr = r[rs] + sext16(insn), mask = 1u << rs;
    u32 v;
    switch (op) {
    case 0x20: v = (u32)(i32)(s8)mem_load8(ctx, addr, rt, mask); break;
    case 0x24: v = mem_load8(ctx, addr, rt, mask) & 0xFF; break;
    case 0x21:
    case 0x25:
        if (addr & 1) return address_error(ctx, pc, addr, EXC_ADEL);
        v = cpu_tu_load16(ctx, addr, rt, mask);
        v = op == 0x21 ? (u32)(i32)(s16)v : (v & 0xFFFF);
        if (__builtin_expect(ws_interp_rules_armed != 0, 0)) v = interp_ws_rules.load(pc, insn, v);
        break;
    case 0x23:
        if (addr & 3) return address_error(ctx, pc, addr, EXC_ADEL);
        v = cpu_tu_load32(ctx, addr, rt, mask);
        if (__builtin_expect(ws_interp_rules_armed != 0, 0)) v = interp_ws_rules.load(pc, insn, v);
        break;
    case 0x22: {
        const u32 a = unaligned_load_address(pc, insn, addr);
        v = mips::lwl(cpu_tu_load32(ctx, a & ~3u, rt, mask), r[rt], a & 3);
        break;
    }
    default: {   // 0x26
        const u32 a = unaligned_load_address(pc, insn, addr);
        v = mips::lwr(cpu_tu_load32(ctx, a & ~3u, rt, mask), r[rt], a & 3);
        break;
    }
    }
    r[rt] = v;
    r[0] = 0;
    load_hook(ctx, insn, addr, v);
    return 0;
}

__attribute__((always_inline)) inline u32 exec_store(CpuContext* ctx, u32 pc, u32 insn) {
    const u32 op = mips::opcode(insn);
    const u32 addr = ctx->gpr[rs_of(insn)] + sext16(insn);
    u32 v = ctx->gpr[rt_of(insn)];
    switch (op) {
    case 0x28:
        last_store_pc = pc;
        ctx->write8(addr, v);
        break;
    case 0x29:
        if (addr & 1) return address_error(ctx, pc, addr, EXC_ADES);
        if (__builtin_expect(ws_interp_rules_armed != 0, 0)) v = interp_ws_rules.store_half(pc, v);
        last_store_pc = pc;
        ctx->write16(addr, v);
        break;
    case 0x2B:
        if (addr & 3) return address_error(ctx, pc, addr, EXC_ADES);
        last_store_pc = pc;
        ctx->write32(addr, v);
        break;
    default: {   // 0x2A SWL, 0x2E SWR
        last_store_pc = pc;
        const u32 m = ctx->read32(addr & ~3u);
        ctx->write32(addr & ~3u, op == 0x2A ? mips::swl(m, v, addr & 3) : mips::swr(m, v, addr & 3));
        break;
    }
    }
    store_hook(ctx, insn, addr, v);
    return 0;
}

__attribute__((noinline, cold)) u32 exec_cop2_memory(CpuContext* ctx, u32 pc, u32 insn) {
    const u32 addr = ctx->gpr[rs_of(insn)] + sext16(insn), reg = rt_of(insn);
    cpu_wait_gte(ctx);
    u32 word;
    if (mips::opcode(insn) == 0x32) {   // LWC2
        word = mem_load_cop2_word(ctx, addr);
        cpu_cop2.write_data(ctx, reg, word);
    } else {   // SWC2
        last_store_pc = pc;
        word = cpu_cop2.read_data(ctx, reg);
        ctx->write32(addr, word);
        if (__builtin_expect(pgxp_hooks_active != 0, 0)) cpu_precision.store_sxy(addr, reg);
    }
    if (__builtin_expect(pgxp_hooks_active != 0, 0)) cpu_precision.on_cop2_move(ctx, insn, word, addr);
    return 0;
}

// Auto backdrop (ADDI, ADDIU, ADDU, OR): true when it completed the
// instruction.
__attribute__((noinline, cold)) bool auto_backdrop(CpuContext* ctx, u32 pc, u32 insn) {
    const u32 op = mips::opcode(insn);
    u32 dest, value;
    const u32* r = ctx->gpr;
    if (op == 0x08 || op == 0x09) {
        dest = rt_of(insn);
        value = r[rs_of(insn)] + sext16(insn);
    } else if (op == 0 && ((insn & 0x3F) == 0x21 || (insn & 0x3F) == 0x25)) {
        dest = rd_of(insn);
        value = rt_of(insn) ? r[rt_of(insn)] : r[rs_of(insn)];
    } else {
        return false;
    }
    if (!interp_ws_rules.backdrop(pc, &value)) return false;
    ctx->gpr[dest] = value;
    ctx->gpr[0] = 0;
    return true;
}

__attribute__((always_inline)) inline u32 execute(CpuContext* ctx, u32 pc, u32 insn, u32* next_pc, u32 early_cop0) {
    const u32 op = mips::opcode(insn);
    switch (op) {
    case 0x00: return exec_special(ctx, pc, insn, next_pc);
    case 0x01: return exec_regimm(ctx, pc, insn);
    case 0x02: return branch_to(ctx, pc, mips::jump_target(insn, pc), true);
    case 0x03:
        ctx->gpr[31] = pc + 8;
        return call_to(ctx, pc, insn, mips::jump_target(insn, pc), next_pc);
    case 0x04: case 0x05: case 0x06: case 0x07: {
        const u32 a = ctx->gpr[rs_of(insn)], b = ctx->gpr[rt_of(insn)];
        bool taken;
        switch (op) {
        case 0x04: taken = a == b; break;
        case 0x05: taken = a != b; break;
        case 0x06: taken = (i32)a <= 0; break;
        default: taken = (i32)a > 0; break;
        }
        if (__builtin_expect(ws_interp_rules_armed != 0, 0)) taken = interp_ws_rules.branch(pc, insn, a, taken);
        return branch_to(ctx, pc, mips::branch_target(insn, pc), taken);
    }
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F:
        return exec_imm_alu(ctx, pc, insn);
    case 0x10: return exec_cop0(ctx, pc, insn, early_cop0);
    case 0x12: return exec_cop2(ctx, pc, insn);
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26:
        return exec_load(ctx, pc, insn);
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2E:
        return exec_store(ctx, pc, insn);
    case 0x32: case 0x3A:
        return exec_cop2_memory(ctx, pc, insn);
    default:
        refuse(pc, insn, "primary opcode");
        return 1;
    }
}

// The delayed load in flight ends, or this instruction is its slot.
__attribute__((noinline)) void advance_delayed_load(CpuContext* ctx, u32 pc, u32 insn) {
    InterpDelayedLoad& dl = interp_delayed_load;
    if (dl.slot_done) {
        dl.active = 0;
        ctx->gpr[dl.reg] = dl.value;
        ctx->gpr[0] = 0;
        return;
    }
    const u32 op = mips::opcode(insn);
    if ((op == 0x22 || op == 0x26) && rt_of(insn) == dl.reg) {   // an LWL/LWR merges with it
        dl.active = 0;
        if (rs_of(insn) == dl.reg) s_merge_base = {1, pc, ctx->gpr[dl.reg]};
        ctx->gpr[dl.reg] = dl.value;
        return;
    }
    dl.slot_done = 1;
}

// A load in the delay window: the new value waits one instruction.
__attribute__((noinline, cold)) void defer_load(CpuContext* ctx, u32 rt, u32 old_value) {
    const u32 loaded = ctx->gpr[rt];
    if (loaded == old_value) return;
    InterpDelayedLoad& dl = interp_delayed_load;
    if (dl.active && dl.reg != rt) {
        ctx->gpr[dl.reg] = dl.value;
    }
    ctx->gpr[rt] = old_value;
    dl.active = 1;
    dl.slot_done = 0;
    dl.reg = rt;
    dl.value = loaded;
    ctx->gpr[0] = 0;
}

// A configured clamp site caps its register before the instruction runs.
__attribute__((noinline, cold)) void apply_clamp(CpuContext* ctx, u32 pc, u32 insn) {
    const DrawDistanceClamp* site = cpu_find_draw_distance_clamp(pc, insn);
    if (!site || !cpu_game_module.code_in_range(pc)) return;
    if ((i32)ctx->gpr[site->reg] > site->max) ctx->gpr[site->reg] = (u32)site->max;
    ctx->gpr[0] = 0;
}

// One step (cpu_interpret_step). `outside` is the run's copy
// (cpu_interpret_run): pc is outside the load delay window, so no load
// there defers (a delayed load in flight still ends as usual), and the
// instruction is no COP0 one.
template <bool outside>
__attribute__((always_inline)) inline u32 step(CpuContext* ctx, u32 pc, u32 insn, u32* next_pc) {
    if (__builtin_expect(interp_delayed_load.active != 0, 0)) advance_delayed_load(ctx, pc, insn);
    if (__builtin_expect(modrt_overlay_hooks_on != 0, 0)) modrt_dispatch_overlay_hooks(ctx, pc, insn);

    const u32 op = mips::opcode(insn);
    const bool is_load = op - 0x20u <= 6u;
    bool delayed = false;
    u32 old_value = 0;
    if (!outside && __builtin_expect(is_load, 0) && rt_of(insn) != 0 && in_delay_window(pc)) {
        delayed = true;
        old_value = ctx->gpr[rt_of(insn)];
    }

    if (__builtin_expect(clamp_active != 0, 0)) apply_clamp(ctx, pc, insn);

    mark_executed(pc);
    *next_pc = pc + 4;

    // MFC0/CFC0 read before the timing steps can run device events.
    u32 early_cop0 = 0;
    if (!outside && op == 0x10 && (rs_of(insn) & ~2u) == 0) early_cop0 = ctx->cop0[rd_of(insn)];

    if (!lockstep_replay_active && cpu_ifetch_may_act(pc)) cpu_ifetch(ctx, pc);
    if (!is_load) issue(ctx, insn);

    u32 result;
    if (__builtin_expect(ws_interp_rules_armed != 0, 0) && auto_backdrop(ctx, pc, insn)) result = 0;
    else result = execute(ctx, pc, insn, next_pc, early_cop0);

    if (!outside && __builtin_expect(delayed, 0)) defer_load(ctx, rt_of(insn), old_value);
    return result;
}

// The instructions a run takes: those that continue at the next word
// unless they raise an exception or are refused (ALU, loads, stores, the
// coprocessor 2 forms), and the branches and jumps that are no calls (the
// run ends after them, as after any step whose result is not 0). Not
// JAL, JALR (a call may come back at its return address, with validity
// changed), SYSCALL, BREAK or COP0.
constexpr u64 RUN_OPCODES = 0xF7ull | 0xFFull << 0x08 | 1ull << 0x12 | 0x7Full << 0x20 | 0xFull << 0x28 |
                            1ull << 0x2E | 1ull << 0x32 | 1ull << 0x3A;

inline bool in_run(u32 insn) {
    const u32 op = mips::opcode(insn);
    if (!((RUN_OPCODES >> op) & 1)) return false;
    if (op != 0) return true;
    const u32 fn = insn & 0x3F;
    return fn != 0x09 && fn - 0x0Cu > 1u;
}

}  // namespace

u32 cpu_interpret_step(CpuContext* ctx, u32 pc, u32 insn, u32* next_pc) { return step<false>(ctx, pc, insn, next_pc); }

void cpu_raise_fetch_bus_error(CpuContext* ctx, u32 pc) { raise_exception(ctx, pc, EXC_IBE); }

bool cpu_interpret_run(CpuContext* ctx, InterpRun* run) {
    u32 h = run->pc;
    run->ran = 0;
    const u32 p = h & PHYS_MASK;
    if (h >= 0xC0000000u || p >= MEM_RAM_MAX || in_delay_window(h)) return false;
    // The run stays in h's page, so it stays in main RAM and outside the
    // delay window, and ends where a test of the stretch could answer
    // otherwise: the bound, the stop address, and at once in the kernel area.
    u32 limit = run->until;
    if (run->stop > h && run->stop < limit) limit = run->stop;
    if ((p & ram_mask) < 0x10000u) limit = h + 4;
    u64 ran = 0;
    for (;;) {
        u32 insn;
        std::memcpy(&insn, ram + ((h & PHYS_MASK) & ram_mask & ~3u), 4);
        if (!in_run(insn)) break;
        u32 next = h + 4;
        const u32 result = step<true>(ctx, h, insn, &next);
        ++*run->interpreted;
        ++*run->entry_instructions;
        ++ran;
        if (result != 0 || interp_abort.aborted || ran == run->budget || next >= limit || (next & 0xFFFu) == 0) {
            run->pc = h;
            run->insn = insn;
            run->result = result;
            run->next = next;
            run->ran = ran;
            return true;
        }
        h = next;
    }
    run->pc = h;
    run->ran = ran;
    return false;
}

void cpu_interp_delay_slot(CpuContext* ctx, u32 addr) { run_delay_slot(ctx, addr); }

void cpu_clear_interp_load_delay(void) { std::memset(&interp_delayed_load, 0, sizeof interp_delayed_load); }
