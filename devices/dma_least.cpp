// Least form until the DMA controller lands: no channel ever runs, so there
// is never an event.
#include "devices/dma.h"

i32 dma_active_depth = 0;

u32 dma_register_read(u32 address) { return 0; }
void dma_register_write(u32 address, u32 value, u32 mask) {}
void dma_register_write_word(u32 address, u32 value) {}
u32 dma_get_source_pc(void) { return 0; }

void dma_advance(u32) {}
u32 dma_cycles_to_next_event(void) { return 0xFFFFFFFFu; }
u32 dma_cycles_to_event(u32) { return 0xFFFFFFFFu; }
u32 dma_cycles_to_completion(u32) { return 0xFFFFFFFFu; }

void dma_reset(void) { dma_active_depth = 0; }
bool dma_cdrom_channel_waiting(void) { return false; }
