// The function writer shared by emit_function.cpp (shape, blocks,
// transfers) and emit_insn.cpp (instruction bodies).
#pragma once
#include <optional>
#include <set>
#include <string>

#include "tools/recompiler/disasm.h"
#include "tools/recompiler/emit.h"

namespace recomp {

// The BIOS module's tables as text (emit_module.cpp), for the linked module
// (C++) or for a native BIOS module (C: file-local), and their counts.
struct BiosTablesText {
    std::string text;
    u32 table_count = 0, function_range_count = 0, patch_range_count = 0;
};
BiosTablesText bios_tables(const CodeImage& image, const Program& program, const EmitOptions& options, bool c_dialect);

// The C helpers every native module carries (emit_native.cpp): the tu_*
// names and instruction semantics over the service table and the context.
std::string native_prelude(void);

class FnWriter {
public:
    // `module`: the native-module dialect (C reaching the runtime only
    // through the service table and the context; see emit_native.cpp).
    FnWriter(const CodeImage& image, const Program& program, const Function& fn, bool module = false);
    std::string run();
    // Functions this one calls directly (game fall-through).
    const std::set<u32>& direct_calls() const { return calls_; }

private:
    struct PendingWrite {
        u32 reg;
        std::string local;
    };

    const Insn& insn_at(u32 pc) const;
    bool bios() const;
    void line(const std::string& text);
    std::string label(u32 pc) const;
    std::string reg(u32 n);

    void block(const Block& b);
    void plain(u32 pc, const Insn& d, const Insn* next);
    void transfer(u32 pc, const Insn& d);
    void jump_register(u32 pc);
    std::string condition(const Insn& d);

    bool needs_fetch(u32 pc) const;
    void fetch(u32 pc);
    void issue(const Insn& d);
    u32 load_mask(const Insn& d);
    void reset_known(void);
    void forget_known(void);
    void pending_set(void);
    void call_out(bool commit = true);
    // Loads and stores of an overlay module commit the counted cycles only
    // when the address is not RAM (tu_commit_access, emit_native.cpp).
    bool commits_by_address() const;
    void close_run(void);
    void fresh_hooks(void);
    bool delayed_load(u32 pc, const Insn& d, const Insn* next) const;
    void flush_pending_write(void);

    void end_static(u32 target);
    void leave_static(u32 target);
    void leave_dynamic(const std::string& target, bool handler_exit);
    void end_fall_through(u32 next);
    void end_block(u32 target);
    // The statement that returns from the host function.
    std::string leave_stmt() const;
    // An instruction-semantics call (mips::op) in the dialect being written.
    std::string sem(std::string expr) const;
    // Native-module dialect: the instruction at pc needs what only the
    // runtime's interpreter can do (a trap): leave for it before its fetch.
    bool leaves_for_interpreter(u32 pc, const Insn& d);
    void module_resume_switch(void);

    // emit_insn.cpp
    std::string pre_issue(u32 pc, const Insn& d) const;
    void body(u32 pc, const Insn& d, const std::string& defer_to);
    void alu(u32 pc, const Insn& d);
    void imm_alu(u32 pc, const Insn& d);
    void load(u32 pc, const Insn& d, const std::string& defer_to);
    void store(u32 pc, const Insn& d);
    void cop(u32 pc, const Insn& d);
    void misaligned_check(u32 pc, u32 mask);
    std::string write(u32 n, const std::string& value);
    void assign(u32 n, const std::string& value);   // write() as a line of its own

    const CodeImage& image_;
    const Program& program_;
    const Function& fn_;
    const bool module_;
    std::set<u32> leaders_;
    std::set<u32> calls_;
    std::string out_;
    int indent_ = 0;
    u32 block_start_ = 0;
    u32 next_block_ = 0;
    // Registers whose countdown is known to be 0, and those that may hold
    // the pending load (retired into a countdown by the next issue step).
    u32 known_zero_ = 0;
    u32 maybe_pending_ = ~0u;
    // No load is pending (pending_load_reg is 32), and the last issue step
    // found none either (countdown[32] and last_load_reg are settled).
    bool no_pending_ = false;
    bool settled_ = false;
    // The block's copy of the tracking hooks' flag is current.
    bool hooks_fresh_ = false;
    // Registers whose value the block holds in its local copy gN (reads
    // take the copy; every write goes to both, so the context is always
    // current for whatever the block calls).
    u32 cached_ = 0;
    // The instruction being written calls out: its reads are made before
    // the call, so only the registers it writes after the call (written_)
    // stay in the locals past it.
    bool calling_ = false;
    u32 written_ = 0;
    // A run of settled issue steps is open: the consumed countdown is in
    // the locals ci/cd (tu_run_open) until tu_run_close.
    bool run_open_ = false;
    std::optional<PendingWrite> pending_write_;
    // An LWL/LWR merging with the delayed load to its register: the local
    // holding the loaded value it keeps bytes of (its address still takes
    // the register's earlier value).
    std::string merge_from_;
};

}  // namespace recomp
