// native_exec_call: from a guest PC to a native function and back. A
// repeated miss outside the main image costs one negative-cache compare; a
// hit costs the entry probe, the chain walk and the candidate's page-store
// sum.
#include <cstring>

#include "core/bus/code_validity.h"
#include "core/bus/memory.h"
#include "core/dispatch/dispatch.h"
#include "core/exc/exc.h"
#include "core/time/clock.h"
#include "native_tier/cache/candidate_internal.h"
#include "native_tier/exec/native_exec_internal.h"
#include "native_tier/lookup/covering_lookup.h"

namespace {

// Takes a guest PC to a native function, or returns 0 so that the caller handles it another way.
// native_exec_call splits the PC into segment and physical address, then tries the entry chain, a
// covering candidate and at most one load. A candidate that passes its checks runs through
// native_invoke_candidate, which saves the outer call's state in g_nx and restores it afterwards,
// so calls can nest. A run can still end as not handled when it raised the fallback flag, which
// run_result consumes.
constexpr u32 PHYS_MASK = 0x1FFFFFFFu;

// 0x80012340 splits into segment 0x80000000 and physical 0x12340. A PC at 0xC0000000 or above, or
// from 0x20000000 up to 0x7FFFFFFF, has no known segment.
inline bool known_segment(u32 segment) { return segment == 0 || segment == 0x80000000u || segment == 0xA0000000u; }

i32 not_handled(void) {
    g_nx.stats.calls_interp++;
    return 0;
}

void count_hot(u32 addr) {
    // Direct-mapped: an address that hashes to an occupied slot evicts the other one and restarts
    // at 1, so counts are approximate. The mask needs a power-of-two slot count.
    NativeHotSlot& s = g_nx.hot[((addr >> 2) * 177u) & (NATIVE_HOT_SLOTS - 1)];
    if (s.pc == addr) {
        s.count++;
    } else {
        s.pc = addr;
        s.count = 1;
    }
}

// The post-return pump: a delivery chance after the call, within the
// interrupt budget.
void post_return_pump(CpuContext* ctx) {
    const u32 budget = g_nx.settings.irq_budget;
    const u64 now = clock_now();
    // With a budget of 500 and a last check at 10000, a return at 10300 is suppressed and one at
    // 10500 goes through. A budget of 0 never suppresses, nor does NATIVE_NEVER, which marks that
    // no check has happened yet.
    if (budget && g_nx.last_check != NATIVE_NEVER && now - g_nx.last_check < budget) {
        g_nx.stats.irq_suppressed++;
        return;
    }
    g_nx.last_check = now;
    if (ctx->pc) exc_safe_point(ctx, ctx->pc);
    else deliver_exception(ctx);
}

// The result of a run: a fallback request turns it into "not handled".
i32 run_result(void) {
    if (!g_nx.fallback) return 1;
    // Cleared as it is read, so the request cannot spill into the next run.
    g_nx.fallback = false;
    // Undoes the count made in native_invoke_candidate, leaving the call counted once, as
    // interpreted.
    g_nx.stats.calls_native--;
    return not_handled();
}

i32 find_covering(u32 segment, u32 physical) {
    // A missing hook gives the same answer as no covering candidate.
    return g_nx.loader.find_covering ? g_nx.loader.find_covering(segment, physical) : -1;
}

bool load_for_pc(u32 segment, u32 physical) {
    return g_nx.loader.load_for_pc && g_nx.loader.load_for_pc(segment, physical) != 0;
}

enum Lookup { LOOKUP_NONE, LOOKUP_STALE, LOOKUP_ENTRY };

// The first valid candidate of pc's segment in its entry chain.
Lookup find_entry(u32 segment, u32 physical, i32* found) {
    Lookup result = LOOKUP_NONE;
    for (i32 i = native_candidate_first(physical); i >= 0; i = g_cand.table[i].next_same_pc) {
        // The chain is keyed by physical address, so candidates for 0x80012340 and 0xA0012340
        // share it.
        if (g_cand.table[i].seg != segment) continue;
        if (native_candidate_check(i)) {
            *found = i;
            return LOOKUP_ENTRY;
        }
        // Remembers that an entry existed but failed its check; native_exec_call then skips the
        // covering search and goes directly to a load.
        result = LOOKUP_STALE;
    }
    return result;
}

i32 entry_call(CpuContext* ctx, i32 index, u32 pc, u32 physical) {
    const OverlayCandidate& c = g_cand.table[index];
    if (c.device_touch) return not_handled();
    // Decided before native_on is looked at, so a selected call runs in shadow even when native
    // execution is off.
    if (native_shadow_selects(index, physical)) return native_shadow_run(ctx, index, pc) ? 1 : not_handled();
    if (!g_nx.settings.native_on || native_is_blocked(c.addr)) return not_handled();
    native_invoke_candidate(ctx, index);
    return run_result();
}

// An interior entry of a covering candidate; -1 when its bytes no longer
// match (the caller goes on as for no candidate).
i32 interior_call(CpuContext* ctx, i32 index, u32 pc, u32 physical) {
    if (!native_candidate_check_interior(index)) return -1;
    const OverlayCandidate& c = g_cand.table[index];
    if (c.device_touch) return not_handled();
    // Coming back into the candidate now being shadowed skips the tests below; with native_on off
    // they would refuse it partway through its own shadow run.
    const bool shadowing_it = g_nx.shadow_active && g_nx.shadow_candidate == index;
    if (!shadowing_it) {
        if (native_shadow_refuses_interior(index, physical)) return not_handled();
        // A block on either the function's start or this interior address is enough.
        if (!g_nx.settings.native_on || native_is_blocked(c.addr) || native_is_blocked(pc)) return not_handled();
    }
    // The function receives only ctx, so the interior address reaches it through ctx->pc.
    ctx->pc = pc;
    native_invoke_candidate(ctx, index);
    return run_result();
}

}  // namespace

