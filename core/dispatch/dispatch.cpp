// The general dispatch: one guest address at a time through the game
// module, the native tier or the interpreter, with the entry table and the
// delivery polls of interpreted code.
#include "core/dispatch/dispatch.h"

#include <cstdio>
#include <cstring>

#include "diag/fatal.h"
#include "core/abi/bios_backend.h"
#include "core/dispatch/boot_point.h"
#include "core/bus/code_validity.h"
#include "core/dispatch/dispatch_diag.h"
#include "core/exc/exc.h"
#include "core/abi/game_lookup.h"
#include "core/boot/game_profile.h"
#include "core/cpu/interp.h"
#include "core/cpu/interp_handoff.h"
#include "core/time/irq.h"
#include "core/bus/memory.h"
#include "core/dispatch/modrt_port.h"
#include "core/dispatch/native_port.h"
#include "core/cpu/mips.h"
#include "platform/switches.h"

extern "C" {
i32 bios_dispatch_depth = 0;
u32 bios_last_key = 0;
u64 bios_static_hits = 0;
i32 bios_stop_latch = 0;
BiosEventCallback bios_event_callback = nullptr;
u64 bios_stop_counts[3] = {0, 0, 0};
u64 bios_bails_raised = 0;
}

namespace {

constexpr u32 ENTRY_SLOTS = 1u << 18;
constexpr u32 STRETCH_GUARD = 1000000;
constexpr u32 POLL_INTERVAL = 4096;

// One interpreted entry address.
struct EntryRecord {
    u32 physical;
    u32 entries;
    u64 instructions;
    u32 first_entries;
    u32 native_crc;
    u32 first_ra;
};

struct DispatchState {
    bool in_interpreter;
    u32 exec_tier;
    u64 interpreted;        // every instruction interpreted by a dispatch
    u64 last_poll_mark;     // `interpreted` at the last delivery poll
    u64 entry_polls;        // entries counted for the every-64th poll
    u64 sentinel_returns;
    u64 dirty_dispatches;
    bool recursion_tripped;
    EntryRecord table[ENTRY_SLOTS];
};
DispatchState s_d;

u32 physical_of(u32 a) {
    u32 p = a & 0x1FFFFFFFu;
    return p < MEM_RAM_MAX ? (p & ram_mask) : p;
}

EntryRecord* book_entry(u32 a, u32 p) {
    const u32 h = (a * 227761u) & (ENTRY_SLOTS - 1);
    for (u32 pair = 0; pair < 64; ++pair) {
        for (u32 k = 0; k < 2; ++k) {
            EntryRecord& r = s_d.table[(h + 2 * pair + k) & (ENTRY_SLOTS - 1)];
            if (r.entries == 0) {
                r.physical = p;
                return &r;
            }
            if (r.physical == p) return &r;
        }
    }
    return nullptr;
}

// An entry into guest code in RAM that no translated module holds: the
// entered word and the segment it was entered through, for the overlay
// capture.
void mark_dispatch_entry(u32 a, u32 p) {
    if (a >= 0xC0000000u || (a & 3) || p >= mem_get_ram_size() || cpu_game_module.code_in_range(a)) return;
    const u32 seg = a >= 0xA0000000u ? EXEC_SEGMENT_KSEG1 : a >= 0x80000000u ? EXEC_SEGMENT_KSEG0 : EXEC_SEGMENT_KUSEG;
    const u32 bit = 1u << ((p >> 2) & 31);
    dispatch_entry_bitmap[p >> 7] |= bit;
    segment_bitmaps[seg * INTERP_EXEC_WORD_COUNT + (p >> 7)] |= bit;
}

bool entry_poll_enabled(void) { return runtime_switches.dirty_entry_poll; }

// Code outside the game window runs interpreted only in the overlay region
// or below the executable's text, and only when it decodes.
bool may_interpret(u32 a, u32 p) {
    if (cpu_game_module.code_in_range(a) || mem_must_interpret(a)) return true;
    if (p >= mem_get_ram_size()) return false;
    const bool region = p >= mem_get_overlay_region_floor() || (p >= 0x10000 && p < mem_get_text_image_lo());
    if (!region || !cpu_insn_is_known(cpu_fetch_word(a))) return false;
    mem_mark_code_dirty(p, 4);
    return true;
}

// A kernel function the BIOS loop can run translated.
bool kernel_function_start(u32 h) {
    const u32 p = physical_of(h);
    if (p >= 0x10000) return false;
    u64 count = 0;
    const BiosFunctionRange* ranges = backend_function_ranges(&count);
    for (u64 i = 0; i < count; ++i)
        if (ranges[i].start == p) return mem_kernel_bless_check(p);
    return false;
}

bool mtc0_to_status(u32 insn) { return mips::opcode(insn) == 0x10 && mips::rs(insn) == 4 && mips::rd(insn) == COP0_STATUS; }

// A taken transfer that someone else runs: the native tier, the mixed-mode
// hand-off or the function hooks.
bool transfer_taken_elsewhere(CpuContext* ctx, u32 t) {
    if (native_call_from_interpreter(ctx, t)) return true;
    if (cpu_interp_mixed_owner() && cpu_game_module.entry_valid(t)) {
        ctx->pc = t;
        return true;
    }
    if (modrt_function_hooks_active()) {
        ctx->pc = 0;
        if (modrt_dispatch_function_hooks(ctx, t)) return true;
        ctx->pc = t;
    }
    return false;
}

// The interpreted stretch from a; returns false only when the very first
// instruction was refused.
// Instructions after which code validity may have changed under the
// stretch: calls (the callee may run anything) and system control.
bool may_change_code_validity(u32 insn) {
    const u32 op = mips::opcode(insn), fn = mips::funct(insn);
    return op == 0x03 || op == 0x10 || (op == 0 && (fn == 0x09 || fn == 0x0C));
}

bool interpret_stretch(CpuContext* ctx, u32 a, u32 stop, EntryRecord* rec) {
    const bool began_in_window = cpu_game_module.code_in_range(a);
    u32 h = a;
    u64 n = 0;
    // Sequential addresses from here up to (not including) `interp_until`
    // are known to be must-interpret: the answer only changes at a page or
    // at the text's lower bound, or when a call or system control ran.
    u32 interp_until = 0;
    u64 no_record = 0;
    InterpRun run;
    run.stop = stop;
    run.interpreted = cpu_dispatch_counter();
    run.entry_instructions = rec ? &rec->instructions : &no_record;
    u32 insn, next, result;
    interp_abort.aborted = 0;
    for (;;) {
        insn = cpu_fetch_word(h);
        next = h + 4;
        result = cpu_interpret_step(ctx, h, insn, &next);
        ++n;
        cpu_dispatch_count_instruction();
        if (rec) rec->instructions++;
    finish_step:
        if (interp_abort.aborted) {
            if (n == 1) return false;
            ctx->pc = 0;
            return true;
        }
        if (result == 0 && mtc0_to_status(insn)) {
            const u32 sr = ctx->cop0[COP0_STATUS];
            if ((sr & ctx->cop0[COP0_CAUSE] & 0x300) && (sr & 1) && cpu_poll_at(ctx, next, SITE_INTERP_MTC0)) return true;
        }
        if (n >= STRETCH_GUARD) {
            ctx->pc = result == 0 ? next : ctx->pc;
            if (cpu_dispatch_instructions_since_poll() >= POLL_INTERVAL) cpu_poll_at(ctx, ctx->pc, SITE_INTERP_BRANCH);
            return true;
        }
        if (result == 0) {
            h = next;
            if (began_in_window && cpu_interp_mixed_owner() && cpu_game_module.entry_valid(h)) {
                ctx->pc = h;
                return true;
            }
            if (h == stop) {
                ctx->pc = stop;
                if (!exc_already_polled_at(stop)) cpu_poll_at(ctx, stop, SITE_INTERP_STOP);
                return true;
            }
            if (!cpu_interp_mixed_owner() && kernel_function_start(h)) {
                ctx->pc = h;
                return true;
            }
            if (h < interp_until && !may_change_code_validity(insn)) goto run_on;
            if (mem_must_interpret(h)) {
                u32 until = (h | 0xFFFu) + 1;
                const u32 lo = mem_get_text_image_lo(), ph = physical_of(h);
                if (ph < lo && lo - ph < until - h) until = h + (lo - ph);
                interp_until = until > h ? until : 0;
                continue;
            }
            interp_until = 0;
            if (!cpu_game_module.code_in_range(h) || cpu_game_module.entry_valid(h)) {
                cpu_poll_at(ctx, h, SITE_INTERP_SEQUENTIAL);
                return true;
            }
            continue;
        }
        {
            // A taken branch or jump: the target is in ctx->pc.
            const u32 t = ctx->pc;
            // A handler's return jump (RFE in its slot) ends the stretch: the
            // dispatcher's caller unwinds to the delivery from there.
            if (bios_stop_latch || exc_handler_returned()) return true;
            if (cpu_interp_branch_poll(ctx, t)) return true;
            ctx->pc = t;
            if (t != stop && physical_of(t) > 0xFFFF && mem_must_interpret(t) && !transfer_taken_elsewhere(ctx, t)) {
                s_d.dirty_dispatches++;   // the stretch dispatches the target itself
                h = t;
                goto run_on;
            }
            return true;
        }
    run_on:
        // The tests above only go on from h: the run takes the instructions
        // from there in one loop while that stays so.
        if (began_in_window && cpu_interp_mixed_owner()) continue;
        run.pc = h;
        run.until = interp_until;
        run.budget = STRETCH_GUARD - n;
        if (!cpu_interpret_run(ctx, &run)) {
            n += run.ran;
            h = run.pc;
            continue;
        }
        n += run.ran;
        h = run.pc;
        insn = run.insn;
        result = run.result;
        next = run.next;
        goto finish_step;
    }
}

bool dispatch_body(CpuContext* ctx, u32 a, u32 stop) {
    if (a == EXC_SENTINEL_PC) {
        s_d.sentinel_returns++;
        if (exc_handler_active()) exc_unwind_delivery();
        ctx->pc = exc_get_last_resume_pc();
        return true;
    }
    // Nothing runs from the scratchpad or the I/O ports: the fetch raises a
    // bus error, which the guest's exception handler takes from here.
    if (cpu_fetch_is_bus_error(a)) {
        cpu_raise_fetch_bus_error(ctx, a);
        return true;
    }
    if (cpu_game_module.entry_valid(a)) {
        const u32 tier = s_d.exec_tier;
        s_d.exec_tier = EXEC_TIER_TRANSLATED;
        const int ran = cpu_game_module.dispatch(ctx, a);
        s_d.exec_tier = tier;
        if (ran) return true;
    }
    if (cpu_game_module.code_in_range(a))
        cpu_log_segment_miss(a, cpu_game_module.is_entry, ctx->gpr[GPR_RA], ctx->gpr[GPR_SP], clock_get_frame_count());
    if (native_fp_log_enabled()) {
        CpuContext before;
        std::memcpy(&before, ctx, sizeof before);
        const bool ran = native_call(ctx, a);
        native_ring_record(a, &before, ctx, ran);
        if (ran) return true;
    } else if (native_call(ctx, a)) {
        return true;
    }

    const u32 p = physical_of(a);
    if (!may_interpret(a, p)) return false;
    if (p >= mem_get_overlay_region_floor() || mem_must_interpret(a)) s_d.dirty_dispatches++;
    if (modrt_function_hooks_active() && modrt_dispatch_function_hooks(ctx, a)) return true;
    EntryRecord* rec = book_entry(a, p);
    if (rec) {
        if (rec->entries++ == 0) {
            rec->first_entries++;
            native_get_last_range_crc(&rec->native_crc);
            rec->first_ra = ctx->gpr[GPR_RA];
        }
    }
    mark_dispatch_entry(a, p);

    if (entry_poll_enabled()) {
        const bool pending = (irq_stat & irq_mask) != 0 && (ctx->cop0[COP0_STATUS] & 0x401) == 0x401 && !exc_handler_active();
        if (pending || (++s_d.entry_polls & 63) == 0) {
            ctx->pc = a;
            exc_safe_point(ctx, a);
            cpu_dispatch_mark_polled();
            if (ctx->pc != a) return true;
        }
    }
    return interpret_stretch(ctx, a, stop, rec);
}

}  // namespace

