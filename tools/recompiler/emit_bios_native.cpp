// BIOS-module mode: the translated BIOS as one C file for the toolchain's
// compiler. Its functions are written by the same function writer as the
// linked BIOS module's, in the native-module dialect (emit_native.cpp's
// helpers over the service table); what the linked module calls in the
// runtime directly and the service table does not offer (the traps, the
// dispatch, the memory guards, the BIOS loop's counters and cells) comes
// from the BiosModuleCallbacks the module copies at initialisation. The
// tables and the info block are emit_module.cpp's, in C. The dispatch loop
// is the linked module's (core/abi/bios_loop.h) over those two tables.
#include <fmt/format.h>

#include "tools/recompiler/emit_internal.h"

namespace recomp {
namespace {

// What a BIOS module adds to the native prelude: its dispatch table's
// entry, the callbacks it keeps, and the helpers the function writer's
// BIOS code names.
const char* const k_bios_prelude = R"(/* The dispatch table's entry (the linked module's layout); the descriptor's
 * records are native_abi.h's. */
typedef void (*CvFn)(CpuContext* ctx);
typedef struct BiosDispatchEntry {
    u32 key;
    u32 zero;
    CvFn fn;
} BiosDispatchEntry;
_Static_assert(sizeof(BiosDispatchEntry) == 16, "BiosDispatchEntry");

/* The host's callbacks, copied at initialisation (the table itself lives
 * only for that call). */
static BiosModuleCallbacks cv_cb;

#define current_function_pc (*cv_cb.current_function)
#define cpu_dispatch_miss(ctx, target, detail) cv_svc->dispatch_miss((ctx), (target), (detail))
#define exc_break(ctx, code, pc) cv_cb.on_break((ctx), (code), (pc))
#define exc_address_error(ctx, address, pc) cv_cb.on_address_error((ctx), (address), (pc))
/* A trapping add or subtract: the cycles so far are charged and the trap
 * names the instruction; the host does not return here. */
#undef tu_overflow
CV_INLINE void cv_overflow(CpuContext* ctx, u32 pc, u32* cyc) {
    cv_commit(cyc);
    ctx->pc = pc;
    cv_cb.on_overflow(ctx);
}
#define tu_overflow(ctx, pc, cyc) cv_overflow((ctx), (pc), &(cyc))

)";

// The dispatch loop (core/abi/bios_loop.h) over the module's table, with
// the runtime's state reached through the callbacks' cells and the service
// table's bail cells.
const char* const k_bios_loop = R"(
/* ---- The dispatch loop: runs guest code from pc until control comes back
 * to stop (0: until the guest stops). Each pass runs one thing: a hook, a
 * vector stub decoded from RAM, a table function, or the general dispatch. */
#define CV_KERNEL_KEY_LO 0x500u
#define CV_KERNEL_KEY_END 0x4BA0u
#define CV_KERNEL_ROM_LO 0x1FC1E4D4u
#define CV_KERNEL_ROM_LAST 0x1FC22B73u
#define CV_SHELL_RAM_LO 0x30000u
#define CV_SHELL_RAM_LAST 0x43D43u
#define CV_SHELL_ROM_LO 0x1FC0A500u
#define CV_SCRATCH_PAGE 0x1F800000u
#define CV_SEGMENT_KIND_BIOS 1

static u32 cv_physical(u32 a) {
    u32 k = a & 0x1FFFFFFFu;
    return k < 0x800000u ? (k & *cv_cb.ram_mask) : k;
}

/* ROM copies of the kernel are keyed by their RAM address, the shell in RAM
 * by its ROM address. */
static u32 cv_key_of(u32 k) {
    if (k >= CV_KERNEL_ROM_LO && k <= CV_KERNEL_ROM_LAST) return CV_KERNEL_KEY_LO + (k - CV_KERNEL_ROM_LO);
    if (k >= CV_SHELL_RAM_LO && k <= CV_SHELL_RAM_LAST) return CV_SHELL_ROM_LO + (k - CV_SHELL_RAM_LO);
    return k;
}

/* The address the code was built for; a call through another segment is
 * logged. */
static u32 cv_canonical_of(u32 k) {
    if (k >= CV_SHELL_ROM_LO && k <= CV_SHELL_ROM_LO + (CV_SHELL_RAM_LAST - CV_SHELL_RAM_LO))
        return 0x80030000u + (k - CV_SHELL_ROM_LO);
    if (k >= 0x1FC00000u && k < 0x1FC80000u) return k | 0xA0000000u;
    return k;
}

static const BiosDispatchEntry* cv_find(u32 key) {
    i32 lo = 0, hi = (i32)k_table_count - 1;
    while (lo <= hi) {
        const i32 mid = (lo + hi) / 2;
        const u32 k = k_table[mid].key;
        if (k == key) return &k_table[mid];
        if (k < key) lo = mid + 1;
        else hi = mid - 1;
    }
    return 0;
}

/* One stub instruction: its fetch and issue step (registers 1..8 only). */
static void cv_charge_stub_insn(CpuContext* ctx, u32 address, u32 reg_mask, u32* cyc) {
    cv_commit(cyc);
    cv_svc->ifetch_entry(ctx, address);
    cv_issue(ctx, reg_mask & 0x1FEu, cyc);
}

/* The A0/B0/C0 vectors hold a jump to the kernel's dispatcher in one of two
 * shapes; run it here instead of looking the vector up. */
static bool cv_vector_stub(CpuContext* ctx, u32 a) {
    u32 w[4], target, i, cyc = 0;
    const u32 t0 = 1u << 8;
    for (i = 0; i < 4; ++i) w[i] = ctx->read32(a + 4 * i);
    if ((w[0] >> 16) == 0x3C08u && (w[1] >> 16) == 0x2508u && w[2] == 0x01000008u && w[3] == 0) {
        target = (w[0] << 16) + (u32)(i32)(s16)(w[1] & 0xFFFFu);
        cv_charge_stub_insn(ctx, a, t0, &cyc);
        cv_charge_stub_insn(ctx, a + 4, t0, &cyc);
        cv_charge_stub_insn(ctx, a + 8, t0, &cyc);
        cv_charge_stub_insn(ctx, a + 12, 0, &cyc);
    } else if ((w[0] >> 16) == 0x2408u && w[1] == 0x01000008u && w[2] == 0 && w[3] == 0) {
        target = (u32)(i32)(s16)(w[0] & 0xFFFFu);
        cv_charge_stub_insn(ctx, a, t0, &cyc);
        cv_charge_stub_insn(ctx, a + 4, t0, &cyc);
        cv_charge_stub_insn(ctx, a + 8, 0, &cyc);
    } else {
        return false;
    }
    cv_commit(&cyc);
    ctx->gpr[8] = target;
    ctx->pc = target;
    return true;
}

/* Code in the shell window or the game window that the game owns (or that
 * must be interpreted) goes to the general dispatch. */
static bool cv_routes_to_general(u32 a, u32 k) {
    const bool game = cv_cb.game_code_in_range(a);
    if (k >= CV_SHELL_RAM_LO && k <= CV_SHELL_RAM_LAST &&
        (cv_cb.boot_point_reached() || (game && cv_cb.shell_code_pristine(k))))
        return true;
    return game && cv_cb.must_interpret(a);
}

/* One pass: run what lives at a once. */
static void cv_pass(CpuContext* ctx, u32 a, u32 stop) {
    const BiosDispatchEntry* e;
    BiosCallHookFn hook;
    u32 k, key;
    cv_cb.function_entry_hook(ctx, a);
    ctx->pc = 0;
    k = cv_physical(a);
    if (*cv_cb.bios_hook_count != 0 && cv_cb.bios_exec_hooks(ctx, a)) return;
    hook = *cv_cb.bios_call_hook;
    if (hook && hook(ctx, a & 0x1FFFFFFFu)) {
        ctx->pc = ctx->gpr[31];
        return;
    }
    if ((k == 0xA0 || k == 0xB0 || k == 0xC0) && cv_vector_stub(ctx, a)) return;
    if (cv_routes_to_general(a, k) && cv_cb.dispatch(ctx, a, stop)) return;
    key = cv_key_of(k);
    e = cv_find(key);
    if (e && key >= CV_KERNEL_KEY_LO && key < CV_KERNEL_KEY_END && !cv_cb.kernel_bless_check(key)) e = 0;
    if (e) {
        const u32 canonical = cv_canonical_of(key);
        if (canonical && (a ^ canonical) >= 0x20000000u)
            cv_cb.segment_event(a, canonical, ctx->gpr[31], ctx->gpr[29], *cv_cb.frame_counter, CV_SEGMENT_KIND_BIOS);
        e->fn(ctx);
        ++*cv_cb.static_hits;
        return;
    }
    if (!cv_cb.dispatch(ctx, a, stop)) cv_svc->dispatch_miss(ctx, a, key);
}

static bool cv_in_scratch_page(u32 sp) { return (sp & 0xFFFFFC00u) == CV_SCRATCH_PAGE; }

/* Leaves the loop at its end: the outermost loop polls at the stop address. */
static void cv_finish(CpuContext* ctx, u32 stop, bool outermost) {
    ctx->pc = 0;
    --*cv_cb.dispatch_depth;
    if (outermost) {
        cv_svc->safe_point(ctx, stop);
        if (ctx->pc == stop) ctx->pc = 0;
    }
}

static void cv_loop(CpuContext* ctx, u32 pc, u32 stop) {
    const bool outermost = *cv_cb.dispatch_depth == 0;
    const u32 sp0 = ctx->gpr[29];
    u32 a = pc;
    ++*cv_cb.dispatch_depth;
    for (;;) {
        u32 sp;
        cv_pass(ctx, a, stop);
        cv_cb.after_dispatch(ctx);
        sp = ctx->gpr[29];
        if (*cv_svc->bail_flag) {
            if (stop != 0 && ctx->pc == stop && sp == sp0) {
                *cv_svc->bail_flag = 0;
                ++*cv_svc->bails_resolved;
                cv_finish(ctx, stop, outermost);
                return;
            }
            if (!outermost) {
                --*cv_cb.dispatch_depth;
                return;
            }
            ++*cv_cb.bail_flattened;
            *cv_svc->bail_flag = 0;
            a = ctx->pc;
            continue;
        }
        a = ctx->pc;
        if (a == 0 && stop == 0) {
            --*cv_cb.dispatch_depth;
            if (outermost) cv_svc->irq_check(ctx);
            return;
        }
        if (a == 0) {
            if (sp == sp0 && ctx->gpr[31] == stop) {
                cv_finish(ctx, stop, outermost);
                return;
            }
            /* The guest returned through another frame: the outer loop
             * continues at the return address. */
            ctx->pc = ctx->gpr[31];
            *cv_svc->bail_flag = 1;
            ++*cv_svc->bails_raised;
            if (!outermost) {
                --*cv_cb.dispatch_depth;
                return;
            }
            ++*cv_cb.bail_flattened;
            *cv_svc->bail_flag = 0;
            a = ctx->gpr[31];
            continue;
        }
        if (a != stop) continue;
        if (sp == sp0 || (ctx->gpr[31] == stop && cv_in_scratch_page(sp) != cv_in_scratch_page(sp0))) {
            cv_finish(ctx, stop, outermost);
            return;
        }
    }
}

static void cv_entry(CpuContext* ctx, u32 pc) { cv_loop(ctx, pc, 0); }
static void cv_entry_until(CpuContext* ctx, u32 pc, u32 stop) { cv_loop(ctx, pc, stop); }

/* ---- Exports. */
CV_EXPORT u32 psx_bios_module_abi(void) { return NATIVE_BIOS_MODULE_ABI_TAG; }
CV_EXPORT u32 psx_bios_module_codegen_hash(void) { return NATIVE_TRANSLATOR_HASH; }
/* Accepts the two tables when the callbacks are the layout this module was
 * built for and every entry it calls is there. */
CV_EXPORT i32 psx_bios_module_init(NativeServiceTable* services, BiosModuleCallbacks* callbacks) {
    if (!services || !callbacks || callbacks->struct_size != sizeof(BiosModuleCallbacks)) return 0;
    if (!callbacks->on_overflow || !callbacks->on_break || !callbacks->on_address_error || !callbacks->after_dispatch ||
        !callbacks->dispatch || !callbacks->must_interpret || !callbacks->shell_code_pristine ||
        !callbacks->kernel_bless_check || !callbacks->game_code_in_range || !callbacks->boot_point_reached ||
        !callbacks->function_entry_hook || !callbacks->segment_event || !callbacks->bios_call_hook ||
        !callbacks->dispatch_depth || !callbacks->static_hits || !callbacks->current_function ||
        !callbacks->bail_flattened || !callbacks->ram_mask || !callbacks->frame_counter || !callbacks->bios_hook_count ||
        !callbacks->bios_exec_hooks)
        return 0;
    cv_svc = services;
    cv_cb = *callbacks;
    return 1;
}
)";

}  // namespace