NativeExecState g_nx;

bool native_in_main_window(u32 physical) {
    return physical >= 0x10000u && physical < mem_get_overlay_region_floor() && !mem_must_interpret(physical);
}

void native_call_function(CpuContext* ctx, const OverlayCandidate& c) {
    const u32 tier = cpu_get_exec_tier();
    const NativeFlushFn outer_flush = g_nx.pending_flush;
    // The outer function's pending work is flushed before the inner one starts.
    if (outer_flush) outer_flush();
    // The flush belongs to the module that owns the candidate; an owner outside the slot range or
    // a missing hook leaves none.
    g_nx.pending_flush = c.dll >= 0 && c.dll < NATIVE_OWNER_SLOTS && g_nx.loader.owner_flush
                             ? g_nx.loader.owner_flush(c.dll)
                             : nullptr;
    cpu_set_exec_tier(EXEC_TIER_NATIVE);
    c.function(ctx);
    // Read again because native_flush_pending may have cleared it during the call.
    if (g_nx.pending_flush) g_nx.pending_flush();
    // Put back so that the outer function still flushes when it returns.
    g_nx.pending_flush = outer_flush;
    cpu_set_exec_tier(tier);
}

void native_invoke_candidate(CpuContext* ctx, i32 index) {
    const OverlayCandidate& c = g_cand.table[index];
    const u32 outer_pc = g_nx.in_progress_pc;
    g_nx.in_progress_pc = c.addr;
    if (g_nx.settings.perf_diag) count_hot(c.addr);
    native_call_stack_push(index);
    g_nx.stats.calls_native++;
    native_call_function(ctx, c);
    // Runs before the pop, so a delivery still sees this candidate on the call stack and in
    // in_progress_pc. A shadow run gets no pump.
    if (g_nx.settings.irq_post_pump && !g_nx.shadow_active) post_return_pump(ctx);
    native_call_stack_pop();
    g_nx.in_progress_pc = outer_pc;
}

i32 native_exec_call(CpuContext* ctx, u32 pc) {
    // Before boot the call is refused without being counted.
    if (!g_cand.booted) return 0;
    const u32 segment = pc & ~PHYS_MASK;
    if (!known_segment(segment)) return not_handled();
    const u32 physical = pc & PHYS_MASK;
    const bool outside = !native_in_main_window(physical);
    if (outside && native_negative_cache_hit(pc)) return not_handled();
    // Allows one load per call, and only outside the main window, so the loop makes at most two
    // passes.
    bool may_load = outside;
    for (;;) {
        i32 index = -1;
        const Lookup found = find_entry(segment, physical, &index);
        if (found == LOOKUP_ENTRY) return entry_call(ctx, index, pc, physical);
        if (found == LOOKUP_NONE) {
            i32 cover = -1;
            bool looked = false;
            if (outside) {
                const bool inventory = g_nx.loader.is_inventory_entry && g_nx.loader.is_inventory_entry(pc);
                if (static_code_present) {
                    cover = find_covering(segment, physical);
                    looked = true;
                }
                // A device-touching cover would be refused by interior_call, so for a PC the
                // inventory names as an entry a load is tried first.
                const bool want = cover < 0 || (inventory && g_cand.table[cover].device_touch);
                if (want && may_load) {
                    may_load = false;
                    // A successful load may have added an entry, so the search starts over.
                    if (load_for_pc(segment, physical)) continue;
                }
            }
            if (static_code_present) {
                if (!looked) cover = find_covering(segment, physical);
                if (cover >= 0) {
                    const i32 ran = interior_call(ctx, cover, pc, physical);
                    // A negative result means the cover's bytes no longer match; the search goes
                    // on to the load below.
                    if (ran >= 0) return ran;
                }
            }
        }
        // Reached with the load unused after a stale entry, or after a cover that failed its
        // check.
        if (may_load) {
            may_load = false;
            if (load_for_pc(segment, physical)) continue;
        }
        // Noted only once the lookups and the load have failed, so the next call for this PC stops
        // at the cache test.
        if (outside) native_negative_cache_note(pc);
        return not_handled();
    }
}

i32 native_exec_call_from_interpreter(CpuContext* ctx, u32 pc) {
    if (!g_cand.booted || !g_nx.settings.native_on) return 0;
    const u32 segment = pc & ~PHYS_MASK;
    if (!known_segment(segment)) return 0;
    bool entry = false;
    // Looks only for an entry in the right segment; whether its bytes still match is left to
    // native_exec_call.
    for (i32 i = native_candidate_first(pc & PHYS_MASK); i >= 0 && !entry; i = g_cand.table[i].next_same_pc)
        entry = g_cand.table[i].seg == segment;
    if (!entry && !(g_nx.loader.is_inventory_entry && g_nx.loader.is_inventory_entry(pc))) return 0;
    if (!g_nx.settings.unit_defer) return native_exec_call(ctx, pc);
    const u32 depth = g_nx.unit_depth;
    g_nx.unit_depth = depth + 1;
    const i32 ran = native_exec_call(ctx, pc);
    // Restores the saved value instead of decrementing, so a depth set during the call does not
    // leak out.
    g_nx.unit_depth = depth;
    return ran;
}

void native_flush_pending(void) {
    const NativeFlushFn flush = g_nx.pending_flush;
    // Cleared before the flush runs, so neither a nested call here nor the end of
    // native_call_function runs it again.
    g_nx.pending_flush = nullptr;
    if (flush) flush();
}
