// One guest function as one host function: enter (depth count, resume
// switch), then its blocks in address order. Each block starts with the
// precise-slice check (game code) and the instruction fetch, runs every
// instruction as issue step plus operation, and ends with the cycle flush
// and the safe point before it continues inside the function or leaves
// with the next PC. The instruction bodies are in emit_insn.cpp.
#include <algorithm>

#include <fmt/format.h>

#include "tools/recompiler/emit_internal.h"

namespace recomp {

std::string function_name(u32 entry) { return fmt::format("f_{:08X}", entry); }

FnWriter::FnWriter(const CodeImage& image, const Program& program, const Function& fn, bool module)
    : image_(image), program_(program), fn_(fn), module_(module) {
    for (const Block& b : fn.blocks) leaders_.insert(b.start);
}

const Insn& FnWriter::insn_at(u32 pc) const { return program_.insns.at(pc); }

bool FnWriter::bios() const { return image_.kind == ModuleKind::Bios; }

void FnWriter::line(const std::string& text) {
    out_ += std::string(indent_ * 4, ' ');
    out_ += text;
    out_ += '\n';
}

std::string FnWriter::run() {
    line(fmt::format("// 0x{:08X}: {} blocks, {} instructions", fn_.entry, fn_.blocks.size(), fn_.code.size()));
    // A native BIOS module's functions are reached through its own table only.
    if (module_ && bios()) line(fmt::format("static void {}(CpuContext* ctx) {{", function_name(fn_.entry)));
    else if (module_) line(fmt::format("CV_EXPORT void {}(CpuContext* ctx) {{", native_export_name(fn_.entry)));
    else line(fmt::format("void {}(CpuContext* ctx) {{", function_name(fn_.entry)));
    ++indent_;
    line("u32* const r = ctx->gpr;");
    // Local copies of the guest registers: a value the block just computed
    // is read from a host register, not back from the context.
    const std::string unused = module_ ? "CV_UNUSED" : "[[maybe_unused]]";
    line(unused + " u32 g1 = 0, g2 = 0, g3 = 0, g4 = 0, g5 = 0, g6 = 0, g7 = 0, g8 = 0, g9 = 0, g10 = 0, g11 = 0, g12 = 0, g13 = 0,");
    line("    g14 = 0, g15 = 0, g16 = 0, g17 = 0, g18 = 0, g19 = 0, g20 = 0, g21 = 0, g22 = 0, g23 = 0, g24 = 0, g25 = 0,");
    line("    g26 = 0, g27 = 0, g28 = 0, g29 = 0, g30 = 0, g31 = 0;");
    line("bool plain;    // the block's accounting mode: see tu_issue");
    line(unused + " u32 ci = 0;   // an open run's consume index and countdown: see tu_run_open");
    line(unused + " u8 cd = 0;");
    line("u32 cyc = 0;   // cycles charged and not yet in the batch");
    line("bool hooks = false;   // copy of pgxp_hooks_active, read after calls");
    line("(void)r;");
    if (module_ && !bios()) {
        module_resume_switch();
    } else {
        line(fn_.resume_points.empty() ? "tu_enter(ctx);" : "const u32 resume = tu_enter(ctx);");
    }
    if (bios()) line(fmt::format("current_function_pc = 0x{:08X}u;", image_key(image_, fn_.entry)));
    if ((!module_ || bios()) && !fn_.resume_points.empty()) {
        line("switch (resume) {");
        for (u32 rp : fn_.resume_points) line(fmt::format("case 0x{:08X}u: goto {};", rp, label(rp)));
        line("default: break;");
        line("}");
    }
    if (!bios() && !module_) line(fmt::format("current_function_pc = 0x{:08X}u;", fn_.entry));
    // Blocks are written in address order: a function whose code starts
    // below its entry (a loop entered in its middle) begins at the entry.
    if (!fn_.blocks.empty() && fn_.blocks.front().start != fn_.entry && leaders_.count(fn_.entry))
        line(fmt::format("goto {};", label(fn_.entry)));
    for (size_t i = 0; i < fn_.blocks.size(); ++i) {
        next_block_ = i + 1 < fn_.blocks.size() ? fn_.blocks[i + 1].start : 0;
        block(fn_.blocks[i]);
    }
    --indent_;
    line("}");
    return out_;
}

std::string FnWriter::label(u32 pc) const { return fmt::format("L_{:08X}", pc); }

void FnWriter::reset_known(void) {
    known_zero_ = 0;
    maybe_pending_ = ~0u;
    no_pending_ = false;
    settled_ = false;
}

// Before a call out of the block: the charged cycles go into the batch
// (unless the caller commits them itself), and the call may switch the
// tracking hooks.
void FnWriter::call_out(bool commit) {
    close_run();
    if (commit) line("tu_commit(cyc, plain);");
    hooks_fresh_ = false;
    calling_ = true;
    written_ = 0;
}

void FnWriter::fresh_hooks(void) {
    if (hooks_fresh_) return;
    line("hooks = pgxp_hooks_active != 0;");
    hooks_fresh_ = true;
}

// The instruction made a load pending (a load, MFC0, MFC2/CFC2).
void FnWriter::pending_set(void) {
    no_pending_ = false;
    settled_ = false;
}

void FnWriter::block(const Block& b) {
    indent_ = 0;
    if (module_) line(fmt::format("{}:;", label(b.start)));
    else line(fmt::format("{}: __attribute__((unused));", label(b.start)));
    indent_ = 1;
    reset_known();
    hooks_fresh_ = false;
    cached_ = 0;   // a label is reached from other blocks too
    run_open_ = false;
    pending_write_.reset();
    block_start_ = b.start;
    if (!bios()) line(fmt::format("if (tu_slice(ctx, 0x{:08X}u, {}u)) {}", b.start, b.count, leave_stmt()));
    line("plain = cpu_tu_plain_batching();");
    u32 pc = b.start;
    for (u32 n = 0; n < b.count; ++n, pc += 4) {
        const Insn& d = insn_at(pc);
        if (has_delay_slot(d)) {
            transfer(pc, d);
            return;
        }
        // (A BIOS module raises its traps through the BIOS callbacks.)
        if (module_ && !bios() && leaves_for_interpreter(pc, d)) {
            if (d.flow == Flow::Trap) return;
        }
        plain(pc, d, n + 1 < b.count ? &insn_at(pc + 4) : nullptr);
        if (d.flow == Flow::Trap) return;
    }
    end_fall_through(pc);
}

bool FnWriter::needs_fetch(u32 pc) const { return pc == block_start_ || (pc & 15) == 0 || image_uncached(pc); }

void FnWriter::fetch(u32 pc) {
    if (!needs_fetch(pc)) return;
    if (run_open_) line(fmt::format("tu_fetch_run(ctx, 0x{:08X}u, cyc, plain, ci, cd);", pc));
    else line(fmt::format("tu_fetch(ctx, 0x{:08X}u, cyc, plain);", pc));
}

void FnWriter::close_run(void) {
    if (!run_open_) return;
    line("tu_run_close(ctx, ci, cd);");
    run_open_ = false;
}

// The issue step with the registers whose countdown may be nonzero. Settled
// steps run in an open run; any other closes it.
void FnWriter::issue(const Insn& d) {
    const bool settled = no_pending_ && settled_;
    const u32 mask = d.touch & ~known_zero_;
    if (settled) {
        if (!run_open_) line("tu_run_open(ctx, ci, cd);");
        run_open_ = true;
        line(fmt::format("tu_issue_run(ctx, ci, cd, 0x{:08X}u, plain, cyc);", mask));
    } else {
        close_run();
        line(fmt::format("tu_issue(ctx, 0x{:08X}u, plain, cyc);", mask));
    }
    known_zero_ = (known_zero_ | d.touch) & ~maybe_pending_;
    maybe_pending_ = 0;
    settled_ = no_pending_;   // step 3 found no load: what it writes is in place now
    no_pending_ = true;
}

// A load's routine does the issue step; the load becomes the pending one.
u32 FnWriter::load_mask(const Insn& d) {
    const u32 mask = (1u << d.rs) & ~known_zero_ & ~1u;
    known_zero_ &= ~maybe_pending_;
    maybe_pending_ |= 1u << d.rt;
    pending_set();
    return mask;
}

void FnWriter::forget_known(void) { reset_known(); }

// Load delay: in the kernel area and the ROM a load's value reaches the
// register one instruction late, as the interpreter has it there. Only the
// case where the very next instruction reads the register shows it.
bool FnWriter::delayed_load(u32 pc, const Insn& d, const Insn* next) const {
    if (!next || !loads_gpr(d)) return false;
    if (!((pc & 0x1FFFFFFFu) < 0x10000u || image_uncached(pc) || (pc & 0x1FFFFFFFu) - 0x1FC00000u < 0x80000u)) return false;
    if (!(next->reads & (1u << d.rt))) return false;
    // An LWL/LWR merges with it; only when its address reads the register
    // does the earlier value still matter.
    if ((next->op == Op::Lwl || next->op == Op::Lwr) && next->rt == d.rt && next->rs != d.rt) return false;
    return true;
}

void FnWriter::flush_pending_write(void) {
    if (!pending_write_) return;
    assign(pending_write_->reg, pending_write_->local);
    pending_write_.reset();
}

void FnWriter::plain(u32 pc, const Insn& d, const Insn* next) {
    line(fmt::format("// 0x{:08X}  {}", pc, disassemble(d, pc)));
    calling_ = false;
    std::optional<PendingWrite> deferred;
    if (delayed_load(pc, d, next)) deferred = PendingWrite{d.rt, fmt::format("dl_{:08X}", pc)};
    if (deferred) line(fmt::format("u32 {};", deferred->local));
    // Values read before the issue step live in a scope of their own, so
    // that no goto crosses their initialisation.
    const std::string pre = pre_issue(pc, d);
    if (!pre.empty()) line("{ " + pre);
    fetch(pc);
    if (!is_load(d)) issue(d);
    const bool merges = pending_write_ && (d.op == Op::Lwl || d.op == Op::Lwr) && d.rt == pending_write_->reg;
    if (merges) merge_from_ = pending_write_->local;
    body(pc, d, deferred ? deferred->local : std::string());
    merge_from_.clear();
    if (!pre.empty()) line("}");
    if (merges) pending_write_.reset();   // the merged value is the register's now
    flush_pending_write();
    pending_write_ = deferred;
    if (calling_) cached_ = written_;
    calling_ = false;
}

// Static target: inside the function a goto, else leave with the target.
void FnWriter::end_static(u32 target) {
    close_run();
    if (leaders_.count(target)) {
        end_block(target);
        line(fmt::format("goto {};", label(target)));
        return;
    }
    leave_static(target);
}

void FnWriter::leave_static(u32 target) {
    close_run();
    line(fmt::format("tu_leave_block(ctx, 0x{:08X}u, cyc, plain);", target));
    line(leave_stmt());
}

void FnWriter::leave_dynamic(const std::string& target, bool handler_exit) {
    close_run();
    line(fmt::format("tu_leave_block(ctx, {}, cyc, plain);", target));
    if (handler_exit) line("exc_return_to_delivery();");
    line(leave_stmt());
}

// Sequential flow into next: the next block, another function, or code
// the translator left out.
void FnWriter::end_fall_through(u32 next) {
    close_run();
    if (leaders_.count(next)) {
        end_block(next);
        if (next != next_block_) line(fmt::format("goto {};", label(next)));
        return;
    }
    // (A native module leaves instead: the runtime checks the next
    // function's own bytes before it runs it.)
    if (!bios() && !module_ && program_.entries.count(next) && program_.insns.count(next)) {
        // Runs on into the next function: call it directly while the game
        // index still vouches for its code.
        line(fmt::format("tu_end_block(ctx, 0x{:08X}u, cyc, plain);", next));
        line(fmt::format("if (cpu_game_entry_valid(0x{:08X}u)) {{", next));
        line(fmt::format("    ctx->pc = 0;"));
        line(fmt::format("    {}(ctx);", function_name(next)));
        line("    return tu_leave();");
        line("}");
        line(fmt::format("ctx->pc = 0x{:08X}u;", next));
        line("return tu_leave();");
        calls_.insert(next);
        return;
    }
    leave_static(next);
}

std::string FnWriter::condition(const Insn& d) {
    const std::string a = reg(d.rs), b = reg(d.rt);
    switch (d.op) {
    case Op::Beq: return fmt::format("{} == {}", a, b);
    case Op::Bne: return fmt::format("{} != {}", a, b);
    case Op::Blez: return fmt::format("(i32){} <= 0", a);
    case Op::Bgtz: return fmt::format("(i32){} > 0", a);
    case Op::Bltz: case Op::Bltzal: return fmt::format("(i32){} < 0", a);
    default: return fmt::format("(i32){} >= 0", a);   // bgez, bgezal
    }
}

void FnWriter::transfer(u32 pc, const Insn& d) {
    line(fmt::format("// 0x{:08X}  {}", pc, disassemble(d, pc)));
    calling_ = false;
    fetch(pc);
    issue(d);
    const u32 t = branch_target(d, pc);
    const bool conditional = (d.flow == Flow::Branch || d.flow == Flow::Call) && d.op != Op::Jal && !branch_always(d);
    line("{");
    ++indent_;
    if (conditional) line(fmt::format("const bool taken = {};", condition(d)));
    if (d.flow == Flow::JumpReg || d.flow == Flow::CallReg) line(fmt::format("const u32 target = {};", reg(d.rs)));
    if (d.flow == Flow::Call) assign(31, fmt::format("0x{:08X}u", pc + 8));
    if (d.op == Op::Jalr) assign(d.rd, fmt::format("0x{:08X}u", pc + 8));
    flush_pending_write();
    plain(pc + 4, insn_at(pc + 4), nullptr);
    flush_pending_write();
    close_run();   // before the paths split
    switch (d.flow) {
    case Flow::Branch:
    case Flow::Call:
        if (conditional) {
            line("if (taken) {");
            ++indent_;
        }
        if (d.flow == Flow::Call) leave_static(t);
        else end_static(t);
        if (conditional) {
            --indent_;
            line("}");
            end_fall_through(pc + 8);
        }
        break;
    case Flow::Jump: end_static(t); break;
    case Flow::JumpReg: jump_register(pc); break;
    default: leave_dynamic("target", false); break;   // jalr
    }
    --indent_;
    line("}");
}

// jr: a recognised jump table becomes a switch over its targets.
void FnWriter::jump_register(u32 pc) {
    const Insn& d = insn_at(pc);
    auto table = program_.jump_tables.find(pc);
    if (d.rs != 31 && table != program_.jump_tables.end()) {
        std::vector<u32> targets = table->second;
        std::sort(targets.begin(), targets.end());
        targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
        line("switch (target) {");
        for (u32 t : targets) {
            line(fmt::format("case 0x{:08X}u: {{", t));
            ++indent_;
            end_static(t);
            --indent_;
            line("}");
        }
        line("default: break;");
        line("}");
    }
    leave_dynamic("target", fn_.exc_return);
}

// A register's value: its local copy, read from the context once after
// anything that may have changed it (block start, a call out).
std::string FnWriter::reg(u32 n) {
    if (n == 0) return "0u";
    if (!(cached_ & (1u << n))) {
        line(fmt::format("g{0} = r[{0}];", n));
        if (!calling_) cached_ |= 1u << n;
    }
    return fmt::format("g{}", n);
}

std::string emit_function(const CodeImage& image, const Program& program, const Function& fn) {
    FnWriter w(image, program, fn);
    return w.run();
}

}  // namespace recomp
