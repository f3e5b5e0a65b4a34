// SIO0 port (controllers and memory cards): the register operations the bus
// routes to it (0x1F801040-0x1F80105F).
#pragma once
#include "platform/types.h"

u32 sio_register_read(u32 address);
void sio_register_write(u32 address, u32 value);
// Advances transfer timing; the bus calls it with 0 before every I_STAT read.
void sio_tick(u32 cycles);
