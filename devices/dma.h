// DMA controller: the register operations the bus routes to it
// (0x1F801080-0x1F8010FF) and its transfer depth.
#pragma once
#include "platform/types.h"

extern i32 dma_active_depth;   // above 0 while DMA moves data

u32 dma_register_read(u32 address);
// Byte-lane write: new = (old & ~mask) | (value & mask).
void dma_register_write(u32 address, u32 value, u32 mask);
void dma_register_write_word(u32 address, u32 value);
// Guest PC that started the running transfer (the writer of DMA stores).
u32 dma_get_source_pc(void);
