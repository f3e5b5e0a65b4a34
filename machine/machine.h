// The machine layer: the console's devices wired into the core. It owns the
// four tables that say what the console is made of:
//   the I/O range table the bus routes through (machine/io_table.cpp),
//   the clock's device table in its fixed stepping order (clock_devices.cpp),
//   the reset order (reset.cpp),
//   the save-state chunk list with each chunk's owner (state_chunks.cpp);
// and the hooks through which the core reaches the devices (wiring.cpp).
// The core names no device: everything it needs of one comes through here.
// Layering: platform/ and diag/, core/, the devices (devices/, gpu/,
// disc_audio/, input/), this layer, then config/, the front end and app/.
#pragma once
#include "core/bus/io_table.h"
#include "core/time/clock.h"
#include "platform/types.h"

struct CpuContext;

// Installs every table and hook into the core (idempotent). Every program
// that runs guest code calls it once before the first reset; the resets
// below call it themselves.
void machine_install(void);

// The I/O range table, in address order.
const IoRange* machine_io_table(u32* count);
// The clock's devices in stepping order: SIO0, CD-ROM, DMA, root counters,
// VBlank, SPU sample clock (CLOCK_DEVICE_COUNT rows).
const ClockDevice* machine_clock_devices(void);

// Device resets in the order the machine applies them at start-up.
struct MachineResetStep {
    const char* name;
    void (*reset)(void);
};
const MachineResetStep* machine_reset_order(u32* count);
void machine_reset_devices(void);

// Puts the machine back to power-on for a bare run: bus (a zeroed ROM, or
// the given 512 KiB BIOS image), clock, interrupts, devices, GPU, delivery
// state and the context (wired to the bus). Every RAM address is to be
// interpreted, and calls the interpreter hands to the BIOS backend are run
// by the bare backend (the general dispatch until the return address).
void bare_machine_reset(CpuContext* ctx, const char* bios_path);
// The same bare reset (no BIOS image) for a program that resets thousands
// of times, the fuzz harnesses: after the first, the MDEC's state is copied
// from the one that reset left instead of being made again by its
// self-test.
void bare_machine_reset_quick(CpuContext* ctx);

// The save-state chunks in the order a state is written. Device chunks
// name their payload operations; the container writes the others itself
// (null operations), and so do the owners that have none yet.
struct MachineChunk {
    u32 id;               // container chunk id, 1..21
    const char* name;
    const char* owner;    // the module whose payload it is
    u32 (*size)(void);
    void (*save)(u8* out);
    bool (*load)(const u8* in, u32 size);   // false: refused, nothing changed
};
const MachineChunk* machine_state_chunks(u32* count);
