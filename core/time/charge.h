// Cycle charging: the one module through which guest time is added. Time
// is guest CPU cycles; the event clock (core/time/clock.h) steps the
// devices when a charge reaches next_event_deadline. The routines are
// inline because translated code and the interpreter charge every
// instruction; every including unit gets its own copy of the same code.
//
// How a charge of n cycles is taken, by mode. The first row that applies
// decides (cpu_tu_add_cycles tests the five special rows with one branch):
//
//   mode (runtime global)              | what happens
//   -----------------------------------+---------------------------------------------
//   ratio     clock_ratio != 0x10000   | n x ratio + carry (16.16); the whole cycles
//                                      | are settled at once, never batched
//   conservative / replay              | settled at once through clock_add_cycles:
//     event_step_conservative          |   every cycle is a device step of its own
//     lockstep_replay_active           |   device time stands still (only a cycle
//                                      |   override counts, see clock.h)
//   inside a device step               | counted, no events run (a device step never
//     events_running                   |   re-enters the stepping)
//   sink                               | added to *cycle_sink
//     cycle_sink != null               |
//   normal, translated code            | cycle_batch += n (a translated block first
//     translated_depth > 0             |   counts in its own local, tu_commit); the
//                                      |   block end settles the batch
//   normal, elsewhere                  | batched up to min(64, cycles to the deadline),
//                                      |   then settled
//
// "Settled" means cycle_counter += n and the events run when the deadline
// is reached (a deadline of 0 means "run them now"). The routines that
// settle at once (clock_charge_with_pending, cpu_tu_charge_settled, the
// flushes) first add any pending batch, so no cycle is counted twice or
// lost; a sum that would wrap 32 bits is settled in two parts.
#pragma once
#include "core/abi/cpu_context.h"
#include "core/time/clock.h"

// The per-instruction paths are forced inline; the rare ones stay out of line.
#define CPU_TU_HOT static inline __attribute__((always_inline))
#define CPU_TU_COLD static __attribute__((noinline, cold, unused))

// clock_add_cycles (declared with the clock, defined in charge.cpp) is the
// full route of a charge in the active mode; n = 0 charges nothing.

// Adds m to the counter and runs the events when they are due.
static inline void cpu_tu_settle(u32 m) {
    if (event_step_conservative || lockstep_replay_active) {
        clock_add_cycles(m);
        return;
    }
    cycle_counter += m;
    if (!events_running && (next_event_deadline == 0 || cycle_counter >= next_event_deadline)) clock_run_events();
}

// Settles the batch together with n.
static inline void cpu_tu_add_and_flush_cycles(u32 n) {
    u32 batch = cycle_batch;
    if (batch) {
        cycle_batch = 0;
        cycle_batch_limit = 0;
        u32 total = batch + n;
        if (total < batch) cpu_tu_settle(batch);   // the sum wraps: the old batch goes alone
        else n = total;
    }
    if (n == 0) return;
    cpu_tu_settle(n);
}

// End of a block, and when translated_depth returns to 0.
static inline void cpu_tu_flush_cycles(void) {
    u32 batch = cycle_batch;
    if (!batch) return;
    cycle_batch = 0;
    cycle_batch_limit = 0;
    cpu_tu_settle(batch);
}

// A charge under a clock ratio other than 1.0; never batched.
static inline void cpu_tu_scaled_add_cycles(u32 n) {
    u64 c = (u64)n * clock_ratio + clock_ratio_carry;
    clock_ratio_carry = (u32)(c & 0xFFFF);
    if (c < 0x10000) return;
    u64 whole = c >> 16;
    cpu_tu_add_and_flush_cycles(whole > 0xFFFFFFFFu ? 0xFFFFFFFFu : (u32)whole);
}

// Charges outside translated code pile up to a small limit (at most the
// distance to the deadline) before they are settled.
CPU_TU_COLD void cpu_tu_add_cycles_outside(u32 batch, u32 d) {
    if (batch == 0) {
        cycle_batch_limit = next_event_deadline > cycle_counter
                                ? (next_event_deadline - cycle_counter < 64 ? (u32)(next_event_deadline - cycle_counter) : 64)
                                : 1;
    }
    if (d < cycle_batch_limit) {
        cycle_batch = d;
        return;
    }
    cycle_batch = 0;
    cycle_batch_limit = 0;
    cpu_tu_settle(d);
}

// The batch would wrap: settle the old batch, then n on its own.
CPU_TU_COLD void cpu_tu_add_cycles_wrapped(u32 batch, u32 n) {
    cycle_batch = 0;
    cycle_batch_limit = 0;
    cpu_tu_settle(batch);
    cpu_tu_add_and_flush_cycles(n);
}

