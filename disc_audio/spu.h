// SPU: the register operations the bus routes to it (0x1F801C00-0x1F801FFF).
#pragma once
#include "platform/types.h"

u32 spu_read_register(u32 address);
void spu_write_register(u32 address, u32 value);
