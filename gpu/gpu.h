// GPU: the ports the bus routes to it (GP0/GPUREAD at 0x1F801810,
// GP1/GPUSTAT at 0x1F801814) and its VBlank handler.
#pragma once
#include "platform/types.h"

u32 gpu_read_data(void);
u32 gpu_read_status(void);
void gpu_write_gp0(u32 word);
void gpu_write_gp1(u32 word);
// Guest address the next GP0 word comes from.
void gpu_set_gp0_source_addr(u32 addr);
// Once per guest VBlank, from the VBlank event: the GPU's per-frame work
// and the host's per-VBlank hook.
void gpu_on_vblank(void);
