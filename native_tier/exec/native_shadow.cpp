// Shadow runs: diff mode checks a native function against the interpreter
// before trusting it. The interpreter runs the call for real while the bus
// records every memory operation; then the native function runs the same
// call on a scratch copy of the starting context while the bus replays the
// recording, and the two end states are compared. The interpreter's result
// always stands; the native run only decides the candidate's standing.
// Everything the run changes globally is saved first and given back on
// every way out, including a longjmp out of either half.
#include <cstring>

#include "core/abi/bios_backend.h"
#include "core/cpu/icache.h"
#include "core/cpu/lockstep.h"
#include "core/dispatch/dispatch.h"
#include "core/exc/exc.h"
#include "core/time/charge.h"
#include "core/time/clock.h"
#include "devices/pgxp.h"
#include "native_tier/cache/candidate_internal.h"
#include "native_tier/exec/native_exec_internal.h"

namespace {

constexpr u32 SHADOW_FLOOR = 0x10000u;
constexpr u32 CONTINUE_LIMIT = 8192;
constexpr u32 CLEAN_CALLS = 32;   // a candidate is trusted after this many clean comparisons

bool overlaps(const OverlayCandidate& a, const OverlayCandidate& b) {
    for (i32 i = 0; i < a.nranges; ++i)
        for (i32 j = 0; j < b.nranges; ++j)
            if ((u64)a.range_start[i] < (u64)b.range_start[j] + b.range_length[j] &&
                (u64)b.range_start[j] < (u64)a.range_start[i] + a.range_length[i])
                return true;
    return false;
}

bool inside(const OverlayCandidate& c, u32 p) {
    for (i32 i = 0; i < c.nranges; ++i)
        if (p >= c.range_start[i] && p - c.range_start[i] < c.range_length[i]) return true;
    return false;
}

// Rule 4: the candidate covers the diff address or shares code with a
// function entered there.
bool covers_diff_address(const OverlayCandidate& c) {
    const u32 a = g_nx.settings.diff_addr & 0x1FFFFFFFu;
    if (c.addr == a || inside(c, a)) return true;
    for (i32 i = native_candidate_first(a); i >= 0; i = g_cand.table[i].next_same_pc)
        if (g_cand.table[i].addr == a && overlaps(c, g_cand.table[i])) return true;
    return false;
}

bool still_checked(const OverlayCandidate& c) {
    return g_nx.settings.diff_addr ? covers_diff_address(c) : c.diff_passes < CLEAN_CALLS;
}

void save_restore_values(ShadowSaved* s) {
    s->native_on = g_nx.settings.native_on;
    s->irq_suppress = g_nx.settings.irq_suppress;
    s->tier = cpu_get_exec_tier();
    s->bail_flag = bios_stop_latch;
    s->current_function = current_function_pc;
    s->rate_counter = g_nx.rate_counter;
    s->suppressed = g_nx.stats.irq_suppressed;
}

// The values the native half may change, given back as the interpreter
// half left them.
struct HalfSaved {
    u32 current_function, rate_counter;
    u64 suppressed;
    i32 bail_flag;
};
HalfSaved save_half(void) {
    return {current_function_pc, g_nx.rate_counter, g_nx.stats.irq_suppressed, bios_stop_latch};
}
void restore_half(const HalfSaved& h) {
    current_function_pc = h.current_function;
    g_nx.rate_counter = h.rate_counter;
    g_nx.stats.irq_suppressed = h.suppressed;
    bios_stop_latch = h.bail_flag;
}

void restore_switches(void) {
    g_nx.settings.native_on = g_nx.shadow_saved.native_on;
    g_nx.settings.irq_suppress = g_nx.shadow_saved.irq_suppress;
}

// The native half on the scratch context: the function, then the guest
// code it hands on to until control is back at the caller's return.
void run_native_half(CpuContext* scratch, i32 index, u32 stop) {
    native_call_function(scratch, g_cand.table[index]);
    for (u32 n = 0; n < CONTINUE_LIMIT; ++n) {
        const u32 resume = scratch->pc;
        if (resume == 0 || resume == stop || bios_stop_latch) break;
        scratch->pc = 0;
        const u32 tier = cpu_get_exec_tier();
        cpu_set_exec_tier(EXEC_TIER_TRANSLATED);
        backend_call_until(scratch, resume, stop);
        cpu_set_exec_tier(tier);
    }
}

void end_early(void) {
    const bool native_half = g_nx.shadow_candidate >= 0;
    if (native_half) {
        OverlayCandidate& c = g_cand.table[g_nx.shadow_candidate];
        c.device_touch = 1;
        c.diff_passes = 0;
        pgxp_end_native_run();
    }
    clock_end_cycle_override();
    cpu_icache_discard_replay();
    cpu_lockstep_abort();
    if (native_half) pgxp_end_shadow_run();
    g_nx.shadow_active = false;
    g_nx.shadow_candidate = -1;
    const ShadowSaved& s = g_nx.shadow_saved;
    restore_switches();
    cpu_set_exec_tier(s.tier);
    bios_stop_latch = s.bail_flag;
    current_function_pc = s.current_function;
    g_nx.rate_counter = s.rate_counter;
    g_nx.stats.irq_suppressed = s.suppressed;
}

void release_idle_holds(void) {
    while (g_nx.idle_holds) native_release_idle_hold();
}

}  // namespace

