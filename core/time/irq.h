// The interrupt controller: I_STAT (latched requests of lines 0-10) and
// I_MASK (lines allowed through). Its one output is cause-register bit 10
// of the guest CPU. Devices request interrupts only through irq_raise.
#pragma once
#include "platform/types.h"

enum IrqLine : u32 {
    IRQ_VBLANK = 0, IRQ_GPU = 1, IRQ_CDROM = 2, IRQ_DMA = 3,
    IRQ_TIMER0 = 4, IRQ_TIMER1 = 5, IRQ_TIMER2 = 6,
    IRQ_SIO0 = 7, IRQ_SIO1 = 8, IRQ_SPU = 9, IRQ_PIO = 10,
};
constexpr u32 IRQ_LINES_MASK = 0x7FF;
constexpr u32 CAUSE_IP2 = 1u << 10;   // hardware interrupt 0 input
constexpr u32 CAUSE_SOFTWARE = 0x300u; // the two software interrupts (and their Status mask bits)

// The two registers. Their storage sits with the bus's other registers
// (cleared by the BIOS load); these operations give them their meaning.
extern u32 irq_stat;   // I_STAT
extern u32 irq_mask;   // I_MASK, bits 0-10 only

void irq_raise(u32 line, u32 detail);   // detail only feeds the device trace
void irq_set_cause_ref(u32* cause);     // the context's cause register
void irq_update_cause(void);            // bit 10 = (I_STAT & I_MASK) != 0

// Guest write to I_STAT: zero bits acknowledge. Narrow writes arrive with
// every bit outside their lane set.
void irq_acknowledge(u32 value);
// Guest write to I_MASK: only the bits under lane_mask change.
void irq_write_mask(u32 value, u32 lane_mask, u32 width);
// Told every I_MASK write (the machine layer's trace of SIO's line); null: none.
void irq_set_mask_observer(void (*observer)(u32 old_mask, u32 new_mask));

// Start-up reset: registers, VBlank phase and count, SIO exchange mark.
void irq_reset(void);
// Cycles until the next event that raises an interrupt I_MASK lets through
// (0xFFFFFFFF = none).
u32  irq_cycles_to_next_interrupt(void);

// Save-state block: I_STAT, I_MASK, VBlank elapsed (3 x u32 LE). An older
// 8-byte block restores the VBlank phase as 0; other sizes are refused.
constexpr u32 IRQ_STATE_SIZE = 12;
u32 irq_state_size(void);   // IRQ_STATE_SIZE
void irq_save_state(u8* out);
bool irq_load_state(const u8* in, u32 size);
