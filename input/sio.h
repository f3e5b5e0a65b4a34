// SIO0 port (controllers and memory cards) as the guest machine core sees
// it. Time is guest CPU cycles.
#pragma once
#include "platform/types.h"

u32  sio_register_read(u32 address);             // 0x1F801040-0x1F80105F
void sio_register_write(u32 address, u32 value);
void sio_tick(u32 cycles);                       // the bus calls it with 0 before every I_STAT read
void sio_advance_cycles(u32 cycles);             // event clock step 1
u32  sio_cycles_to_next_event(u32 irq_mask);     // 0xFFFFFFFF: none (or line 7 masked)
u32  sio_get_exchange_count(void);               // byte exchanges since reset
bool sio_card_transfer_active(void);             // a memory-card transaction is in progress
void sio_trace_irq7_write(u32 old_mask, u32 new_mask);

// Start-up: both ports idle, no transfer in flight.
void sio_reset(void);