bool cpu_dispatch(CpuContext* ctx, u32 a, u32 stop) {
    if (bios_dispatch_depth > cpu_dispatch_recursion_limit() && !s_d.recursion_tripped) {
        s_d.recursion_tripped = true;
        crash_fatal_halt("dispatch recursion guard tripped \xE2\x80\x94 runaway self-call (see dispatch_depth + dirty_block "
                         "cycle for the recursing PC)");
    }
    cpu_check_boot_point(ctx, a);
    if (const GameProfile* gp = game_profile()) {
        if (a == gp->watched_site_b) cpu_site_counter_note(SITE_DISPATCH_B, clock_get_frame_count());
        if (a == gp->watched_site_a) cpu_site_counter_note(SITE_DISPATCH_A, clock_get_frame_count());
    }
    const bool was_interp = s_d.in_interpreter;
    const u32 tier = s_d.exec_tier;
    s_d.in_interpreter = true;
    s_d.exec_tier = EXEC_TIER_INTERP;
    const bool ran = dispatch_body(ctx, a, stop);
    if (ran && cpu_dispatch_instructions_since_poll() > POLL_INTERVAL - 1) {
        const u32 saved_pc = site_resume_pc, saved_site = delivery_site;
        site_resume_pc = ctx->pc;
        delivery_site = SITE_DISPATCH_END;
        deliver_exception(ctx);
        site_resume_pc = saved_pc;
        delivery_site = saved_site;
        cpu_dispatch_mark_polled();
    }
    s_d.in_interpreter = was_interp;
    s_d.exec_tier = tier;
    return ran;
}