// The modes in the order they take precedence; the common case (none of
// them) is tested with one branch.
CPU_TU_COLD void cpu_tu_add_cycles_special(u32 n) {
    if (clock_ratio != 0x10000u) {
        cpu_tu_scaled_add_cycles(n);
    } else if (event_step_conservative || lockstep_replay_active) {
        cpu_tu_add_and_flush_cycles(n);
    } else if (events_running) {
        cycle_counter += n;
    } else {
        *cycle_sink += n;
    }
}

CPU_TU_HOT bool cpu_tu_special_accounting(void) {
    return ((clock_ratio ^ 0x10000u) | (u32)event_step_conservative | (u32)lockstep_replay_active |
            (u32)events_running | (u32)(cycle_sink != nullptr)) != 0;
}

CPU_TU_HOT void cpu_tu_add_cycles(u32 n) {
    if (__builtin_expect(cpu_tu_special_accounting(), 0)) {
        cpu_tu_add_cycles_special(n);
        return;
    }
    u32 batch = cycle_batch;
    u32 d = batch + n;
    if (__builtin_expect(d < batch, 0)) {
        cpu_tu_add_cycles_wrapped(batch, n);
        return;
    }
    if (d == 0) return;
    if (__builtin_expect(translated_depth > 0, 1)) {
        cycle_batch = d;
        return;
    }
    cpu_tu_add_cycles_outside(batch, d);
}

// True when a charge only grows the batch: inside translated code and in
// none of the special accounting modes.
CPU_TU_HOT bool cpu_tu_plain_batching(void) {
    return !cpu_tu_special_accounting() && translated_depth > 0;
}

// A charge settled at once, the ratio applied (the interpreter's issue
// step and the load operations' access costs).
static inline void cpu_tu_charge_settled(u32 n) {
    if (__builtin_expect(((clock_ratio ^ 0x10000u) | cycle_batch | (u32)event_step_conservative |
                          (u32)lockstep_replay_active) != 0, 0)) {
        if (clock_ratio != 0x10000u) cpu_tu_scaled_add_cycles(n);
        else cpu_tu_add_and_flush_cycles(n);
        return;
    }
    cycle_counter += n;
    if (cycle_counter >= next_event_deadline && !events_running && n) clock_run_events();
}

// The clock's names for the same operations, for the runtime and devices.
inline void clock_flush_pending(void) { cpu_tu_flush_cycles(); }                 // settle the batch
inline void clock_charge_with_pending(u32 n) { cpu_tu_add_and_flush_cycles(n); }  // settle the batch with n
// n cycles settled at once, no ratio applied (the batch is assumed empty);
// the same as cpu_tu_settle for n > 0, written for the shortest path of the
// normal mode (a deadline of 0 is below every count, so it runs at once).
inline void clock_charge(u32 n) {
    if (lockstep_replay_active | event_step_conservative) {
        clock_add_cycles(n);
        return;
    }
    cycle_counter += n;
    if (cycle_counter >= next_event_deadline && !events_running && n) clock_run_events();
}

// Translated blocks. `plain` is cpu_tu_plain_batching() at the block's
// start (inside translated code and in none of the special modes, which no
// instruction of a block can switch), where a charged cycle would only grow
// the batch. Such cycles are counted in the function's local `cyc` instead
// and added to the batch by tu_commit before anything can look at the
// batch: every call out of the block and every block end.
CPU_TU_HOT void tu_charge_one(bool plain, u32& cyc) {
    if (__builtin_expect(plain, 1)) ++cyc;
    else cpu_tu_add_cycles(1);
}

CPU_TU_HOT void tu_commit(u32& cyc, bool plain) {
    if (!cyc) return;
    const u32 b = cycle_batch, d = b + cyc;
    if (__builtin_expect(plain && d >= b, 1)) cycle_batch = d;
    else cpu_tu_add_cycles(cyc);
    cyc = 0;
}

// The block's cycles and the batch settled at a block end (the cycle flush
// of the contract), in one step where the batch only grows.
CPU_TU_HOT void tu_flush(u32& cyc, bool plain) {
    const u32 b = cycle_batch, total = b + cyc;
    if (__builtin_expect(plain && total >= b, 1)) {
        cyc = 0;
        if (total) {
            cycle_batch = 0;
            cycle_batch_limit = 0;
            cpu_tu_settle(total);
        }
        return;
    }
    tu_commit(cyc, plain);
    cpu_tu_flush_cycles();
}