bool native_shadow_selects(i32 index, u32 physical) {
    if (!g_nx.settings.diff_mode || physical < SHADOW_FLOOR || g_nx.shadow_active) return false;
    return still_checked(g_cand.table[index]);
}

bool native_shadow_refuses_interior(i32 index, u32 physical) {
    if (!g_nx.settings.diff_mode || physical < SHADOW_FLOOR) return false;
    return still_checked(g_cand.table[index]);
}

i32 native_shadow_divergence_kind(const CpuContext& a, const CpuContext& b, u64 interp_cycles, u64 native_cycles,
                                  bool memory_ok, bool bailed) {
    auto differ = [](const void* x, const void* y, size_t n) { return std::memcmp(x, y, n) != 0; };
    if (!memory_ok) return SHADOW_DIV_MEMORY;
    if (a.pc != b.pc) return SHADOW_DIV_PC;
    if (differ(a.gpr, b.gpr, sizeof a.gpr)) return SHADOW_DIV_GPR;
    if (a.hi != b.hi) return SHADOW_DIV_HI;
    if (a.lo != b.lo) return SHADOW_DIV_LO;
    if (differ(a.cop0, b.cop0, sizeof a.cop0)) return SHADOW_DIV_COP0;
    if (differ(a.gte_data, b.gte_data, sizeof a.gte_data)) return SHADOW_DIV_GTE_DATA;
    if (differ(a.gte_ctrl, b.gte_ctrl, sizeof a.gte_ctrl)) return SHADOW_DIV_GTE_CTRL;
    if (a.hilo_ready_cycle != b.hilo_ready_cycle) return SHADOW_DIV_HILO_READY;
    if (a.gte_ready_cycle != b.gte_ready_cycle) return SHADOW_DIV_GTE_READY;
    if (differ(a.countdown, b.countdown, sizeof a.countdown)) return SHADOW_DIV_COUNTDOWN;
    if (a.consume_index != b.consume_index) return SHADOW_DIV_CONSUME;
    if (a.last_load_reg != b.last_load_reg) return SHADOW_DIV_LAST_LOAD;
    if (a.pending_load_reg != b.pending_load_reg) return SHADOW_DIV_PENDING_LOAD;
    if (a.load_latency != b.load_latency) return SHADOW_DIV_LOAD_LATENCY;
    if (interp_cycles != native_cycles) return SHADOW_DIV_CYCLES;
    return bailed ? SHADOW_DIV_BAIL : SHADOW_DIV_NONE;
}

