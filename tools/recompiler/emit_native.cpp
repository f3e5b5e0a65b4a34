// Native-module mode: the C file of one code region. Its functions are
// written by the same function writer as a linked module's, in its module
// dialect; the helpers they call (the tu_* names of core/abi/unit_support.h
// and the instruction semantics of core/cpu/mips.h as cv_*) are defined
// here in C over the service table and the context, which is all a module
// may reach. Cycles are counted in the function's local and added through
// slot 3 at every block end and call out (a RAM load or store excepted:
// it cannot see the clock), so the module batches nothing across a return
// and its overlay_flush_cycles has nothing to do.
//
// Precision tracking is not offered to modules: their ALU, load and store
// hooks compile to nothing.
#include <algorithm>

#include <fmt/format.h>

#include "core/cpu/interlock.h"
#include "tools/recompiler/emit_internal.h"

namespace recomp {
namespace {

const char* const k_prelude = R"(#include <stdbool.h>
#include <stdint.h>

#include "native_abi.h"

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t i32;
typedef int64_t s64;

#define CV_EXPORT __attribute__((visibility("default")))
#define CV_UNUSED __attribute__((unused))
#define CV_INLINE static inline CV_UNUSED
/* Per-instruction helpers whose constant arguments must reach their body. */
#define CV_HOT static inline __attribute__((always_inline, unused))

static NativeServiceTable* cv_svc;

/* Entering and leaving. */
CV_INLINE u32 tu_enter(CpuContext* ctx) {
    u32 resume = ctx->pc;
    ctx->pc = 0;
    return resume;
}
CV_INLINE void cv_not_handled(void) { cv_svc->request_fallback(0, 0, 0); }
#define tu_slice(ctx, pc, count) (cv_svc->precise_slice_check((ctx), (pc), (count), 0) != 0)
#define exc_return_to_delivery() cv_svc->return_to_delivery()

/* Cycles: counted in the function's local, added through the service. */
#define cpu_tu_plain_batching() true
#define CV_USE(x) ((void)(x))
CV_INLINE void cv_commit(u32* cyc) {
    if (*cyc) {
        cv_svc->add_cycles(*cyc);
        *cyc = 0;
    }
}
#define tu_commit(cyc, plain) cv_commit(&(cyc))
/* Before a load or store: a RAM address (below KSEG2, physical below 8 MiB)
 * never reaches the clock, so the count stays local; any other address may
 * be a device port, which must see the exact cycle. */
CV_INLINE bool cv_ram_address(u32 addr) { return addr < 0xC0000000u && (addr & 0x1FFFFFFFu) < 0x800000u; }
#define tu_commit_access(addr, cyc, plain) \
    do { \
        if (!cv_ram_address(addr)) cv_commit(&(cyc)); \
    } while (0)

/* The mask is a constant at every use: written out bit by bit as a macro,
 * the compiler keeps only the stores of the set bits (a loop over the bits
 * stays a loop, and a function this long is not inlined). */
#define CV_CLEAR(ctx, m, n) \
    if ((m) & (1u << (n))) (ctx)->countdown[n] = 0
#define cv_clear_countdowns(ctx, mask) \
    do { \
        const u32 cv_m = (mask); \
        CV_CLEAR(ctx, cv_m, 1); CV_CLEAR(ctx, cv_m, 2); CV_CLEAR(ctx, cv_m, 3); CV_CLEAR(ctx, cv_m, 4); \
        CV_CLEAR(ctx, cv_m, 5); CV_CLEAR(ctx, cv_m, 6); CV_CLEAR(ctx, cv_m, 7); CV_CLEAR(ctx, cv_m, 8); \
        CV_CLEAR(ctx, cv_m, 9); CV_CLEAR(ctx, cv_m, 10); CV_CLEAR(ctx, cv_m, 11); CV_CLEAR(ctx, cv_m, 12); \
        CV_CLEAR(ctx, cv_m, 13); CV_CLEAR(ctx, cv_m, 14); CV_CLEAR(ctx, cv_m, 15); CV_CLEAR(ctx, cv_m, 16); \
        CV_CLEAR(ctx, cv_m, 17); CV_CLEAR(ctx, cv_m, 18); CV_CLEAR(ctx, cv_m, 19); CV_CLEAR(ctx, cv_m, 20); \
        CV_CLEAR(ctx, cv_m, 21); CV_CLEAR(ctx, cv_m, 22); CV_CLEAR(ctx, cv_m, 23); CV_CLEAR(ctx, cv_m, 24); \
        CV_CLEAR(ctx, cv_m, 25); CV_CLEAR(ctx, cv_m, 26); CV_CLEAR(ctx, cv_m, 27); CV_CLEAR(ctx, cv_m, 28); \
        CV_CLEAR(ctx, cv_m, 29); CV_CLEAR(ctx, cv_m, 30); CV_CLEAR(ctx, cv_m, 31); \
    } while (0)
/* The issue step: one load-overlap cycle consumed or one cycle charged, the
 * touched registers' countdowns ended, the pending load retired. */
CV_HOT void cv_issue(CpuContext* ctx, u32 mask, u32* cyc) {
    u8* slot = &ctx->countdown[ctx->consume_index];
    u32 p;
    if (*slot) --*slot;
    else ++*cyc;
    cv_clear_countdowns(ctx, mask);
    p = ctx->pending_load_reg;
    if (p == 32) {
        u8 latency = (u8)ctx->load_latency;
        if (ctx->countdown[32] != latency) ctx->countdown[32] = latency;
        if (ctx->last_load_reg != 32) ctx->last_load_reg = 32;
        return;
    }
    ctx->countdown[p] = (u8)ctx->load_latency;
    ctx->last_load_reg = (u8)p;
    ctx->consume_index |= (u8)(p & 31);
    ctx->pending_load_reg = 32;
}
#define tu_issue(ctx, mask, plain, cyc) cv_issue((ctx), (mask), &(cyc))
/* A run of settled issue steps keeps the consumed countdown in locals. */
#define tu_run_open(ctx, ci, cd) ((ci) = (ctx)->consume_index, (cd) = (ctx)->countdown[(ci)])
#define tu_run_close(ctx, ci, cd) ((ctx)->countdown[(ci)] = (cd))
CV_HOT void cv_issue_run(CpuContext* ctx, u32 ci, u8* cd, u32 mask, u32* cyc) {
    if (*cd == 0) ++*cyc;
    else --*cd;
    if (mask) {
        cv_clear_countdowns(ctx, mask);
        if (((mask & ~1u) >> ci) & 1u) *cd = 0;
    }
}
#define tu_issue_run(ctx, ci, cd, mask, plain, cyc) cv_issue_run((ctx), (ci), &(cd), (mask), &(cyc))

/* The fetch hook at block and cache-line starts. What a miss charges adds
 * to the same total as the function's own count, so that count stays. */
#define tu_fetch(ctx, pc, cyc, plain) cv_svc->ifetch_entry((ctx), (pc))
#define tu_fetch_run(ctx, pc, cyc, plain, ci, cd) \
    (tu_run_close(ctx, ci, cd), cv_svc->ifetch_entry((ctx), (pc)), tu_run_open(ctx, ci, cd))

/* Block ends: the cycles settled, then the safe point; nonzero when the
 * runtime asks for control back (its bail flag): the function then leaves
 * for the target instead of going on. */
CV_INLINE int cv_end_block(CpuContext* ctx, u32 target, u32* cyc) {
    cv_commit(cyc);
    cv_svc->safe_point(ctx, target);
    return *cv_svc->bail_flag != 0;
}
#define tu_end_block(ctx, target, cyc, plain) cv_end_block((ctx), (target), &(cyc))
#define tu_leave_block(ctx, target, cyc, plain) (cv_end_block((ctx), (target), &(cyc)), (ctx)->pc = (target))

/* Instruction semantics (those of the interpreter). */
CV_INLINE u32 cv_sll(u32 b, u32 s) { return b << (s & 31); }
CV_INLINE u32 cv_srl(u32 b, u32 s) { return b >> (s & 31); }
CV_INLINE u32 cv_sra(u32 b, u32 s) { return (u32)((i32)b >> (s & 31)); }
CV_INLINE u32 cv_addu(u32 a, u32 b) { return a + b; }
CV_INLINE u32 cv_subu(u32 a, u32 b) { return a - b; }
CV_INLINE u32 cv_and_(u32 a, u32 b) { return a & b; }
CV_INLINE u32 cv_or_(u32 a, u32 b) { return a | b; }
CV_INLINE u32 cv_xor_(u32 a, u32 b) { return a ^ b; }
CV_INLINE u32 cv_nor(u32 a, u32 b) { return ~(a | b); }
CV_INLINE u32 cv_slt(u32 a, u32 b) { return (i32)a < (i32)b ? 1u : 0u; }
CV_INLINE u32 cv_sltu(u32 a, u32 b) { return a < b ? 1u : 0u; }
CV_INLINE u32 cv_cause_write(u32 cause, u32 v) { return (cause & ~0x300u) | (v & 0x300u); }
CV_INLINE bool tu_add_overflows(u32 a, u32 b, u32* v) {
    *v = a + b;
    return ((a ^ *v) & (b ^ *v)) >> 31;
}
CV_INLINE bool tu_sub_overflows(u32 a, u32 b, u32* v) {
    *v = a - b;
    return ((a ^ b) & (a ^ *v)) >> 31;
}
/* The overflow was tested before the instruction's issue step: the
 * function left for the interpreter then. */
#define tu_overflow(ctx, pc, cyc) ((void)0)
CV_INLINE u32 tu_lwl(u32 m, u32 reg, u32 b) { return b == 3 ? m : (m << (24 - 8 * b)) | (reg & (0x00FFFFFFu >> (8 * b))); }
CV_INLINE u32 tu_lwr(u32 m, u32 reg, u32 b) { return b == 0 ? m : (m >> (8 * b)) | (reg & (0xFFFFFF00u << (24 - 8 * b))); }
CV_INLINE u32 tu_swl(u32 m, u32 reg, u32 b) { return b == 3 ? reg : (m & (0xFFFFFF00u << (8 * b))) | (reg >> (24 - 8 * b)); }
CV_INLINE u32 tu_swr(u32 m, u32 reg, u32 b) { return b == 0 ? reg : (m & (0x00FFFFFFu >> (24 - 8 * b))) | (reg << (8 * b)); }

/* Multiply and divide: HI and LO at once, the result-ready stamp. */
CV_INLINE void tu_mult(CpuContext* ctx, u32 insn, u32 a, u32 b) {
    u64 p = (u64)((s64)(i32)a * (s64)(i32)b);
    (void)insn;
    ctx->hi = (u32)(p >> 32);
    ctx->lo = (u32)p;
    cv_svc->issue_muldiv(ctx, cv_svc->mult_latency((i32)a));
}
CV_INLINE void tu_multu(CpuContext* ctx, u32 insn, u32 a, u32 b) {
    u64 p = (u64)a * b;
    (void)insn;
    ctx->hi = (u32)(p >> 32);
    ctx->lo = (u32)p;
    cv_svc->issue_muldiv(ctx, cv_svc->multu_latency(a));
}
CV_INLINE void tu_div(CpuContext* ctx, u32 insn, u32 a, u32 b) {
    (void)insn;
    if (b == 0) {
        ctx->lo = (i32)a >= 0 ? 0xFFFFFFFFu : 1u;
        ctx->hi = a;
    } else if (a == 0x80000000u && b == 0xFFFFFFFFu) {
        ctx->lo = 0x80000000u;
        ctx->hi = 0;
    } else {
        ctx->lo = (u32)((i32)a / (i32)b);
        ctx->hi = (u32)((i32)a % (i32)b);
    }
    cv_svc->issue_muldiv(ctx, CV_DIV_LATENCY);
}
CV_INLINE void tu_divu(CpuContext* ctx, u32 insn, u32 a, u32 b) {
    (void)insn;
    if (b == 0) {
        ctx->lo = 0xFFFFFFFFu;
        ctx->hi = a;
    } else {
        ctx->lo = a / b;
        ctx->hi = a % b;
    }
    cv_svc->issue_muldiv(ctx, CV_DIV_LATENCY);
}
#define cpu_wait_hilo(ctx) cv_svc->wait_hilo(ctx)

/* Loads through the runtime's load operations (issue step, access timing,
 * bus); stores through the context's bus callbacks after the store's PC. */
#define mem_load8(ctx, addr, dest, mask) cv_svc->load8((ctx), (addr), (dest), (mask))
#define cpu_tu_load16(ctx, addr, dest, mask) cv_svc->load16_slow((ctx), (addr), (dest), (mask))
#define cpu_tu_load32(ctx, addr, dest, mask) cv_svc->load32_slow((ctx), (addr), (dest), (mask))
#define last_store_pc (*cv_svc->last_store_pc)

/* Coprocessors and exceptions. */
CV_INLINE void tu_rfe(CpuContext* ctx) {
    u32 sr = ctx->cop0[12];
    ctx->cop0[12] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    cv_svc->note_rfe();
}
#define cpu_wait_gte(ctx) cv_svc->wait_gte(ctx)
#define cpu_wait_gte_read(ctx, reg) cv_svc->wait_gte_read((ctx), (reg))
#define gte_read_data_register(ctx, reg) cv_svc->gte_read_data((ctx), (reg))
#define gte_read_control_register(ctx, reg) cv_svc->gte_read_control((ctx), (reg))
#define gte_write_data_register(ctx, reg, v) cv_svc->gte_write_data((ctx), (reg), (v))
#define gte_write_control_register(ctx, reg, v) cv_svc->gte_write_control((ctx), (reg), (v))
#define gte_command(ctx, command, zero) cv_svc->gte_command((ctx), (command), (zero))
#define mem_load_cop2_word(ctx, addr) cv_svc->load_cop2_word((ctx), (addr))
#define exc_syscall(ctx, arg) cv_svc->syscall((ctx), (arg))

/* Precision tracking: not offered to modules. */
#define pgxp_hooks_active 0
#define tu_hook_alu(hooks, ctx, insn, v, a, b) ((void)(hooks), (void)(v))
#define tu_hook_load(ctx, insn, addr, v) ((void)0)
#define tu_hook_store(ctx, insn, addr, v) ((void)0)
#define tu_hook_cop2(ctx, insn, v, addr) ((void)0)
#define tu_store_sxy(addr, reg) ((void)0)

)";

// What a module function cannot hand to the interpreter: a trap in a delay
// slot (the branch has been taken by then).
bool check_delay_slots(const Program& program, const Function& fn, std::string* error) {
    for (const Block& b : fn.blocks) {
        if (b.count < 2) continue;
        const u32 slot = b.start + 4 * (b.count - 1);
        const Insn& branch = program.insns.at(slot - 4);
        if (!has_delay_slot(branch)) continue;
        const Insn& d = program.insns.at(slot);
        if (d.op == Op::Break || d.op == Op::Add || d.op == Op::Sub || d.op == Op::Addi) {
            *error = fmt::format("{} at 0x{:08X} in the delay slot of the {} at 0x{:08X} can trap, which a native "
                                 "module function cannot hand to the interpreter there (function 0x{:08X})",
                                 op_name(d.op), slot, op_name(branch.op), slot - 4, fn.entry);
            return false;
        }
    }
    return true;
}

}  // namespace

