/*
 * Clears hooks and mode flags before resetting the clock, interrupts and timers, so no periodic
 * hook or lockstep setting from an earlier test is active during those resets.
 */
#include "tests/support/clock_fixture.h"

#include "core/time/clock.h"
#include "core/time/irq.h"
#include "core/time/vblank.h"
#include "devices/timers.h"
#include "disc_audio/spu/spu.h"
#include "machine/machine.h"

void clock_fixture_reset(void) {
    machine_install();
    clock_set_devices(nullptr);
    clock_set_periodic_hook(0, nullptr);
    clock_arm_event_run_count(false);
    event_step_conservative = 0;
    lockstep_replay_active = 0;
    lockstep_mode = 0;
    clock_ratio = 0x10000;
    clock_ratio_carry = 0;
    clock_end_cycle_override();
    clock_reset();
    set_video_standard(false);
    irq_set_cause_ref(nullptr);
    irq_reset();
    timer_reset();
    clock_set_spu_sample_callback(nullptr);
    // Zero in the SPU control register switches the SPU off.
    spu_write_register(0x1F801DAA, 0);
}