i32 native_shadow_run(CpuContext* ctx, i32 index, u32 pc) {
    if (exc_handler_active()) return 0;
    OverlayCandidate& c = g_cand.table[index];
    g_nx.shadow_active = true;
    g_nx.shadow_serial = exc_get_delivery_serial();
    save_restore_values(&g_nx.shadow_saved);
    g_nx.settings.irq_suppress = true;
    g_nx.settings.native_on = false;
    g_nx.shadow_bail = false;

    // Time charged before the call is settled first, so that both halves
    // start from a counter with nothing batched.
    clock_flush_pending();
    const CpuContext start = *ctx;
    const u32 stop = start.gpr[GPR_RA];
    const u64 start_time = clock_now();

    // Interpreter half, recorded.
    bool recordable = false;
    if (cpu_icache_snapshot() && cpu_lockstep_begin_record()) {
        cpu_dispatch(ctx, pc, stop);
        i32 ops = 0, interrupted = 0;
        recordable = cpu_lockstep_end_record(&ops, &interrupted) && interrupted == 0 &&
                     cpu_lockstep_device_op_count() == 0;
    } else {
        cpu_dispatch(ctx, pc, stop);
    }
    g_nx.stats.shadow_calls++;
    clock_flush_pending();
    const u64 interp_end = clock_now();
    if (!recordable) {
        cpu_icache_discard_replay();
        restore_switches();
        g_nx.shadow_active = false;
        return 1;
    }

    // Native half, replayed on a scratch context with its own cycle count.
    CpuContext scratch = start;
    bool ran = false, bailed = false;
    u64 native_end = start_time;
    const bool replaying = cpu_lockstep_begin_replay();
    const HalfSaved after_interp = save_half();
    if (replaying && cpu_icache_enter_replay() && clock_begin_cycle_override(start_time)) {
        if (pgxp_begin_native_run()) {
            g_nx.shadow_candidate = index;
            run_native_half(&scratch, index, stop);
            g_nx.shadow_candidate = -1;
            // A fallback request of the native half concerns no real call:
            // its end state is compared like any other.
            g_nx.fallback = false;
            pgxp_end_native_run();
            ran = true;
        }
        bailed = g_nx.shadow_bail;
        native_end = clock_end_cycle_override();
    } else {
        bailed = g_nx.shadow_bail;
    }
    cpu_icache_leave_replay();
    const bool memory_ok = replaying && cpu_lockstep_end_replay(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) && ran;
    cpu_icache_discard_replay();
    restore_half(after_interp);

    const i32 kind = native_shadow_divergence_kind(*ctx, scratch, interp_end - start_time, native_end - start_time,
                                                   memory_ok, bailed);
    g_nx.stats.last_divergence_kind = kind;
    if (kind != SHADOW_DIV_NONE) {
        c.device_touch = 1;
        c.diff_passes = 0;
        g_nx.stats.divergences++;
        if (bailed && c.state != CANDIDATE_BLACKLISTED) {
            if (c.state == CANDIDATE_VALID && g_cand.stats.registered > 0) g_cand.stats.registered--;
            c.state = CANDIDATE_BLACKLISTED;
        }
        if (!g_nx.first_divergence_seen) {
            g_nx.first_divergence_seen = true;
            g_nx.stats.first_divergence = c.addr;
        }
    } else if (c.diff_passes < CLEAN_CALLS) {
        c.diff_passes++;
    }
    restore_switches();
    g_nx.shadow_active = false;
    return 1;
}

bool native_exec_shadow_request_bail(void) {
    if (!g_nx.shadow_active || g_nx.shadow_candidate < 0) return false;
    g_nx.shadow_bail = true;
    bios_stop_latch = 1;
    return true;
}

void native_exec_shadow_end_at_switch(u64 serial) {
    native_flush_pending();
    if (g_nx.shadow_active && g_nx.shadow_serial >= serial) end_early();
}

void native_exec_shadow_end_on_longjmp(void) {
    native_flush_pending();
    release_idle_holds();
    if (g_nx.shadow_active) end_early();
}
