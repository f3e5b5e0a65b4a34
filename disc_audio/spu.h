// SPU as the guest machine core sees it.
#pragma once
#include "platform/types.h"

constexpr u32 SPU_CTRL_IRQ_ENABLE = 1u << 6;   // also gates the 768-cycle sample events

u32  spu_read_register(u32 address);            // 0x1F801C00-0x1F801FFF
void spu_write_register(u32 address, u32 value);
u32  spu_get_control(void);
void spu_write_transfer_word(u32 word);         // DMA channel 4 from RAM
u32  spu_dma_read_word(void);                   // DMA channel 4 to RAM

// Start-up: voices, SPU RAM and registers cleared.
void spu_reset(void);

// The CD audio ring the drive feeds: emptied when the drive stops its
// sound (a read of XA audio starts, Stop, Pause, a reset, a reinsert).
void cdaudio_reset_ring(void);
