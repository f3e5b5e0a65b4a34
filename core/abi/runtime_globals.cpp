// Definitions of the runtime globals that the generated modules reach by
// symbol (declared in core/abi/cpu_context.h). Their meaning is documented
// there; the modules named beside each keep them.
#include "core/abi/cpu_context.h"
#include "core/bus/memory.h"

extern "C" {

// Event clock.
u64 cycle_counter = 0;
u64 next_event_deadline = 0;
u32 cycle_batch = 0;
u32 cycle_batch_limit = 0;
i32 events_running = 0;
i32 event_step_conservative = 0;

// Translated-code contract.
i32 translated_depth = 0;
u32* cycle_sink = nullptr;
u32 last_store_pc = 0;
u32 current_function_pc = 0;
i32 precise_slice_armed = 0;
i32 static_code_present = 0;
i32 slow_load_forced = 0;

// Guest cycle scale: 1.0 until configured.
u32 clock_ratio = 0x10000;
u32 clock_ratio_carry = 0;

// Lockstep verifier.
i32 lockstep_replay_active = 0;
i32 lockstep_mode = 0;

// PSX_LOAD_DELAY, read on first use.
i32 load_delay_setting = -1;

// Main RAM. The buffer holds the 8 MiB mode and guard bytes after it: the
// inline RAM paths index it with (address & ram_mask) and no alignment
// check, so a word read at the last byte would otherwise run past the end.
// The guard bytes are never written.
alignas(64) u8 ram[MEM_RAM_MAX + MEM_RAM_GUARD];
u32 ram_mask = 0x1FFFFF;

}  // extern "C"
