// What the guest-driven harnesses share: the input read as a stream of
// numbers, a machine put back to its bare reset for every input, the
// guest's accesses as a stream of bus operations, and the run that ends an
// input at one of the halts the runtime makes on purpose.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/types.h"

struct CpuContext;

// The input as a stream: reads past the end give 0.
struct FuzzStream {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    u8 byte() { return at < size ? data[at++] : 0; }
    u16 half() { return (u16)(byte() | byte() << 8); }
    u32 word() { return (u32)half() | (u32)half() << 16; }
};

// The machine as a bare reset leaves it (the first call resets the slow
// way; later ones copy the MDEC's reset state): the context, wired to the
// bus, with nothing pending.
CpuContext* fuzz_guest_machine(void);

// Runs `body` on the input; false when it ended in a fail-fast halt (the
// halts the runtime makes on purpose: unknown GPU commands, an insane DMA,
// a GTE function the console lacks, the guest CPU's traps, an unknown or
// too deep dispatch). Any other fatal halt is a fault: the process aborts
// with its message, as the fuzzer wants.
bool fuzz_guest_run(void (*body)(FuzzStream& in), FuzzStream& in);

// A register window a harness drives: base address and size in bytes.
struct FuzzWindow {
    u32 base;
    u32 size;
};

// The guest's bus operations, one per step: reads and writes of 8, 16 or
// 32 bits in one of the windows (an address chosen by the input, aligned
// to the width), stores of words into the RAM page at 0x80010000 (DMA
// sources and linked lists), and time passing on the event clock. Runs
// until the input ends or `max_steps` steps.
void fuzz_guest_bus_ops(FuzzStream& in, const FuzzWindow* windows, u32 count, u32 max_steps);

// A whole harness of bus operations: the machine reset, the operations on
// `windows` (at most `max_steps`), then `settle_cycles` of time for what
// they started to finish.
void fuzz_guest_drive(const uint8_t* data, size_t size, const FuzzWindow* windows, u32 count, u32 max_steps,
                      u32 settle_cycles);

// Advances the event clock by `cycles`, running the devices' events; an
// input's runs pass at most about 90 ms of guest time in all.
void fuzz_guest_advance(u32 cycles);

// The DMA registers of `channel` (0..6) with the control and interrupt
// registers, as windows.
constexpr FuzzWindow fuzz_dma_window(u32 channel) { return {0x1F801080u + 0x10u * channel, 0x10}; }
constexpr FuzzWindow k_fuzz_dma_control = {0x1F8010F0u, 0x08};
constexpr FuzzWindow k_fuzz_irq_registers = {0x1F801070u, 0x08};