std::string native_prelude(void) { return fmt::format("#define CV_DIV_LATENCY {}u\n", CPU_DIV_LATENCY) + k_prelude; }

std::vector<std::pair<u32, u32>> native_function_ranges(const Function& fn) {
    std::vector<std::pair<u32, u32>> runs;   // physical start, end
    for (u32 pc : fn.code) {
        const u32 p = pc & 0x1FFFFFFFu;
        if (!runs.empty() && runs.back().second == p) runs.back().second = p + 4;
        else runs.push_back({p, p + 4});
    }
    while (runs.size() > NATIVE_MAX_RANGES) {
        size_t best = 0;
        for (size_t i = 1; i + 1 < runs.size(); ++i)
            if (runs[i + 1].first - runs[i].second < runs[best + 1].first - runs[best].second) best = i;
        runs[best].second = runs[best + 1].second;
        runs.erase(runs.begin() + (std::ptrdiff_t)best + 1);
    }
    std::vector<std::pair<u32, u32>> out;
    for (auto [start, end] : runs) out.push_back({0x80000000u | start, end - start});
    return out;
}

bool emit_native_module(const CodeImage& image, const Program& program, const NativeModuleOptions& o, std::string* text,
                        std::vector<NativeFunctionRanges>* functions, std::string* error) {
    if (image.kind != ModuleKind::Game) {
        *error = "native modules hold game code only";
        return false;
    }
    std::string s = fmt::format(
        "/* Native module translated by corvane's translator from {}: {} functions of {}.\n"
        " * Generated code: do not edit; translate the region again instead. */\n",
        o.source_name.empty() ? "a RAM region" : o.source_name, program.functions.size(), image_extent(image));
    s += native_prelude();
    s += "CV_EXPORT u32 overlay_abi(void) { return NATIVE_OVERLAY_ABI_TAG; }\n";
    if (o.has_pair_id) s += fmt::format("CV_EXPORT u64 overlay_pair_id(void) {{ return 0x{:016X}ull; }}\n", o.pair_id);
    s += "CV_EXPORT void overlay_init(NativeServiceTable* services) { cv_svc = services; }\n";
    s += "CV_EXPORT void overlay_flush_cycles(void) {}\n\n";
    std::vector<NativeFunctionRanges> listed;
    for (const Function& f : program.functions) {
        if (!check_delay_slots(program, f, error)) return false;
        FnWriter w(image, program, f, true);
        s += w.run() + "\n";
        listed.push_back({f.entry, native_function_ranges(f)});
    }
    *text = std::move(s);
    *functions = std::move(listed);
    return true;
}

}  // namespace recomp
