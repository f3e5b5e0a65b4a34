// DMA controller: the register operations the bus routes to it
// (0x1F801080-0x1F8010FF), its transfer depth, and the timing entry points
// of the event clock and the interrupt look-ahead. Time is guest CPU cycles.
#pragma once
#include "platform/types.h"

extern i32 dma_active_depth;   // above 0 while DMA moves data

u32 dma_register_read(u32 address);
// Byte-lane write: new = (old & ~mask) | (value & mask).
void dma_register_write(u32 address, u32 value, u32 mask);
void dma_register_write_word(u32 address, u32 value);
// Guest PC that started the running transfer (the writer of DMA stores).
u32 dma_get_source_pc(void);

void dma_advance(u32 cycles);                 // event clock step 3
u32  dma_cycles_to_next_event(void);          // the clock's event source; 0xFFFFFFFF: none
u32  dma_cycles_to_event(u32 irq_mask);       // interrupt look-ahead (line 3)
u32  dma_cycles_to_completion(u32 irq_mask);  // idle-loop skip

// Start-up: all channels idle, registers at their reset values.
void dma_reset(void);
// A channel-3 (CD-ROM) transfer towards RAM is under way.
bool dma_cdrom_channel_waiting(void);
