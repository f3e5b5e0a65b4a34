// Instruction bodies: what runs after the issue step. Register values are
// read before anything is written, so rd = rs cases need no care; r0 is
// never written. Whatever calls out of the block commits the locally
// counted cycles first (tu_commit). The per-unit helpers (tu_*) live in
// core/abi/unit_support.h.
#include <fmt/format.h>

#include "tools/recompiler/emit_internal.h"

namespace recomp {

// Builds the text that sets guest register n in its local copy and in the context, and marks the
// copy as current. The text starts with a space so that callers can splice it in behind another
// statement: n = 3 with value v gives " g3 = v; r[3] = g3;", and r0 gives an empty string. The
// marks are set here, so the text must be emitted, and after the reg() calls for the same
// instruction.
std::string FnWriter::write(u32 n, const std::string& value) {
    if (n == 0) return std::string();
    cached_ |= 1u << n;
    // call_out() clears this set, so after an instruction that calls out it holds what was written
    // behind the call; plain() keeps just those registers cached.
    written_ |= 1u << n;
    return fmt::format(" g{0} = {1}; r[{0}] = g{0};", n, value);
}

void FnWriter::assign(u32 n, const std::string& value) {
    // r0 is tested first because substr(1) throws on the empty string write() returns for it.
    if (n != 0) line(write(n, value).substr(1));
}

// MFC0 reads its register before the timing steps can run device events.
std::string FnWriter::pre_issue(u32 pc, const Insn& d) const {
    // plain() opens a scope with this text and closes it after the body; cop() reads the value
    // back under the same c0_ name, so the two formats must agree.
    if (d.op == Op::Mfc0) return fmt::format("const u32 c0_{:08X} = ctx->cop0[{}];", pc, d.rd);
    return std::string();
}

// Emits one braced statement: operands are copied to a and b, the result is formed in v, and only
// then is rd written and the hook called. With rd = 0 the write drops out, but v is still computed
// and passed to the hook.
void FnWriter::alu(u32 pc, const Insn& d) {
    fresh_hooks();
    const u32 w = d.word;
    // reg() may emit a line such as "g3 = r[3];", so it must run before write() marks rd as
    // cached. For addu r3, r3, r5 the other order would take g3 as current without having read it.
    const std::string a = reg(d.rs), b = reg(d.rt);
    std::string expr;
    // What the hook is told about the sources: shifts pass the shifted value and the amount,
    // comparisons pass zeros.
    std::string ops = "a, b";
    // The results are core/cpu/mips.h's, as the interpreter's.
    switch (d.op) {
    case Op::Sll: expr = fmt::format("mips::sll(b, {}u)", d.sa); ops = fmt::format("b, {}u", d.sa); break;
    case Op::Srl: expr = fmt::format("mips::srl(b, {}u)", d.sa); ops = fmt::format("b, {}u", d.sa); break;
    case Op::Sra: expr = fmt::format("mips::sra(b, {}u)", d.sa); ops = fmt::format("b, {}u", d.sa); break;
    // A variable shift uses the low five bits of rs, so the hook gets the masked amount: a = 33 is
    // reported as 1.
    case Op::Sllv: expr = "mips::sll(b, a)"; ops = "b, a & 31"; break;
    case Op::Srlv: expr = "mips::srl(b, a)"; ops = "b, a & 31"; break;
    case Op::Srav: expr = "mips::sra(b, a)"; ops = "b, a & 31"; break;
    case Op::Addu: expr = "mips::addu(a, b)"; break;
    case Op::Subu: expr = "mips::subu(a, b)"; break;
    case Op::And: expr = "mips::and_(a, b)"; break;
    case Op::Or: expr = "mips::or_(a, b)"; break;
    case Op::Xor: expr = "mips::xor_(a, b)"; break;
    case Op::Nor: expr = "mips::nor(a, b)"; break;
    case Op::Slt: expr = "mips::slt(a, b)"; ops = "0u, 0u"; break;
    case Op::Sltu: expr = "mips::sltu(a, b)"; ops = "0u, 0u"; break;
    case Op::Add:
    case Op::Sub: {
        // Signed overflow traps before the register is written (and the
        // trap sees the countdowns as they are).
        close_run();
        const char* check = d.op == Op::Add ? "tu_add_overflows" : "tu_sub_overflows";
        // The write text stands behind the overflow check, as in 0x7FFFFFFF + 1. With rd = 0 the
        // write is empty but the check remains, so the trap is still raised.
        line(fmt::format("{{ const u32 a = {}, b = {}; u32 v; if ({}(a, b, &v)) tu_overflow(ctx, 0x{:08X}u, cyc);{} "
                         "tu_hook_alu(hooks, ctx, 0x{:08X}u, v, a, b); }}",
                         a, b, check, pc, write(d.rd, "v"), w));
        return;
    }
    default: break;
    }
    line(fmt::format("{{ const u32 a = {}, b = {}, v = {}; (void)a; (void)b;{} tu_hook_alu(hooks, ctx, 0x{:08X}u, v, {}); }}", a,
                     b, sem(expr), write(d.rd, "v"), w, ops));
}

void FnWriter::imm_alu(u32 pc, const Insn& d) {
    fresh_hooks();
    const u32 w = d.word;
    const std::string a = reg(d.rs);
    // The immediate is used as it stands by addiu and andi alike, so any sign or zero extension
    // must already be in d.imm.
    const std::string imm = fmt::format("0x{:08X}u", d.imm);
    std::string expr;
    std::string ops = fmt::format("a, {}", imm);
    switch (d.op) {
    case Op::Addi:
        close_run();
        line(fmt::format("{{ const u32 a = {}; u32 v; if (tu_add_overflows(a, {}, &v)) tu_overflow(ctx, 0x{:08X}u, cyc);{} "
                         "tu_hook_alu(hooks, ctx, 0x{:08X}u, v, a, {}); }}",
                         a, imm, pc, write(d.rt, "v"), w, imm));
        return;
    case Op::Addiu: expr = fmt::format("mips::addu(a, {})", imm); break;
    case Op::Slti: expr = fmt::format("mips::slt(a, {})", imm); ops = "0u, 0u"; break;
    case Op::Sltiu: expr = fmt::format("mips::sltu(a, {})", imm); ops = "0u, 0u"; break;
    case Op::Andi: expr = fmt::format("mips::and_(a, {})", imm); break;
    case Op::Ori: expr = fmt::format("mips::or_(a, {})", imm); break;
    case Op::Xori: expr = fmt::format("mips::xor_(a, {})", imm); break;
    // The result is known at translation time: an immediate of 0x1234 becomes the constant
    // 0x12340000, and a goes unused.
    default: expr = fmt::format("0x{:08X}u", mips::lui(d.imm)); ops = "0u, 0u"; break;   // lui, folded here
    }
    line(fmt::format("{{ const u32 a = {}, v = {}; (void)a;{} tu_hook_alu(hooks, ctx, 0x{:08X}u, v, {}); }}", a, sem(expr),
                     write(d.rt, "v"), w, ops));
}

// The BIOS module refuses misaligned accesses: the trap replaces the access
// (the cycles are committed: loads and stores commit first).
void FnWriter::misaligned_check(u32 pc, u32 mask) {
    // The emitted test uses the variable addr, so the caller must have declared it first. The mask
    // is the access size minus one: for a word at 0x80010002, addr & 3 is 2 and the trap is
    // raised.
    if (!bios() || mask == 0) return;
    line(fmt::format("if (addr & {}u) exc_address_error(ctx, addr, 0x{:08X}u);", mask, pc));
}

void FnWriter::load(u32 pc, const Insn& d, const std::string& defer_to) {
    // Stands in for issue(), which plain() skips for loads: the mask goes to the memory routine,
    // which does the issue step itself.
    const u32 mask = load_mask(d);
    // The cycles are committed once, either here or below, where the commit needs the address and
    // so has to wait until addr is declared.
    call_out(!commits_by_address());
    line("{");
    ++indent_;
    line(fmt::format("const u32 addr = {} + 0x{:08X}u;", reg(d.rs), d.imm));
    if (commits_by_address()) line("tu_commit_access(addr, cyc, plain);");
    const std::string args = fmt::format("{}u, 0x{:08X}u", d.rt, mask);
    std::string value;
    switch (d.op) {
    case Op::Lb: value = fmt::format("(u32)(i32)(s8)mem_load8(ctx, addr, {})", args); break;
    case Op::Lbu: value = fmt::format("mem_load8(ctx, addr, {}) & 0xFFu", args); break;
    case Op::Lh:
        misaligned_check(pc, 1);
        value = fmt::format("(u32)(i32)(s16)cpu_tu_load16(ctx, addr, {})", args);
        break;
    case Op::Lhu:
        misaligned_check(pc, 1);
        value = fmt::format("cpu_tu_load16(ctx, addr, {}) & 0xFFFFu", args);
        break;
    case Op::Lw:
        misaligned_check(pc, 3);
        value = fmt::format("cpu_tu_load32(ctx, addr, {})", args);
        break;
    case Op::Lwl:
        // When the previous load of the same register is still held back, its value is in the
        // local named by merge_from_ and the register is out of date; the merge must start from
        // that local.
        value = fmt::format("tu_lwl(cpu_tu_load32(ctx, addr & ~3u, {}), {}, addr & 3u)", args,
                            merge_from_.empty() ? reg(d.rt) : merge_from_);
        break;
    default:
        value = fmt::format("tu_lwr(cpu_tu_load32(ctx, addr & ~3u, {}), {}, addr & 3u)", args,
                            merge_from_.empty() ? reg(d.rt) : merge_from_);
        break;
    }
    line(fmt::format("const u32 v = {};", value));
    if (!defer_to.empty()) {
        line(fmt::format("{} = v;", defer_to));   // reaches the register after the next instruction
    } else {
        // For rt = 0 nothing is assigned, but the access above is still made.
        assign(d.rt, "v");
    }
    line(fmt::format("tu_hook_load(ctx, 0x{:08X}u, addr, v);", d.word));
    --indent_;
    line("}");
}

void FnWriter::store(u32 pc, const Insn& d) {
    // A store writes no register, so after the call out plain() drops the cached copies and later
    // instructions read the context again.
    call_out(!commits_by_address());
    line(fmt::format("{{ const u32 addr = {} + 0x{:08X}u, v = {};", reg(d.rs), d.imm, reg(d.rt)));
    ++indent_;
    if (commits_by_address()) line("tu_commit_access(addr, cyc, plain);");
    switch (d.op) {
    case Op::Sb: line(fmt::format("last_store_pc = 0x{:08X}u; ctx->write8(addr, v);", pc)); break;
    case Op::Sh:
        misaligned_check(pc, 1);
        line(fmt::format("last_store_pc = 0x{:08X}u; ctx->write16(addr, v);", pc));
        break;
    case Op::Sw:
        misaligned_check(pc, 3);
        line(fmt::format("last_store_pc = 0x{:08X}u; ctx->write32(addr, v);", pc));
        break;
    default:   // swl, swr: merged into the aligned word
        line(fmt::format("last_store_pc = 0x{:08X}u;", pc));
        // The aligned word is read, merged and written back whole: for addr 0x80010006 that is the
        // word at 0x80010004 with byte offset 2.
        line(fmt::format("ctx->write32(addr & ~3u, {}(ctx->read32(addr & ~3u), v, addr & 3u));",
                         d.op == Op::Swl ? "tu_swl" : "tu_swr"));
        break;
    }
    line(fmt::format("tu_hook_store(ctx, 0x{:08X}u, addr, v); }}", d.word));
    --indent_;
}

void FnWriter::cop(u32 pc, const Insn& d) {
    const u32 w = d.word;
    switch (d.op) {
    case Op::Mfc0:
        // Like a load: the register is pending with no latency.
        fresh_hooks();
        line(fmt::format("{{ const u32 v = c0_{:08X};{} ctx->pending_load_reg = {}; ctx->load_latency = 0; "
                         "tu_hook_alu(hooks, ctx, 0x{:08X}u, v, 0u, 0u); }}",
                         pc, write(d.rt, "v"), d.rt, w));
        // The next issue step takes this register out of the known-zero set, since its countdown
        // may then be running; pending_set() also keeps that step out of an open run.
        maybe_pending_ = 1u << d.rt;
        pending_set();
        break;
    case Op::Mtc0:
        // Only the software-interrupt bits of Cause can be written.
        if (d.rd == 13) line(fmt::format("ctx->cop0[13] = {};", sem(fmt::format("mips::cause_write(ctx->cop0[13], {})", reg(d.rt)))));
        else line(fmt::format("ctx->cop0[{}] = {};", d.rd, reg(d.rt)));
        break;
    case Op::Rfe: line("tu_rfe(ctx);"); break;
    case Op::Mfc2:
    case Op::Cfc2:
        call_out();
        line(fmt::format("cpu_wait_gte_read(ctx, {});", d.rt));
        line(fmt::format("{{ const u32 v = {}(ctx, {});{} tu_hook_cop2(ctx, 0x{:08X}u, v, 0u); }}",
                         d.op == Op::Mfc2 ? "gte_read_data_register" : "gte_read_control_register", d.rd,
                         write(d.rt, "v"), w));
        maybe_pending_ = 1u << d.rt;
        pending_set();
        break;
    case Op::Mtc2:
    case Op::Ctc2:
        call_out();
        line("cpu_wait_gte(ctx);");
        line(fmt::format("{{ const u32 v = {}; {}(ctx, {}, v); tu_hook_cop2(ctx, 0x{:08X}u, v, 0u); }}", reg(d.rt),
                         d.op == Op::Mtc2 ? "gte_write_data_register" : "gte_write_control_register", d.rd, w));
        break;
    case Op::Cop2Cmd:
        call_out();
        // The low 25 bits are the command; the opcode and the coprocessor-operation bit above them
        // are cut off.
        line(fmt::format("gte_command(ctx, 0x{:07X}u, 0);", w & 0x1FFFFFF));
        break;
    case Op::Lwc2:
        call_out();
        line("cpu_wait_gte(ctx);");
        line(fmt::format("{{ const u32 addr = {} + 0x{:08X}u, v = mem_load_cop2_word(ctx, addr); "
                         "gte_write_data_register(ctx, {}, v); tu_hook_cop2(ctx, 0x{:08X}u, v, addr); }}",
                         reg(d.rs), d.imm, d.rt, w));
        // Nothing is assumed about the countdowns from here on: the next two issue steps use
        // tu_issue, and an open run can start at the third at the earliest.
        forget_known();
        break;
    default:   // swc2
        call_out();
        line("cpu_wait_gte(ctx);");
        line(fmt::format("{{ const u32 addr = {} + 0x{:08X}u; last_store_pc = 0x{:08X}u;", reg(d.rs), d.imm, pc));
        line(fmt::format("  const u32 v = gte_read_data_register(ctx, {}); ctx->write32(addr, v);", d.rt));
        // Data registers 12 to 15 are the GTE's screen coordinates, whose stores are reported with
        // their address.
        if (d.rt >= 12 && d.rt <= 15) line(fmt::format("  tu_store_sxy(addr, {}u);", d.rt));
        line(fmt::format("  tu_hook_cop2(ctx, 0x{:08X}u, v, addr); }}", w));
        break;
    }
}

// Picks the emitter for one instruction. The range tests below rely on the order of Op: Addi to
// Lui and Mfc0 to Swc2 must stay contiguous, and loads and stores are taken out before them.
void FnWriter::body(u32 pc, const Insn& d, const std::string& defer_to) {
    const u32 w = d.word;
    switch (d.op) {
    case Op::Syscall:
        // The BIOS passes a0; game code's calls need no argument.
        call_out();
        line(fmt::format("ctx->pc = 0x{:08X}u;", pc));
        line(fmt::format("if (exc_syscall(ctx, {})) {}", bios() ? reg(4) : std::string("0u"), leave_stmt()));
        forget_known();
        return;
    case Op::Break:
        call_out();
        // The 20-bit code field sits in bits 6 to 25: the word 0x0007000D gives 0x01C00.
        line(fmt::format("exc_break(ctx, 0x{:05X}u, 0x{:08X}u);", (w >> 6) & 0xFFFFF, pc));
        return;
    case Op::Mfhi:
    case Op::Mflo:
        call_out();
        line("cpu_wait_hilo(ctx);");
        // This has to follow call_out(), which marks the hooks copy as stale; the flag is read
        // again after the wait.
        fresh_hooks();
        line(fmt::format("{{ const u32 v = ctx->{};{} tu_hook_alu(hooks, ctx, 0x{:08X}u, v, v, 0u); }}",
                         d.op == Op::Mfhi ? "hi" : "lo", write(d.rd, "v"), w));
        return;
    case Op::Mthi:
    case Op::Mtlo:
        fresh_hooks();
        line(fmt::format("{{ const u32 v = {}; ctx->{} = v; tu_hook_alu(hooks, ctx, 0x{:08X}u, v, v, 0u); }}", reg(d.rs),
                         d.op == Op::Mthi ? "hi" : "lo", w));
        return;
    case Op::Mult:
    case Op::Multu:
    case Op::Div:
    case Op::Divu: {
        static const char* const helper[] = {"tu_mult", "tu_multu", "tu_div", "tu_divu"};
        call_out();
        // The index is the distance from Op::Mult, so the table must keep the order of the enum.
        line(fmt::format("{}(ctx, 0x{:08X}u, {}, {});", helper[(u32)d.op - (u32)Op::Mult], w, reg(d.rs), reg(d.rt)));
        return;
    }
    default: break;
    }
    if (is_load(d)) return load(pc, d, defer_to);
    if (is_store(d)) return store(pc, d);
    if (d.op >= Op::Addi && d.op <= Op::Lui) return imm_alu(pc, d);
    if (d.op >= Op::Mfc0 && d.op <= Op::Swc2) return cop(pc, d);
    alu(pc, d);
}

}  // namespace recomp
