// The decision whether a translated block may run, or a precise slice must.
#include "core/cpu/precise_slice.h"

#include <cstdlib>
#include <string>

#include "core/abi/cpu_context.h"
#include "core/dispatch/dispatch.h"
#include "core/abi/game_lookup.h"
#include "core/bus/code_validity.h"
#include "core/cpu/interp.h"
#include "core/cpu/slice_stats.h"
#include "core/exc/exc.h"
#include "core/time/irq.h"
#include "platform/switches.h"

namespace {
// Set by cpu_precise_slice_check around the run, so that a check made while interpreting returns 0
// instead of starting a nested slice.
bool s_slice_running = false;
PreciseSliceStats s_stats = {};   // dirty_insns is filled when asked
u32 s_want = SLICE_WANT_NONE;     // the cause of the slice about to run
constexpr u32 SLICE_LIMIT = 200000;

bool precise_always(void) { return runtime_switches.precise_always; }

// A negative setting counts as 0; cast directly, it would become a huge unsigned margin.
u32 precise_margin(void) { return runtime_switches.precise_margin > 0 ? (u32)runtime_switches.precise_margin : 0; }

// Software requests need their own Status mask bit (8 or 9), hardware ones bit 10, and both need
// bit 0 and no active handler. With a hardware request pending, Status 0x401 delivers and 0x001
// does not.
bool interrupt_deliverable(const CpuContext* ctx) {
    u32 status = ctx->cop0[COP0_STATUS];
    u32 sw = status & ctx->cop0[COP0_CAUSE] & 0x300;
    if (!(sw || (irq_stat & irq_mask))) return false;
    return (status & 1) && !exc_handler_active() && ((status & (1u << 10)) || sw);
}
// A transfer (or a delivery) to pc ends the slice there.
bool slice_ends_at(u32 pc) { return !cpu_game_module.code_in_range(pc) || mem_must_interpret(pc) || cpu_game_module.is_entry(pc); }

// Delivers at h when an interrupt is deliverable; the handler's PC (or h).
u32 deliver_before(CpuContext* ctx, u32 h) {
    if (!interrupt_deliverable(ctx)) return h;
    s_stats.irq_taken++;
    // Both globals are borrowed for this delivery and put back, so the values of an outer site
    // survive.
    const u32 saved_pc = site_resume_pc, saved_site = delivery_site;
    site_resume_pc = h;
    delivery_site = SITE_INTERP_BRANCH;
    ctx->pc = h;
    deliver_exception(ctx);
    site_resume_pc = saved_pc;
    delivery_site = saved_site;
    return ctx->pc ? ctx->pc : h;
}
}  // namespace

void cpu_precise_slice_read_setting(void) { precise_slice_armed = runtime_switches.precise_slice; }

// The causes are tried in order and the first match is recorded, so a deliverable interrupt hides
// a forced slice. Returning 0 leaves the block to the translated code.
i32 cpu_precise_slice_check(CpuContext* ctx, u32 block_pc, u32 count, i32 force) {
    if (!precise_slice_armed || s_slice_running || exc_handler_active()) return 0;
    if (interrupt_deliverable(ctx)) {
        s_want = SLICE_WANT_DELIVERABLE;
    } else if (force != 0) {
        s_want = SLICE_WANT_FORCED;
    } else if (precise_always()) {
        s_want = SLICE_WANT_ALWAYS;
    } else {
        // Added in 64 bits and clamped, so a large margin cannot wrap to a small need. With count
        // 12 and margin 0, an interrupt 13 cycles away lets the block run, and one 12 away starts
        // a slice.
        u64 need = (u64)count + precise_margin();
        if ((need > 0xFFFFFFFFu ? 0xFFFFFFFFu : (u32)need) < irq_cycles_to_next_interrupt()) return 0;
        s_want = SLICE_WANT_DUE;
    }
    s_slice_running = true;
    i32 ran = cpu_precise_slice_run(ctx, block_pc);
    s_slice_running = false;
    return ran;
}

bool cpu_precise_slice_active(void) { return s_slice_running; }

// The starting PC is not tested with slice_ends_at(), as it is normally a block entry and would
// end the slice before its first step.
i32 cpu_precise_slice_run(CpuContext* ctx, u32 block_pc) {
    ctx->pc = block_pc;
    u32 h = block_pc;
    interp_abort.aborted = 0;
    const u64 interpreted = cpu_dispatch_instruction_count();
    u32 reason = SLICE_EXIT_LIMIT;
    for (u32 n = 0; n < SLICE_LIMIT; ++n) {
        // Checked before each instruction. If the handler returns to h itself, the slice simply
        // goes on with the interrupted instruction.
        const u32 at = deliver_before(ctx, h);
        if (at != h) {
            h = at;
            if (slice_ends_at(h)) {
                reason = SLICE_EXIT_DELIVERY;
                break;
            }
        }
        u32 next = h + 4;
        const u32 result = cpu_interpret_step(ctx, h, cpu_fetch_word(h), &next);
        cpu_dispatch_count_instruction();
        if (interp_abort.aborted) {
            reason = SLICE_EXIT_ABORT;
            break;
        }
        // Zero means no transfer: running on sequentially into a block entry does not end the
        // slice.
        if (result == 0) {
            h = next;
            continue;
        }
        // After a transfer the new PC is in ctx->pc, not in next.
        h = ctx->pc;
        if (bios_stop_latch || slice_ends_at(h)) {
            reason = bios_stop_latch ? SLICE_EXIT_BIOS_STOP : SLICE_EXIT_TRANSFER;
            break;
        }
    }
    // Every exit passes here, so ctx->pc is the resume address after an abort or the step limit
    // too.
    ctx->pc = h;
    s_stats.fired++;
    s_stats.exit_pc = h;
    s_stats.reason = reason;
    // Taken from the dispatcher's counter rather than from n, so that a delivered handler's
    // instructions are included.
    const u64 ran = cpu_dispatch_instruction_count() - interpreted;
    s_stats.iter = ran > 0xFFFFFFFFu ? 0xFFFFFFFFu : (u32)ran;
    s_stats.dispatchable = cpu_game_module.is_entry(h) ? 1 : 0;
    s_stats.dirty = mem_must_interpret(h) ? 1 : 0;
    s_stats.in_text = cpu_game_module.code_in_range(h) ? 1 : 0;
    s_stats.want = s_want;
    s_want = SLICE_WANT_NONE;   // a slice run directly names no cause
    return 1;
}

void cpu_get_precise_slice_stats(PreciseSliceStats* out) {
    if (!out) return;
    *out = s_stats;
    out->dirty_insns = cpu_dispatch_instruction_count();
}
