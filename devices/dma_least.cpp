// Least form until the DMA controller lands.
#include "devices/dma.h"

i32 dma_active_depth = 0;

u32 dma_register_read(u32 address) { return 0; }
void dma_register_write(u32 address, u32 value, u32 mask) {}
void dma_register_write_word(u32 address, u32 value) {}
u32 dma_get_source_pc(void) { return 0; }
