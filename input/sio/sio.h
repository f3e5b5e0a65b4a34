// SIO0: the serial port of the two controller pads and the two memory
// cards, as the guest machine core sees it. Time is guest CPU cycles.
//
// Five registers at 0x1F801040 (DATA, STAT, MODE, CTRL, BAUD). A byte
// written to DATA takes 1,088 cycles to exchange; the selected device (pad
// or card, chosen by the first byte of an exchange and CTRL bit 13) answers
// it, and when the device acknowledges, ACK follows 170 cycles later with
// interrupt 7 if CTRL bit 12 asked for it. The pad protocol is in pad.h,
// the card protocol and image files in memcard.h, the save-state blob in
// sio_state.h.
#pragma once
#include "platform/types.h"

u32  sio_register_read(u32 address);             // 0x1F801040-0x1F80105F; at most 16 bits
void sio_register_write(u32 address, u32 value);
void sio_tick(u32 cycles);                       // the bus calls it with 0 before every I_STAT read
void sio_advance_cycles(u32 cycles);             // event clock step 1
u32  sio_cycles_to_next_event(u32 irq_mask);     // 0xFFFFFFFF: none (or line 7 masked)
u32  sio_get_exchange_count(void);               // bytes routed to a device, a running count
bool sio_card_transfer_active(void);             // a memory-card transaction is in progress
void sio_trace_irq7_write(u32 old_mask, u32 new_mask);

// Power-on state: registers, both protocols idle, both pads disconnected,
// nothing in flight. Card images are not touched (memcard.h loads them).
void sio_reset(void);

// Freeze-watchdog readings. Any output pointer may be null.
u32  sio_get_tx_count(void);                     // bytes written to DATA since start
i32  sio_get_card_max_state(void);               // highest card protocol state reached
void sio_get_freeze_snapshot(u32* poll_ack_pending, i32* polls_left, u16* stat, u16* ctrl, bool* card_active);

