// Stand-in for the SIO0 port until the controller subsystem exists: no pad
// or card is attached, nothing is ever in flight, so the port never has an
// event and never raises its interrupt.
#include "input/sio.h"

u32 sio_register_read(u32) { return 0; }
void sio_register_write(u32, u32) {}
void sio_tick(u32) {}
void sio_advance_cycles(u32) {}
u32 sio_cycles_to_next_event(u32) { return 0xFFFFFFFFu; }
u32 sio_get_exchange_count(void) { return 0; }
bool sio_card_transfer_active(void) { return false; }
void sio_trace_irq7_write(u32, u32) {}

void sio_reset(void) {}
