// Interrupt controller: I_STAT (latched requests of lines 0-10) and I_MASK,
// whose combination drives cause-register bit 10.
// Lines: 0 VBlank, 2 CD-ROM, 3 DMA, 4-6 root counters, 7 SIO, 9 SPU.
#pragma once
#include "platform/types.h"

// The two registers. Their storage sits with the bus's other registers
// (core/memory.cpp, cleared by the BIOS load); these operations give them
// their meaning.
extern u32 irq_stat;   // I_STAT
extern u32 irq_mask;   // I_MASK, bits 0-10 only

// The one way a device requests an interrupt.
void irq_raise(u32 line, u32 detail);
// Sets cause bit 10 from I_STAT & I_MASK (nothing without a registered cause).
void irq_update_cause(void);
void irq_set_cause_ref(u32* cause);
// Guest write to I_STAT: zero bits acknowledge. Narrow writes arrive with
// every bit outside their lane set.
void irq_acknowledge(u32 value);
// Guest write to I_MASK: only the bits under lane_mask change.
void irq_write_mask(u32 value, u32 lane_mask, u32 width);
// Cycles until the next event that raises an interrupt I_MASK allows
// (0xFFFFFFFF = none).
u32 irq_cycles_to_next_interrupt(void);
