// Least form until the SPU lands.
#include "disc_audio/spu.h"

u32 spu_read_register(u32 address) { return 0; }
void spu_write_register(u32 address, u32 value) {}