u32 cpu_fetch_word(u32 pc) {
    const u32 p = pc & 0x1FFFFFFCu;
    if (pc < 0xC0000000u && p < MEM_RAM_MAX) {   // main RAM, the common case, without the call
        u32 w;
        std::memcpy(&w, ram + (p & ram_mask), 4);
        return w;
    }
    u32 w = 0;
    return mem_peek32(pc & ~3u, &w) ? w : 0;
}

bool cpu_in_interpreter(void) { return s_d.in_interpreter; }
void cpu_set_in_interpreter(bool on) { s_d.in_interpreter = on; }
u32 cpu_get_exec_tier(void) { return s_d.exec_tier; }
void cpu_set_exec_tier(u32 tier) { s_d.exec_tier = tier; }

void cpu_dispatch_count_instruction(void) { s_d.interpreted++; }
u64* cpu_dispatch_counter(void) { return &s_d.interpreted; }
u64 cpu_dispatch_instruction_count(void) { return s_d.interpreted; }
void cpu_dispatch_mark_polled(void) { s_d.last_poll_mark = s_d.interpreted; }
u64 cpu_dispatch_instructions_since_poll(void) { return s_d.interpreted - s_d.last_poll_mark; }

void cpu_dispatch_reset_poll(void) {
    s_d.last_poll_mark = s_d.interpreted;
    s_d.entry_polls = 0;
}

i32 cpu_dispatch_recursion_limit(void) { return runtime_switches.recursion_limit; }

void cpu_dispatch_reread_settings(void) { s_d.recursion_tripped = false; }

u64 cpu_dispatch_sentinel_count(void) { return s_d.sentinel_returns; }
u64 cpu_dispatch_dirty_count(void) { return s_d.dirty_dispatches; }
