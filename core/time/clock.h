// The event clock: the one time base of the emulated console.
//
// Time is guest CPU cycles, 33,868,800 a second, in one 64-bit counter
// (`cycle_counter`, a runtime global with the deadline, the batch and the
// mode flags so translated code can charge inline). Devices never run on
// their own: when a charge reaches `next_event_deadline` the clock steps
// them in a fixed order (SIO0, CD-ROM, DMA, root counters, VBlank, SPU
// sample clock), splitting the span so that every device event gets its own
// cycle, and sets the next deadline at most 16,384 cycles ahead.
#pragma once
#include "core/abi/cpu_context.h"

constexpr u64 CLOCK_CYCLES_PER_SECOND = 33868800;
constexpr u32 CLOCK_MAX_STEP = 0x4000;   // cycles between device steps at most
constexpr u32 CLOCK_NO_EVENT = 0xFFFFFFFFu;

void clock_reset(void);
void clock_read_conservative_setting(void);   // applies the switch record's PSX_EVENT_STEP_CONSERVATIVE
typedef void (*ClockPeriodicHook)(u64 now, u32 periods);
void clock_set_periodic_hook(u32 period, ClockPeriodicHook hook);

// Current time: committed cycles plus the batch not yet settled.
inline u64 clock_now(void) { return cycle_counter + cycle_batch; }

// Charging cycles is core/time/charge.h's job; this is its full route in
// the active mode (replay, conservative stepping or a plain settle).
void clock_add_cycles(u32 n);
void clock_run_events(void);              // step the devices up to cycle_counter
void clock_schedule_next_event(void);     // recompute the deadline only
void clock_sync_for_io(void);             // before every guest I/O register access
u64  clock_events_done_at(void);          // cycle the devices have been stepped to

// The two modes in which the charging module hands a charge to the clock
// itself: conservative stepping (every cycle a device step of its own) and
// replay (device time stands still; only an active cycle override counts).
void clock_step_conservative(u32 n);
void clock_replay_charge(u32 n);

// State loads: the loader sets cycle_counter, may mark that it restored the
// context's timing fields itself, then resynchronises.
void clock_mark_timing_restored(void);
void clock_resync_after_state_load(CpuContext* ctx);

// Verification replays: run on a substitute counter, learn the cycles used.
bool clock_begin_cycle_override(u64 value);
u64  clock_end_cycle_override(void);

// Diagnostics' count of event runs (armed by the post-load probe).
void clock_arm_event_run_count(bool armed);
u64  clock_get_event_run_count(void);

// The timed devices in step order (the machine layer's table: SIO0,
// CD-ROM, DMA, root counters, VBlank, SPU sample clock). The clock names
// no device; until a table is installed it steps none.
struct ClockDevice {
    void (*advance)(u32 cycles);
    u32 (*cycles_to_event)(void);   // with every interrupt enabled; CLOCK_NO_EVENT = none
    // Cycles until the next event that raises an interrupt the mask lets
    // through (the idle look-ahead); null: the device raises none.
    u32 (*cycles_to_interrupt)(u32 irq_mask);
    const char* name;
};
constexpr int CLOCK_DEVICE_COUNT = 6;
// The machine's devices (CLOCK_DEVICE_COUNT rows); null: none.
void clock_install_devices(const ClockDevice* devices);
// Tests may substitute scripted devices for the stepping; null restores the
// installed ones. The interrupt look-ahead always asks the installed ones.
void clock_set_devices(const ClockDevice* devices);
// Cycles until the next interrupt the mask lets through, over the installed
// devices (CLOCK_NO_EVENT = none).
u32 clock_cycles_to_next_interrupt(u32 irq_mask);
