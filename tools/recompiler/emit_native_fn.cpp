// The function writer's native-module dialect: how a function of a native
// module is entered, leaves, and hands a trap to the runtime's
// interpreter. Everything else a module function does is written by the
// same code as a linked module's (emit_function.cpp, emit_insn.cpp); only
// the helpers it calls are the module's own (emit_native.cpp).
#include <fmt/format.h>

#include "tools/recompiler/emit_internal.h"

namespace recomp {

std::string native_export_name(u32 entry) { return fmt::format("func_{:08X}", entry); }

// A block end that continues inside the function. An overlay module
// function also leaves there when the runtime wants control back; a BIOS
// module's goes on, as the linked BIOS does (its loop takes the bail over).
void FnWriter::end_block(u32 target) {
    if (module_ && !bios())
        line(fmt::format("if (tu_end_block(ctx, 0x{0:08X}u, cyc, plain)) {{ ctx->pc = 0x{0:08X}u; return; }}", target));
    else line(fmt::format("tu_end_block(ctx, 0x{:08X}u, cyc, plain);", target));
}

// A RAM access never looks at the clock: only the bus's I/O ports bring the
// devices up to the current cycle. An overlay module's load or store thus
// keeps its counted cycles in the local unless the address is another one,
// which saves the charge call before nearly every access; a linked module's
// commit is a plain add and stays.
bool FnWriter::commits_by_address() const { return module_ && !bios(); }

std::string FnWriter::leave_stmt() const { return module_ ? "return;" : "return tu_leave();"; }

// The module's helpers carry the instruction semantics of core/cpu/mips.h
// under C names: mips::op becomes cv_op.
std::string FnWriter::sem(std::string expr) const {
    if (!module_) return expr;
    for (size_t at = expr.find("mips::"); at != std::string::npos; at = expr.find("mips::", at))
        expr.replace(at, 6, "cv_");
    return expr;
}

// A module cannot raise the console's exceptions itself: the function
// leaves with the instruction's own PC before its fetch and issue step, so
// the interpreter runs it (the runtime's interior call of this function
// at that PC asks for the interpreter). Overflow is tested first, so only
// a trapping add or subtract leaves.
bool FnWriter::leaves_for_interpreter(u32 pc, const Insn& d) {
    std::string test;
    switch (d.op) {
    case Op::Break: break;
    case Op::Add: test = fmt::format("tu_add_overflows({}, {}, &ov)", reg(d.rs), reg(d.rt)); break;
    case Op::Sub: test = fmt::format("tu_sub_overflows({}, {}, &ov)", reg(d.rs), reg(d.rt)); break;
    case Op::Addi: test = fmt::format("tu_add_overflows({}, 0x{:08X}u, &ov)", reg(d.rs), d.imm); break;
    default: return false;
    }
    close_run();
    line(fmt::format("// 0x{:08X}  {}: left to the interpreter{}", pc, disassemble(d, pc),
                     test.empty() ? "" : " when it overflows"));
    const std::string exit = fmt::format("tu_commit(cyc, plain); ctx->pc = 0x{:08X}u; return;", pc);
    if (test.empty()) line(exit);
    else line(fmt::format("{{ u32 ov; if ({}) {{ {} }} }}", test, exit));
    return true;
}

// Entry: the resume PC is 0 or the entry for a call of the function, a
// block start for a call inside it (compared on physical addresses: the
// runtime passes the full guest address). Any other PC is reported as not
// handled, so the interpreter runs it.
void FnWriter::module_resume_switch(void) {
    line("const u32 resume = tu_enter(ctx);");
    const u32 entry = fn_.entry & 0x1FFFFFFFu;
    line(fmt::format("if (resume != 0 && (resume & 0x1FFFFFFFu) != 0x{:08X}u) {{", entry));
    ++indent_;
    line("switch (resume & 0x1FFFFFFFu) {");
    for (u32 leader : leaders_)
        if ((leader & 0x1FFFFFFFu) != entry) line(fmt::format("case 0x{:08X}u: goto {};", leader & 0x1FFFFFFFu, label(leader)));
    line("default: ctx->pc = resume; cv_not_handled(); return;");
    line("}");
    --indent_;
    line("}");
}

}  // namespace recomp
