// Least form until the GPU lands.
#include "gpu/gpu.h"

u32 gpu_read_data(void) { return 0; }
u32 gpu_read_status(void) { return 0; }
void gpu_write_gp0(u32 word) {}
void gpu_write_gp1(u32 word) {}
void gpu_set_gp0_source_addr(u32 addr) {}
void gpu_on_vblank(void) {}
