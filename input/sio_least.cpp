// Least form until the SIO port lands.
#include "input/sio.h"

u32 sio_register_read(u32 address) { return 0; }
void sio_register_write(u32 address, u32 value) {}
void sio_tick(u32 cycles) {}