bool emit_bios_native_module(const CodeImage& image, const Program& program, const EmitOptions& o, std::string* text,
                             std::string* error) {
    if (image.kind != ModuleKind::Bios) {
        *error = "a BIOS module is translated from a BIOS image";
        return false;
    }
    std::string s = fmt::format(
        "/* BIOS module translated by corvane's translator from {}: {} functions.\n"
        " * Generated code: do not edit; translate the image again instead. */\n",
        o.source_name.empty() ? "a BIOS image" : o.source_name, program.functions.size());
    s += "#include <stddef.h>\n";
    s += native_prelude();
    s += k_bios_prelude;
    s += "/* ---- Translated functions. */\n";
    for (const Function& f : program.functions) s += fmt::format("static void {}(CpuContext* ctx);\n", function_name(f.entry));
    const BiosTablesText tables = bios_tables(image, program, o, true);
    s += "\n" + tables.text + "\n";
    for (const Function& f : program.functions) {
        FnWriter w(image, program, f, true);
        s += w.run() + "\n";
    }
    s += k_bios_loop;
    s += fmt::format(
        "\nstatic struct BiosBackend cv_backend = {{&k_info, cv_entry, cv_entry_until, k_function_ranges, {}u, "
        "k_patch_ranges, {}u}};\n"
        "CV_EXPORT struct BiosBackend* psx_bios_module_backend(void) {{ return &cv_backend; }}\n",
        tables.function_range_count, tables.patch_range_count);
    *text = std::move(s);
    return true;
}

}  // namespace recomp
